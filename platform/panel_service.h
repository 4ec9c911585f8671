#pragma once
// The panel's side of the link for one thread and one poll() loop: the
// listening socket, the connections and their touch mailboxes, served so
// that no peer can hold the panel up.
//
//  - A reply that cannot be sent at once waits in its connection, which is
//    then watched for room only (POLLOUT) and not read; a reply stuck for
//    longer than reply_stall_ms closes the connection. A peer that sends
//    its next request before its reply has gone out is closed: a link has
//    one message in flight.
//  - Payload memory grows only as payload bytes arrive, each kind of
//    message has its own size limit (transport.h), and clients other than
//    the firmware and the owner of the touches give theirs back after each
//    request. Only max_payload_peers of them may be inside a payload at
//    once; the next one is not read on until one of those has finished or
//    gone.
//  - Every peer of our user is greeted as it is accepted: a connection that
//    waits costs a descriptor and a small mapping, nothing that another
//    must wait for. Places are counted in descriptors (max_connections,
//    and never more than the descriptor limit leaves room for). When they
//    are all taken, peers already gone are let go, and then the other
//    client idle longest (since its last request, or since its greeting)
//    makes room for the newcomer: a flood of silent connections pushes out
//    its own oldest, never the client just greeted that is about to ask.
//  - The firmware this panel started (told apart by the peer's process,
//    see set_firmware_check) is always greeted and served, and is never
//    the one that makes room.
//  - Another client that has sent no whole request unfinished_ms after its
//    greeting, or has been inside one frame for that long, is closed: idle
//    peers cannot keep the places for ever.
//  - Every connection gets a mailbox of its own in its hello. Touches go to
//    the firmware's connection; while it is not connected, to the other
//    client greeted last, and when that one closes to the one before it.
//    A client never reaches the mailbox of another, and socket polls of a
//    connection that is not the owner take nothing.
//
//   platform::panel_service service;
//   service.open(platform::panel_title);
//   for (;;) {
//     fds.clear();  ... own descriptors ...
//     int timeout = service.prepare_poll(&fds);
//     poll(fds.data(), fds.size(), timeout);
//     service.dispatch(fds, &handler);      // handler answers each request
//     frame.attach(window, service.mailbox());  // where touches go now
//   }
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mailbox.h"
#include "platform/transport.h"

namespace platform {

struct panel_service_limits {
  // Connections held at once, the firmware's included; fewer when the
  // descriptor limit leaves less room (fd_reserve kept for the rest).
  size_t max_connections = 4096;
  size_t fd_reserve = 64;
  size_t max_payload_peers = 3;  // other clients inside a payload at once
  int reply_stall_ms = 250;
  int accept_backoff_ms = 100;
  int unfinished_ms = 2000;  // to a first whole request, and through any one frame
};

class panel_handler {
 public:
  virtual ~panel_handler() = default;
  // One whole request. owner: its connection owns the touch mailbox.
  // request.source tells the connections apart.
  virtual int32_t on_request(const panel_request& request, bool owner) = 0;
  // More of an image's payload has come: its first `have` of `size` bytes.
  // A handler may start on them while the rest is on its way; the whole
  // request follows, or nothing when the connection breaks.
  virtual void on_image_progress(uint64_t source, const uint8_t* payload, uint32_t size, size_t have) {
    (void)source, (void)payload, (void)size, (void)have;
  }
};

struct panel_service_counters {
  uint64_t accepted = 0;
  uint64_t refused_full = 0;    // no place, and nobody who could make room
  uint64_t accept_errors = 0;   // accept or mailbox failures that made the listener rest
  uint64_t closed_ended = 0;      // the peer closed between two frames
  uint64_t closed_malformed = 0;  // bad frame, over its size limit, or ended mid-frame
  uint64_t closed_pipelined = 0;
  uint64_t closed_stalled = 0;
  uint64_t closed_unfinished = 0;  // no whole request, or stuck inside a frame, past the deadline
  uint64_t made_room = 0;          // closed to make room for a newcomer
  uint64_t gone_let_go = 0;        // peers found gone when places were counted
  uint64_t firmware_accepted = 0;
};

class panel_service {
 public:
  panel_service() = default;
  ~panel_service();
  panel_service(const panel_service&) = delete;
  panel_service& operator=(const panel_service&) = delete;

