/*
 * Runs a panel server on a background thread of the test process and keeps what it received for
 * the test to examine. The constructor opens the server and starts serve(), which polls the
 * sockets and hands complete requests to handle(); accepted palettes and images are copied under
 * lock_, and the getters read them under the same lock. Touch words go the other way: the test
 * thread pushes them into the server's mailbox, and poll requests take them out. stop() has to
 * join the thread before the server closes, since serve() uses its descriptors and mailbox.
 */
#include "fake_panel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <list>

#include "platform/mailbox.h"
#include "platform/rendezvous.h"
#include "png_writer.h"

namespace {

void builtin_table(std::array<uint8_t, 1024>* t) {
  for (int i = 0; i < 256; ++i) {
    (*t)[i * 4 + 0] = static_cast<uint8_t>(i);
    (*t)[i * 4 + 1] = static_cast<uint8_t>(i);
    (*t)[i * 4 + 2] = static_cast<uint8_t>(i);
    (*t)[i * 4 + 3] = 0;
  }
}

}  // namespace

scoped_rendezvous_dir::scoped_rendezvous_dir() {
  // mkdtemp replaces the X's in place, so the name has to be a writable array.
  char templ[] = "/tmp/vantor-test-XXXXXX";
  if (mkdtemp(templ) == nullptr) return;
  path_ = templ;
  const char* old = getenv(platform::rendezvous_dir_env);
  had_env_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (had_env_) old_env_ = old;
  setenv(platform::rendezvous_dir_env, path_.c_str(), 1);
}

scoped_rendezvous_dir::~scoped_rendezvous_dir() {
  // An empty path means the constructor gave up before touching the environment, so there is
  // nothing to restore.
  if (path_.empty()) return;
  rmdir(path_.c_str());
  // A variable that was set but empty is put back as empty, not removed; old_env_ alone could not
  // tell the two apart.
  if (had_env_) {
    setenv(platform::rendezvous_dir_env, old_env_.c_str(), 1);
  } else {
    unsetenv(platform::rendezvous_dir_env);
  }
}

fake_panel::fake_panel(const std::string& title, const std::string& dir) {
  builtin_table(&table_);
  image_table_ = table_;
  if (dir.empty()) {
    char templ[] = "/tmp/vantor-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) return;
    dir_ = templ;
    own_dir_ = true;
    const char* old = getenv(platform::rendezvous_dir_env);
    had_env_ = old != nullptr;
    if (had_env_) old_env_ = old;
    setenv(platform::rendezvous_dir_env, dir_.c_str(), 1);
  } else {
    dir_ = dir;
  }
  if (!platform::panel_server_open_in(&server_, dir_.c_str(), title.c_str())) return;
  socket_path_ = server_.path;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    platform::panel_server_close(&server_);
    return;
  }
  // The thread starts last, because serve() uses server_ and wake_fd_ at once; after an earlier
  // return running_ stays false and the feeds do nothing.
  running_ = true;
  thread_ = std::thread([this] { serve(); });
}

fake_panel::~fake_panel() {
  // The thread polls wake_fd_, so it must have ended before the descriptor closes.
  stop();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (own_dir_) {
    rmdir(dir_.c_str());
    if (had_env_) {
      setenv(platform::rendezvous_dir_env, old_env_.c_str(), 1);
    } else {
      unsetenv(platform::rendezvous_dir_env);
    }
  }
}

void fake_panel::stop() {
  if (thread_.joinable()) {
    // Adding one makes the eventfd readable, which ends the loop in serve(); its poll() has no
    // timeout, so join() depends on this.
    uint64_t one = 1;
    ssize_t r = write(wake_fd_, &one, sizeof one);
    (void)r;
    thread_.join();
  }
  if (running_) {
    running_ = false;
    // The mailbox stays mapped in the link; ours goes with the server.
    platform::panel_server_close(&server_);
  }
}

void fake_panel::feed(uint32_t word) { feed_at_poll(0, word); }

void fake_panel::feed_after_polls(uint64_t polls, uint32_t word) {
  if (!running_) return;
  // With 10 polls made and polls = 50 the word gets number 60: polls 11 to 60 pass without it and
  // poll 61 can take it.
  feed_at_poll(platform::mailbox_polls(server_.mailbox) + polls, word);
}

void fake_panel::feed_at_poll(uint64_t poll_number, uint32_t word) {
  if (!running_) return;
  std::lock_guard<std::mutex> hold(touch_lock_);
  platform::mailbox_push(server_.mailbox, word, poll_number);
}

void fake_panel::move(uint32_t word) {
  if (!running_) return;
  std::lock_guard<std::mutex> hold(touch_lock_);
  platform::mailbox_set_move(server_.mailbox, word);
}

uint64_t fake_panel::polls() const { return running_ ? platform::mailbox_polls(server_.mailbox) : 0; }

uint64_t fake_panel::pending() const { return running_ ? platform::mailbox_pending(server_.mailbox) : 0; }

std::vector<uint8_t> fake_panel::last_palette() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_palette_;
}

std::vector<uint8_t> fake_panel::last_image() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_image_;
}

