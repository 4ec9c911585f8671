#include "platform/panel_service.h"

#include <sys/mman.h>
#include <sys/resource.h>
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
  settle_places();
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
  settle_places();
  open_ = true;
  return true;
}

void panel_service::settle_places() {
  // Each connection holds one descriptor once greeted (its mailbox's goes
  // with the greeting), so the descriptor limit less what the rest of the
  // program needs bounds the places.
  places_ = limits_.max_connections;
  rlimit nofile{};
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
    const size_t room = nofile.rlim_cur > limits_.fd_reserve ? nofile.rlim_cur - limits_.fd_reserve : 0;
    places_ = std::min(places_, room);
  }
  places_ = std::max<size_t>(places_, 2);
}

void panel_service::close() {
  for (auto& c : connections_) {
    panel_connection_close(&c->link);
    free_mailbox(&c->mailbox);
  }
  connections_.clear();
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
  return places_ > kept ? places_ - kept : 0;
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

bool panel_service::in_payload(const connection& c) const {
  return c.link.fd >= 0 && c.link.header_have == frame_header_bytes && c.link.payload_have < c.link.current.size;
}

bool panel_service::keeps_payload(const connection& c) const { return c.firmware || &c == owner_now_; }

size_t panel_service::holding_payload() const {
  size_t n = 0;
  for (const auto& o : connections_)
    if (!keeps_payload(*o) && o->link.fd >= 0 && !o->link.payload.empty()) ++n;
  return n;
}

bool panel_service::may_hold_payload(const connection& c) const {
  return keeps_payload(c) || !c.link.payload.empty() || holding_ < limits_.max_payload_peers;
}

int panel_service::prepare_poll(std::vector<pollfd>* fds) {
  first_fd_ = fds->size();
  polled_connections_ = 0;
  polled_for_input_.clear();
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
  owner_now_ = owner();
  holding_ = holding_payload();
  listen_polled_ = true;
  fds->push_back({resting_ ? -1 : server_.listen_fd, POLLIN, 0});
  if (resting_) sooner(accept_rest_until_);
  for (const auto& c : connections_) {
    // A connection with a reply on its way is not read: its next request
    // waits until the reply is out. One that waits for payload memory is
    // watched only for its end (poll reports that unasked).
    const bool replying = c->link.reply_left > 0;
    const bool reading = !replying && (!in_payload(*c) || may_hold_payload(*c));
    fds->push_back({c->link.fd, static_cast<short>(replying ? POLLOUT : reading ? POLLIN : 0), 0});
    polled_for_input_.push_back(reading ? 1 : 0);
    if (replying) sooner(c->reply_since + std::chrono::milliseconds(limits_.reply_stall_ms));
    if (!c->firmware) {
      const auto unfinished = std::chrono::milliseconds(limits_.unfinished_ms);
      if (!c->requested) sooner(c->greeted + unfinished);
      if (c->link.header_have > 0) sooner(c->frame_since + unfinished);
    }
    ++polled_connections_;
  }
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
  } else if (!make_mailbox(&c->mailbox) && !(make_room() && make_mailbox(&c->mailbox))) {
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
  // The link holds the mailbox now; our mapping is all we need of it.
  ::close(c->mailbox.fd);
  c->mailbox.fd = -1;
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
  c->last_request = now;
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

bool panel_service::make_room() {
  // The one idle longest (since its last request, or its greeting when it
  // has made none): a flood pushes out its own oldest, never the newcomer
  // that is about to ask, nor the firmware, nor one whose reply is on its way.
  connection* oldest = nullptr;
  for (auto& c : connections_) {
    if (c->firmware || c->link.fd < 0 || c->link.reply_left > 0) continue;
    if (oldest == nullptr || c->last_request < oldest->last_request) oldest = c.get();
  }
  if (oldest == nullptr) return false;
  ++counters_.made_room;
  panel_connection_close(&oldest->link);
  // Its descriptor is free now; its entry goes at the end of the turn.
  return true;
}

bool panel_service::find_place(size_t* living_others, bool* gone_checked) {
  if (*living_others < other_places() && connections_.size() < places_) return true;
  // A peer that has closed holds its place until its end of file is read:
  // count only the living, once a turn, before anyone is pushed out.
  if (!*gone_checked) {
    *gone_checked = true;
    let_go_of_gone_peers();
    *living_others = others();
    if (*living_others < other_places()) return true;
  }
  if (!make_room()) return false;
  --*living_others;
  return true;
}

void panel_service::accept_pending(clock::time_point now) {
  bool gone_checked = false;
  size_t living_others = others();
  for (int turn = 0; turn < accepts_per_turn; ++turn) {
    int error = 0;
    int pid = 0;
    const int fd = panel_accept_peer(server_.listen_fd, &error, &pid);
    if (fd < 0) {
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (error == 0) continue;  // a peer of another user, refused
      // Out of descriptors: one of the other clients' is the newcomer's.
      if ((error == EMFILE || error == ENFILE) && make_room()) {
        --living_others;
        continue;
      }
      // Out of memory, or nobody to make room: the connection stays
      // queued and the listener readable, so rest instead of spinning on it.
      ++counters_.accept_errors;
      resting_ = true;
      accept_rest_until_ = now + std::chrono::milliseconds(limits_.accept_backoff_ms);
      return;
    }
    const bool firmware = is_firmware_ && is_firmware_(pid);
    if (!firmware && !find_place(&living_others, &gone_checked)) {
      ::close(fd);
      ++counters_.refused_full;
      continue;
    }
    const size_t before = connections_.size();
    greet(fd, firmware, now);
    if (!firmware && connections_.size() > before) ++living_others;
    if (resting_) return;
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
  const bool held = !c->link.payload.empty();
  c->link.may_grow = may_hold_payload(*c);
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
    // Only the owner's images are drawn: nobody else's are worth converting.
    if (c == owner_now_)
      handler->on_image_progress(c->hello_order, c->link.payload.data(), h.size, c->link.payload_have);
  }
  if (!keeps_payload(*c) && !held && !c->link.payload.empty()) ++holding_;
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
  c->last_request = now;
  req.source = c->hello_order;
  const int32_t result = handler->on_request(req, c == owner_now_);
  // Only the owner keeps its payload memory from frame to frame.
  if (!keeps_payload(*c) && !c->link.payload.empty()) {
    std::vector<uint8_t>().swap(c->link.payload);
    --holding_;
  }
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

void panel_service::drop_closed() {
  // In one pass: a flood's deadline closes many at once.
  size_t kept = 0;
  bool dropped = false;
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i]->link.fd < 0) {
      free_mailbox(&connections_[i]->mailbox);
      connections_[i].reset();
      dropped = true;
      continue;
    }
    if (kept != i) connections_[kept] = std::move(connections_[i]);
    ++kept;
  }
  connections_.resize(kept);
  if (!dropped) return;
  // A descriptor is free again: the listener need not rest any longer.
  resting_ = false;
  if (connections_.empty() && spare_.mailbox == nullptr) make_mailbox(&spare_);
}

void panel_service::dispatch(const std::vector<pollfd>& fds, panel_handler* handler) {
  if (!open_ || !listen_polled_ || fds.size() < first_fd_ + 1 + polled_connections_) return;
  const clock::time_point now = clock::now();
  owner_now_ = owner();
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
    if (ready == 0) continue;
    if (polled_for_input_[i] != 0) {
      serve(c, handler, now);
    } else if ((ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Gone while it waited for payload memory.
      ++counters_.closed_malformed;
      panel_connection_close(&c->link);
    }
  }
  close_unfinished(now);
  drop_closed();
  if (fds[first_fd_].revents & POLLIN) accept_pending(now);
  drop_closed();
}

}  // namespace platform