  // Tells the firmware this panel started by the process id of a peer
  // (SO_PEERCRED). Without a check no place is kept and every connection
  // is another client.
  void set_firmware_check(std::function<bool(int pid)> is_firmware) { is_firmware_ = std::move(is_firmware); }

  bool open(const char* title, const panel_service_limits& limits = {});
  bool open_in(const char* dir, const char* title, const panel_service_limits& limits = {});
  void close();
  bool is_open() const { return open_; }
  const char* path() const { return server_.path; }
  // False when another panel answered at the title's name: this one then
  // listens at a name of its own (path()).
  bool holds_name() const { return server_.holds_name; }

  // Where touches go now: the owner's mailbox, or, with nobody to own it,
  // the spare one that the firmware (without a check: the next connection)
  // will get, so that touches made before it connects are not lost.
  touch_mailbox* mailbox() const;

  // Appends the descriptors to wait on; answers the timeout for poll() in
  // milliseconds (-1: none).
  int prepare_poll(std::vector<pollfd>* fds);
  // After poll() on the vector prepared: accepts, serves at most one
  // request per ready connection, closes what broke the rules.
  void dispatch(const std::vector<pollfd>& fds, panel_handler* handler);

  // Queued connections taken in one turn at most, in the order they came,
  // so that a flood of them cannot keep the loop from the window and the
  // other links: one queued behind more waits for the turns that take them.
  static constexpr int accepts_per_turn = 64;

  size_t connection_count() const { return connections_.size(); }
  // The places this service holds at most, as open() settled them.
  size_t places() const { return places_; }
  const panel_service_counters& counters() const { return counters_; }

 private:
  using clock = std::chrono::steady_clock;
  struct owned_mailbox {
    touch_mailbox* mailbox = nullptr;
    int fd = -1;
  };
  struct connection {
    panel_connection link;
    owned_mailbox mailbox;
    uint64_t hello_order = 0;
    bool firmware = false;
    bool requested = false;  // a whole request has come
    clock::time_point greeted;
    clock::time_point last_request;  // or the greeting, before any
    clock::time_point frame_since;  // when the frame being read began
    clock::time_point reply_since;
  };

  static bool make_mailbox(owned_mailbox* out);
  static void free_mailbox(owned_mailbox* m);
  void settle_places();
  void accept_pending(clock::time_point now);
  // Hands fd its mailbox and greeting; false when that failed (fd closed).
  bool greet(int fd, bool firmware, clock::time_point now);
  size_t other_places() const;
  size_t others() const;
  void let_go_of_gone_peers();
  // Closes the other client idle longest; false when there is none.
  bool make_room();
  // A place for one more other client: false when none could be found.
  bool find_place(size_t* living_others, bool* gone_checked);
  bool in_payload(const connection& c) const;
  // The firmware and the owner of the touches keep their payload memory
  // and are not counted among max_payload_peers.
  bool keeps_payload(const connection& c) const;
  size_t holding_payload() const;
  bool may_hold_payload(const connection& c) const;
  void close_unfinished(clock::time_point now);
  void drop_closed();
  void serve(connection* c, panel_handler* handler, clock::time_point now);
  const connection* owner() const;

  panel_server server_;
  panel_service_limits limits_;
  bool open_ = false;
  owned_mailbox spare_;  // touches before any connection; the next one's
  std::vector<std::unique_ptr<connection>> connections_;
  size_t places_ = 0;
  size_t holding_ = 0;  // other clients holding payload memory
  const connection* owner_now_ = nullptr;  // owner() as this turn began
  std::function<bool(int pid)> is_firmware_;
  uint64_t hellos_ = 0;
  clock::time_point accept_rest_until_;
  bool resting_ = false;
  // Where prepare_poll put our descriptors, and which connections it
  // asked to read.
  size_t first_fd_ = 0;
  bool listen_polled_ = false;
  size_t polled_connections_ = 0;
  std::vector<uint8_t> polled_for_input_;
  panel_service_counters counters_;
};

}  // namespace platform
