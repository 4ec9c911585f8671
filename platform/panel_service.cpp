#include "platform/panel_service.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

panel_service::~panel_service() { close(); }

bool panel_service::make_mailbox(owned_mailbox* out) {
  out->mailbox = mailbox_create(&out->fd);
  if (out->mailbox == nullptr) out->fd = -1;
  return out->mailbox != nullptr;
}

void panel_service::free_mailbox(owned_mailbox* m) {
  if (m->mailbox != nullptr) mailbox_unmap(m->mailbox);
  if (m->fd >= 0) ::close(m->fd);
  *m = owned_mailbox{};
}

bool panel_service::open_in(const char* dir, const char* title, const panel_service_limits& limits) {
  close();
  limits_ = limits;
  if (!panel_server_open_in(&server_, dir, title)) return false;
  if (!make_mailbox(&spare_)) {
    panel_server_close(&server_);
    return false;
  }
  open_ = true;
  return true;
}

bool panel_service::open(const char* title, const panel_service_limits& limits) {
  close();
  limits_ = limits;
  if (!panel_server_open(&server_, title)) return false;
  if (!make_mailbox(&spare_)) {
    panel_server_close(&server_);
    return false;
  }
  open_ = true;
  return true;
}

void panel_service::close() {
  for (auto& c : connections_) {
    panel_connection_close(&c->link);
    free_mailbox(&c->mailbox);
  }
  connections_.clear();
  for (const waiting_peer& w : waiting_) ::close(w.fd);
  waiting_.clear();
  free_mailbox(&spare_);
  if (open_) panel_server_close(&server_);
  open_ = false;
  resting_ = false;
}

const panel_service::connection* panel_service::owner() const {
  const connection* best = nullptr;
  for (const auto& c : connections_) {
    if (c->link.fd < 0) continue;
    // The firmware first; among equals the one greeted last.
    if (best == nullptr || (c->firmware && !best->firmware) ||
        (c->firmware == best->firmware && c->hello_order > best->hello_order)) {
      best = c.get();
    }
  }
  return best;
}

size_t panel_service::other_places() const {
  const size_t kept = is_firmware_ ? 1 : 0;
  return limits_.max_connections > kept ? limits_.max_connections - kept : 0;
}

size_t panel_service::others() const {
  size_t n = 0;
  for (const auto& c : connections_)
    if (!c->firmware && c->link.fd >= 0) ++n;
  return n;
}

touch_mailbox* panel_service::mailbox() const {
  const connection* o = owner();
  if (o != nullptr) return o->mailbox.mailbox;
  return spare_.mailbox;
}

int panel_service::prepare_poll(std::vector<pollfd>* fds) {
  first_fd_ = fds->size();
  polled_connections_ = 0;
  listen_polled_ = false;
  if (!open_) return -1;
  const clock::time_point now = clock::now();
  long long timeout = -1;
  auto sooner = [&](clock::time_point when) {
    const long long ms =
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
    if (timeout < 0 || ms < timeout) timeout = ms;
  };
  if (resting_ && now >= accept_rest_until_) resting_ = false;
  listen_polled_ = true;
  fds->push_back({resting_ ? -1 : server_.listen_fd, POLLIN, 0});
  if (resting_) sooner(accept_rest_until_);
  for (const auto& c : connections_) {
    // A connection with a reply on its way is not read: its next request
    // waits until the reply is out.
    const bool replying = c->link.reply_left > 0;
    fds->push_back({c->link.fd, static_cast<short>(replying ? POLLOUT : POLLIN), 0});
    if (replying) sooner(c->reply_since + std::chrono::milliseconds(limits_.reply_stall_ms));
    if (!c->firmware) {
      const auto unfinished = std::chrono::milliseconds(limits_.unfinished_ms);
      if (!c->requested) sooner(c->greeted + unfinished);
      if (c->link.header_have > 0) sooner(c->frame_since + unfinished);
    }
    ++polled_connections_;
  }
  for (const waiting_peer& w : waiting_) sooner(w.since + std::chrono::milliseconds(limits_.waiting_ms));
  return static_cast<int>(std::min<long long>(timeout, 1 << 30));
}