std::array<uint8_t, 1024> fake_panel::color_table() const {
  std::lock_guard<std::mutex> hold(lock_);
  return table_;
}

bool fake_panel::palette_loaded() const {
  std::lock_guard<std::mutex> hold(lock_);
  return loaded_;
}

std::vector<uint8_t> fake_panel::last_image_rgb(int* width, int* height) const {
  std::lock_guard<std::mutex> hold(lock_);
  *width = 0;
  *height = 0;
  std::vector<uint8_t> rgb;
  if (last_image_.size() < 4) return rgb;
  int w = platform::get_u16le(last_image_.data());
  int h = platform::get_u16le(last_image_.data() + 2);
  // Rows are padded to a multiple of 4 bytes: w = 5 gives (5 + 3) & ~3 = 8, so row 1 starts at
  // byte 4 + 8 = 12, while w = 320 stays 320.
  size_t stride = (static_cast<size_t>(w) + 3) & ~static_cast<size_t>(3);
  rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int r = 0; r < h; ++r) {
    const uint8_t* src = last_image_.data() + 4 + static_cast<size_t>(r) * stride;
    uint8_t* dst = rgb.data() + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) * 3;
    for (int x = 0; x < w; ++x) {
      const uint8_t* e = image_table_.data() + src[x] * 4;
      dst[x * 3 + 0] = e[2];
      dst[x * 3 + 1] = e[1];
      dst[x * 3 + 2] = e[0];
    }
  }
  *width = w;
  *height = h;
  return rgb;
}

bool fake_panel::write_png(const std::string& path) const {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = last_image_rgb(&w, &h);
  return !rgb.empty() && write_png_rgb(path, w, h, rgb.data());
}

int32_t fake_panel::handle_palette(const platform::panel_request& req) {
  if (!platform::palette_payload_ok(req.payload, req.size)) {
    ++refused_;
    return 0;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (platform::get_u16le(req.payload) == platform::palette_load_selector) {
    memcpy(table_.data(), req.payload + 4, table_.size());
    loaded_ = true;
  } else {
    // A different selector drops the loaded table and returns to the grey ramp.
    builtin_table(&table_);
    loaded_ = false;
  }
  last_palette_.assign(req.payload, req.payload + req.size);
  ++palettes_;
  return 1;
}

int32_t fake_panel::handle_image(const platform::panel_request& req) {
  if (!platform::image_payload_ok(req.payload, req.size)) {
    ++refused_;
    return 0;
  }
  ++images_;
  uint16_t w = platform::get_u16le(req.payload);
  uint16_t h = platform::get_u16le(req.payload + 2);
  if (w == 0 || h == 0) return 1;  // nothing to draw: keep the previous image
  std::lock_guard<std::mutex> hold(lock_);
  last_image_.assign(req.payload, req.payload + req.size);
  // The table is kept with the image, so a palette arriving later does not recolour a picture
  // already received.
  image_table_ = table_;
  return 1;
}

int32_t fake_panel::handle(const platform::panel_request& req) {
  ++requests_;
  if (req.message == platform::msg_panel_request) {
    if (req.param == platform::panel_request_poll) return static_cast<int32_t>(platform::mailbox_take(server_.mailbox));
    if (req.param == platform::panel_request_beep) ++beeps_;
    return 0;
  }
  if (req.message == platform::msg_copydata) {
    if (req.size == 0) {
      ++refused_;
      return 0;
    }
    if (req.param == platform::copydata_palette) return handle_palette(req);
    if (req.param == platform::copydata_image) return handle_image(req);
    // Other copydata kinds are acknowledged without being recorded.
    return 1;
  }
  return 0;
}

void fake_panel::serve() {
  std::list<platform::panel_connection> conns;
  std::vector<pollfd> fds;
  for (;;) {
    // Rebuilt each round so that the connections follow in list order from slot 2; slot 0 is the
    // wake descriptor and slot 1 the listener.
    fds.clear();
    fds.push_back(pollfd{wake_fd_, POLLIN, 0});
    fds.push_back(pollfd{server_.listen_fd, POLLIN, 0});
    for (const auto& c : conns) fds.push_back(pollfd{c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    size_t i = 2;
    // i advances even when a connection is erased, since fds still holds the entry of the dropped
    // one.
    for (auto it = conns.begin(); it != conns.end(); ++i) {
      bool drop = false;
      if (fds[i].revents != 0) {
        platform::panel_request req{};
        switch (platform::panel_connection_read(&*it, &req)) {
          case platform::read_status::need_more:
            break;
          case platform::read_status::request:
            drop = !platform::panel_connection_reply(&*it, handle(req));
            break;
          case platform::read_status::closed:
            drop = true;
            break;
        }
      }
      if (drop) {
        platform::panel_connection_close(&*it);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
    // New connections are accepted after the loop above; added earlier, they would have no entry
    // in fds.
    if (fds[1].revents != 0) {
      int fd = platform::panel_server_accept(&server_);
      if (fd >= 0) {
        conns.emplace_back();
        platform::panel_connection_init(&conns.back(), fd);
        ++connections_;
      }
    }
  }
  for (auto& c : conns) platform::panel_connection_close(&c);
}
