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
//    message has its own size limit (transport.h), at most max_connections
//    are served and further ones are refused as they are accepted. When
//    accept fails for want of descriptors or memory, the listener rests for
//    accept_backoff_ms, or until one of our connections closes.
//  - Every connection gets a mailbox of its own in its hello. Touches go to
//    the connection that completed its hello last (the owner); when it
//    closes, to the one before it. A client never reaches the mailbox of
//    another, and socket polls of a connection that is not the owner take
//    nothing.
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
#include <memory>
#include <vector>

#include "platform/mailbox.h"
#include "platform/transport.h"

namespace platform {

struct panel_service_limits {
  size_t max_connections = 4;  // the firmware needs one
  int reply_stall_ms = 250;
  int accept_backoff_ms = 100;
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
  uint64_t refused_full = 0;    // beyond max_connections
  uint64_t accept_errors = 0;   // accept or mailbox failures that made the listener rest
  uint64_t closed_ended = 0;      // the peer closed between two frames
  uint64_t closed_malformed = 0;  // bad frame, over its size limit, or ended mid-frame
  uint64_t closed_pipelined = 0;
  uint64_t closed_stalled = 0;
};

class panel_service {
 public:
  panel_service() = default;
  ~panel_service();
  panel_service(const panel_service&) = delete;
  panel_service& operator=(const panel_service&) = delete;

  bool open(const char* title, const panel_service_limits& limits = {});
  bool open_in(const char* dir, const char* title, const panel_service_limits& limits = {});
  void close();
  bool is_open() const { return open_; }
  const char* path() const { return server_.path; }

  // Where touches go now: the owner's mailbox, or, with no connection, the
  // fresh one the next connection will get (so touches made before the
  // firmware connects are not lost).
  touch_mailbox* mailbox() const;

  // Appends the descriptors to wait on; answers the timeout for poll() in
  // milliseconds (-1: none).
  int prepare_poll(std::vector<pollfd>* fds);
  // After poll() on the vector prepared: accepts, serves at most one
  // request per ready connection, closes what broke the rules.
  void dispatch(const std::vector<pollfd>& fds, panel_handler* handler);

  size_t connection_count() const { return connections_.size(); }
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
    clock::time_point reply_since;
  };

  static bool make_mailbox(owned_mailbox* out);
  static void free_mailbox(owned_mailbox* m);
  void accept_pending(clock::time_point now);
  void serve(connection* c, panel_handler* handler, clock::time_point now);
  void drop(size_t index);
  const connection* owner() const;

  panel_server server_;
  panel_service_limits limits_;
  bool open_ = false;
  owned_mailbox spare_;  // touches before any connection; the next one's
  std::vector<std::unique_ptr<connection>> connections_;
  uint64_t hellos_ = 0;
  clock::time_point accept_rest_until_;
  bool resting_ = false;
  // Where prepare_poll put our descriptors.
  size_t first_fd_ = 0;
  bool listen_polled_ = false;
  size_t polled_connections_ = 0;
  panel_service_counters counters_;
};

}  // namespace platform