bool panel_service::greet(int fd, bool firmware, clock::time_point now) {
  auto c = std::make_unique<connection>();
  // The spare mailbox has only ever been written by us: it holds the
  // touches made before anyone came, which are the firmware's when there is
  // one to wait for. Everybody else gets a new one.
  if (spare_.mailbox != nullptr && (firmware || !is_firmware_)) {
    c->mailbox = spare_;
    spare_ = owned_mailbox{};
  } else if (!make_mailbox(&c->mailbox)) {
    ::close(fd);
    ++counters_.accept_errors;
    resting_ = true;
    accept_rest_until_ = now + std::chrono::milliseconds(limits_.accept_backoff_ms);
    return false;
  }
  if (!panel_send_hello(fd, server_.title, c->mailbox.fd)) {
    ::close(fd);
    free_mailbox(&c->mailbox);
    return false;
  }
  if (firmware) {
    // A firmware that connects again has let go of its old link.
    for (auto& old : connections_)
      if (old->firmware) panel_connection_close(&old->link);
    ++counters_.firmware_accepted;
  }
  panel_connection_init(&c->link, fd);
  c->hello_order = ++hellos_;
  c->firmware = firmware;
  c->greeted = now;
  connections_.push_back(std::move(c));
  ++counters_.accepted;
  return true;
}

void panel_service::let_go_of_gone_peers() {
  for (auto& c : connections_) {
    if (c->link.fd >= 0 && peer_hung_up(c->link.fd)) {
      ++counters_.gone_let_go;
      panel_connection_close(&c->link);
    }
  }
}

void panel_service::seat_waiting(clock::time_point now) {
  if (waiting_.empty()) return;
  // Those who have given up go first, wherever they stand in the queue.
  std::erase_if(waiting_, [&](const waiting_peer& w) {
    if (now - w.since < std::chrono::milliseconds(limits_.waiting_ms) && !peer_hung_up(w.fd)) return false;
    ::close(w.fd);
    ++counters_.waiting_given_up;
    return true;
  });
  if (waiting_.empty()) return;
  if (others() >= other_places()) let_go_of_gone_peers();
  size_t seated = 0;
  for (size_t taken = others(); seated < waiting_.size() && taken < other_places(); ++seated)
    if (greet(waiting_[seated].fd, false, now)) ++taken;
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(seated));
}

void panel_service::accept_pending(clock::time_point now) {
  // A bounded number per turn, so that a flood of connections cannot keep
  // the loop from the window and the other links.
  for (int turn = 0; turn < 16; ++turn) {
    int error = 0;
    int pid = 0;
    const int fd = panel_accept_peer(server_.listen_fd, &error, &pid);
    if (fd < 0) {
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (error == 0) continue;  // a peer of another user, refused
      // Out of descriptors or memory: the connection stays queued and the
      // listener readable, so rest instead of spinning on it.
      ++counters_.accept_errors;
      resting_ = true;
      accept_rest_until_ = now + std::chrono::milliseconds(limits_.accept_backoff_ms);
      return;
    }
    if (is_firmware_ && is_firmware_(pid)) {
      greet(fd, true, now);
      if (resting_) return;
      continue;
    }
    // A peer that has closed still holds its place, or its waiting place,
    // until its end of file is read: count only the living before anyone
    // is made to wait or turned away.
    if (!waiting_.empty() || others() >= other_places()) seat_waiting(now);
    if (waiting_.empty() && others() >= other_places()) let_go_of_gone_peers();
    if (waiting_.empty() && others() < other_places()) {
      greet(fd, false, now);
      if (resting_) return;
      continue;
    }
    if (waiting_.size() < limits_.max_waiting) {
      waiting_.push_back({fd, now});
      ++counters_.waited;
      continue;
    }
    ::close(fd);
    ++counters_.refused_full;
  }
}

void panel_service::close_unfinished(clock::time_point now) {
  const auto unfinished = std::chrono::milliseconds(limits_.unfinished_ms);
  for (auto& c : connections_) {
    if (c->firmware || c->link.fd < 0 || c->link.reply_left > 0) continue;
    const bool silent = !c->requested && now - c->greeted >= unfinished;
    const bool stuck = c->link.header_have > 0 && now - c->frame_since >= unfinished;
    if (silent || stuck) {
      ++counters_.closed_unfinished;
      panel_connection_close(&c->link);
    }
  }
}

void panel_service::serve(connection* c, panel_handler* handler, clock::time_point now) {
  panel_request req{};
  read_status status = read_status::need_more;
  // While the handler works on an image's first rows the rest may come:
  // look again before going back to poll(), a few times at most.
  for (int look = 0; look < 4; ++look) {
    const size_t had = c->link.header_have == frame_header_bytes ? c->link.payload_have : 0;
    if (c->link.header_have == 0) c->frame_since = now;
    status = panel_connection_read(&c->link, &req);
    if (status != read_status::need_more) break;
    const frame_header& h = c->link.current;
    if (!(c->link.header_have == frame_header_bytes && c->link.payload_have > had && h.message == msg_copydata &&
          h.param == copydata_image)) {
      break;
    }
    handler->on_image_progress(c->hello_order, c->link.payload.data(), h.size, c->link.payload_have);
  }
  switch (status) {
    case read_status::need_more:
      return;
    case read_status::closed:
      // Nothing of a frame yet: the peer has simply gone.
      ++(c->link.header_have == 0 ? counters_.closed_ended : counters_.closed_malformed);
      panel_connection_close(&c->link);
      return;
    case read_status::request:
      break;
  }
  if (panel_connection_has_more(&c->link)) {
    ++counters_.closed_pipelined;
    panel_connection_close(&c->link);
    return;
  }
  c->requested = true;
  req.source = c->hello_order;
  const int32_t result = handler->on_request(req, c == owner());
  switch (panel_connection_start_reply(&c->link, result)) {
    case reply_status::sent:
      break;
    case reply_status::pending:
      c->reply_since = now;
      break;
    case reply_status::gone:
      panel_connection_close(&c->link);
      break;
  }
}

void panel_service::drop(size_t index) {
  connection* c = connections_[index].get();
  panel_connection_close(&c->link);
  free_mailbox(&c->mailbox);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  // A descriptor is free again: the listener need not rest any longer.
  resting_ = false;
  if (connections_.empty() && spare_.mailbox == nullptr) make_mailbox(&spare_);
}

void panel_service::drop_closed() {
  for (size_t i = connections_.size(); i-- > 0;)
    if (connections_[i]->link.fd < 0) drop(i);
}

void panel_service::dispatch(const std::vector<pollfd>& fds, panel_handler* handler) {
  if (!open_ || !listen_polled_ || fds.size() < first_fd_ + 1 + polled_connections_) return;
  const clock::time_point now = clock::now();
  const size_t polled = std::min(polled_connections_, connections_.size());
  for (size_t i = 0; i < polled; ++i) {
    connection* c = connections_[i].get();
    const short ready = fds[first_fd_ + 1 + i].revents;
    if (c->link.fd < 0) continue;
    if (c->link.reply_left > 0) {
      if (ready != 0 && panel_connection_flush_reply(&c->link) == reply_status::gone) {
        panel_connection_close(&c->link);
        continue;
      }
      if (c->link.reply_left > 0 && now - c->reply_since >= std::chrono::milliseconds(limits_.reply_stall_ms)) {
        ++counters_.closed_stalled;
        panel_connection_close(&c->link);
      }
      continue;
    }
    if (ready != 0) serve(c, handler, now);
  }
  close_unfinished(now);
  drop_closed();
  seat_waiting(now);
  if (fds[first_fd_].revents & POLLIN) accept_pending(now);
  drop_closed();
}

}  // namespace platform
