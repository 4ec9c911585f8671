/*
 * Carries framed requests and replies between a panel and its links over Unix-domain stream
 * sockets. A panel binds under a temporary name, moves the socket onto its final path, and greets
 * each accepted peer with a hello that carries the mailbox descriptor. A link connects, checks
 * that hello, maps the mailbox and then exchanges one request for one reply at a time. On the
 * panel side, reads and started replies keep their progress in the connection, so a poll loop can
 * resume them, while the link side blocks. Both ends share the little-endian helpers and the
 * header checks at the top.
 */
#include "platform/transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rendezvous.h"

namespace platform {

// ---- Frames ----

void put_u16le(uint8_t* p, uint16_t v) {
  // The low byte goes first whatever the host's byte order: 0x0102 is stored as 02 01.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint16_t get_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get_u32le(const uint8_t* p) {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void encode_frame_header(const frame_header& h, uint8_t out[frame_header_bytes]) {
  put_u32le(out + 0, h.magic);
  put_u32le(out + 4, h.message);
  put_u32le(out + 8, h.param);
  put_u32le(out + 12, h.size);
}

frame_header decode_frame_header(const uint8_t in[frame_header_bytes]) {
  return frame_header{get_u32le(in + 0), get_u32le(in + 4), get_u32le(in + 8), get_u32le(in + 12)};
}

bool frame_header_ok(const frame_header& h) { return h.magic == frame_magic && h.size <= max_payload; }

// Every copy-data param other than copydata_image gets the palette limit, so an unknown param is
// bounded too: 307204 bytes for an image, 307200 for the rest.
uint32_t payload_limit(uint32_t message, uint32_t param) {
  if (message != msg_copydata) return 0;
  return param == copydata_image ? image_payload_limit : palette_payload_limit;
}

void encode_reply(int32_t result, uint8_t out[reply_bytes]) {
  put_u32le(out + 0, frame_magic);
  put_u32le(out + 4, static_cast<uint32_t>(result));
}

bool decode_reply(const uint8_t in[reply_bytes], int32_t* result) {
  if (get_u32le(in) != frame_magic) return false;
  *result = static_cast<int32_t>(get_u32le(in + 4));
  return true;
}

// ---- Payload checks ----

uint64_t image_payload_needed(uint16_t width, uint16_t height) {
  // Adding 3 and clearing the two low bits rounds up to a multiple of 4. A 5 x 3 image has rows of
  // 8 bytes and needs 4 + 8 * 3 = 28. The widening comes first because width 65535 rounds to
  // 65536, which 16 bits cannot hold.
  uint64_t row = (static_cast<uint64_t>(width) + 3u) & ~static_cast<uint64_t>(3u);
  return 4u + row * height;
}

bool image_payload_ok(const uint8_t* data, uint32_t size) {
  // The length test must come before the two reads below, which take width from bytes 0-1 and
  // height from bytes 2-3. Bytes beyond the need are accepted.
  if (data == nullptr || size < 4) return false;
  return image_payload_needed(get_u16le(data), get_u16le(data + 2)) <= size;
}

bool palette_payload_ok(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < 4) return false;
  // The selector is the first 16-bit field. With 240 the payload must have at least 1028 bytes;
  // with any other value the 4 bytes checked above are enough.
  if (get_u16le(data) == palette_load_selector) return size >= 4 + palette_table_bytes;
  return true;
}

// ---- Low-level I/O ----

namespace {

// These errors mean that the connection has ended, which the callers report as 0 and keep apart
// from the -1 of other failures.
bool gone_errno(int e) { return e == EPIPE || e == ECONNRESET || e == ENOTCONN; }

// Waits without a time limit. It does not look at revents, so a hangup or socket error also
// returns true, and the caller's repeated send or receive then meets the real condition.
bool wait_fd(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// With n of 0 the loop is skipped and the answer is 1 without touching the socket. After 0 or -1
// part of the data may already have gone out, so the stream cannot take a new frame.
int send_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_fd(fd, POLLOUT)) return -1;
      continue;
    }
    return (r < 0 && gone_errno(errno)) ? 0 : -1;
  }
  return 1;
}

// h.size must be the number of bytes behind payload. With a null payload only the header is sent,
// yet h.size is still encoded as given, so the caller has to set it to 0.
int send_frame(int fd, const frame_header& h, const void* payload) {
  uint8_t head[frame_header_bytes];
  encode_frame_header(h, head);
  iovec iov[2];
  iov[0].iov_base = head;
  iov[0].iov_len = sizeof head;
  iov[1].iov_base = const_cast<void*>(payload);
  iov[1].iov_len = payload != nullptr ? h.size : 0;
  int first = 0;
  int count = iov[1].iov_len > 0 ? 2 : 1;
  while (first < count) {
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = static_cast<size_t>(count - first);
    ssize_t r = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_fd(fd, POLLOUT)) return -1;
        continue;
      }
      return gone_errno(errno) ? 0 : -1;
    }
    auto done = static_cast<size_t>(r);
    // Steps past the parts that went out whole and trims the one that was cut. With a payload of
    // 100 and 50 bytes sent, 16 cover the header and 34 come off the payload, leaving 66 for the
    // next round.
    while (first < count && done >= iov[first].iov_len) {
      done -= iov[first].iov_len;
      ++first;
    }
    if (first < count) {
      iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  return 1;
}

// End of file gives 0 even after some bytes have come, so the buffer may be partly filled unless
// the result is 1.
int recv_all(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_fd(fd, POLLIN)) return -1;
      continue;
    }
    return gone_errno(errno) ? 0 : -1;
  }
  return 1;
}

bool peer_uid(int fd, uint32_t* uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was made; the peer does not send
  // them. On failure *uid is left as it was.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  *uid = static_cast<uint32_t>(cred.uid);
  return true;
}

bool peer_uid_matches(int fd, uint32_t expected_uid) {
  uint32_t uid = 0;
  return peer_uid(fd, &uid) && uid == expected_uid;
}

// Unread bytes count as a peer that is still there, because end of file shows only once the queue
// is empty. peer_hung_up covers a peer that closed with bytes left over.
bool peer_gone(int fd) {
  uint8_t byte;
  for (;;) {
    ssize_t r = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) return false;
    if (r == 0) return true;
    if (errno == EINTR) continue;
    return !(errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool peer_hung_up(int fd) {
  // poll reports POLLHUP, POLLERR and POLLNVAL without being asked. POLLRDHUP is requested but not
  // tested below: a peer that has only stopped sending is left to peer_gone, which calls it gone
  // once no bytes remain. The zero timeout makes this a check without waiting.
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  return peer_gone(fd);
}

// ---- Panel side ----

namespace {

// Makes temporary names differ between opens in one process, where the pid is the same; being
// atomic, it also serves opens on several threads.
std::atomic<unsigned> temp_counter{0};

bool bind_listen(int fd, const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t n = strlen(path);
  // A path as long as sun_path is refused too, since the copy below includes the terminating zero.
  if (n >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path, n + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  // Room for a burst of connections between two turns of the panel's loop.
  return listen(fd, 1024) == 0;
}

}  // namespace

namespace {

// True when something listens at path and takes connections (or has so
// many waiting that it refuses more for now).
bool socket_answers(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t n = strlen(path);
  if (n >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path, n + 1);
  // Non-blocking, so that a listener with a full queue makes connect fail at once with EAGAIN,
  // which counts as live below. A socket file that nobody listens on refuses the connection
  // instead.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool live = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(fd);
  return live;
}

}  // namespace

namespace {

// The process id in "<title>-<pid>.sock" or ".<title>.<pid>.<n>.tmp", the
// names a panel goes by besides its title's; 0 for any other name.
long leftover_owner(const char* name, const char* title) {
  // For title "Facemon", both "Facemon-123.sock" and ".Facemon.123.4.tmp" give 123. The tail
  // picked here decides which ending is demanded after the digits.
  const size_t t = strlen(title);
  const char* p = nullptr;
  const char* tail = nullptr;
  if (strncmp(name, title, t) == 0 && name[t] == '-') {
    p = name + t + 1;
    tail = ".sock";
  } else if (name[0] == '.' && strncmp(name + 1, title, t) == 0 && name[t + 1] == '.') {
    p = name + t + 2;
    tail = ".";
  } else {
    return 0;
  }
  long pid = 0;
  const char* digits = p;
  // Ten digits at most are taken, which a 64-bit long holds without overflow. An eleventh digit
  // then stands where the tail is expected, and the name is rejected.
  for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p) pid = pid * 10 + (*p - '0');
  if (p == digits || strncmp(p, tail, strlen(tail)) != 0) return 0;
  p += strlen(tail);
  // The name must end right here, so "Facemon-123.sock.old" gives 0.
  if (strcmp(tail, ".sock") == 0) return *p == 0 ? pid : 0;
  // ".<n>.tmp"
  const char* n = p;
  while (*p >= '0' && *p <= '9') ++p;
  return p != n && strcmp(p, ".tmp") == 0 ? pid : 0;
}

}  // namespace

void remove_stale_panel_sockets(const char* dir, const char* title) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  // This descriptor belongs to d and is closed by closedir, so it must not be closed separately.
  // It ties the checks and the removal to the directory that was opened, even if its path changes
  // meanwhile.
  const int dir_fd = dirfd(d);
  while (const dirent* entry = readdir(d)) {
    const long pid = leftover_owner(entry->d_name, title);
    // Only sockets of ours whose panel has ended (killed, so that it could
    // not remove them): a panel that runs keeps its own.
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves that
    // it has ended; EPERM means that it runs under another user. A pid that has been reused keeps
    // the file in place.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    // Without following links, a symbolic link is judged as itself, is no socket and stays.
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(d);
}

// Until listen_fd is stored, each failure releases the socket and temporary name by hand; after
// that, panel_server_close does it. The directory check must stay ahead of the cleanup, which
// deletes files there.
bool panel_server_open_in(panel_server* s, const char* dir, const char* title) {
  *s = panel_server{};
  if (!private_dir_ok(dir, static_cast<uint32_t>(geteuid()))) return false;
  remove_stale_panel_sockets(dir, title);
  if (!rendezvous_path_in(dir, title, s->path, sizeof s->path)) return false;
  // Cuts the title at 64 characters, the same bound that panel_send_hello and panel_connect_path
  // apply.
  snprintf(s->title, sizeof s->title, "%s", title);

  char temp[sizeof s->path];
  int n = snprintf(temp, sizeof temp, "%s/.%s.%ld.%u.tmp", dir, title, static_cast<long>(getpid()),
                   temp_counter.fetch_add(1));
  // A cut-off name would be a different path, so it is refused before any socket exists.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temp) return false;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  unlink(temp);  // a leftover of a crashed process that had our pid
  struct stat st;
  // The identity is read under the temporary name, before anyone else could replace the final
  // path. link and rename keep the inode, so it still holds after the move.
  if (!bind_listen(fd, temp) || lstat(temp, &st) != 0) {
    close(fd);
    unlink(temp);
    return false;
  }
  // The name is taken atomically (a link never sees a half-made socket),
  // without replacing a panel that still answers there: that one keeps its
  // name and this one goes by a name of its own.
  s->holds_name = true;
  // link fails with EEXIST rather than replacing a file, and on success both names stand for one
  // socket until the temporary one is removed. Any failure other than a live panel at the path
  // leads to the rename in the last branch.
  bool placed = link(temp, s->path) == 0;
  if (placed) {
    unlink(temp);
  } else if (errno == EEXIST && socket_answers(s->path)) {
    char own[sizeof s->path];
    char own_title[80];
    snprintf(own_title, sizeof own_title, "%s-%ld", title, static_cast<long>(getpid()));
    // The new path is built in a separate buffer, and s->path changes only after the rename has
    // worked.
    placed = rendezvous_path_in(dir, own_title, own, sizeof own) && rename(temp, own) == 0;
    if (placed) {
      memcpy(s->path, own, sizeof own);
      s->holds_name = false;
    }
  } else {
    // Nobody there, or a leftover of a panel that has ended: take it over.
    placed = rename(temp, s->path) == 0;
  }
  if (!placed) {
    close(fd);
    unlink(temp);
    return false;
  }
  // The identity has to be in place before panel_server_close can run, as it does below when no
  // mailbox can be made; otherwise the socket file would stay behind.
  s->socket_dev = static_cast<uint64_t>(st.st_dev);
  s->socket_ino = static_cast<uint64_t>(st.st_ino);
  s->listen_fd = fd;
  s->mailbox = mailbox_create(&s->mailbox_fd);
  if (s->mailbox == nullptr) {
    panel_server_close(s);
    return false;
  }
  return true;
}

bool panel_server_open(panel_server* s, const char* title) {
  char dir[sizeof s->path];
  // Without a directory panel_server_open_in never runs, so the reset it would do happens here,
  // and a later panel_server_close finds nothing to release.
  if (!rendezvous_dir(dir, sizeof dir)) {
    *s = panel_server{};
    return false;
  }
  return panel_server_open_in(s, dir, title);
}

// Each resource is marked as released after it is freed, so a second call does nothing. If another
// panel has since renamed its own socket onto the path, device and inode differ and that file
// stays.
void panel_server_close(panel_server* s) {
  if (s->listen_fd >= 0) {
    close(s->listen_fd);
    s->listen_fd = -1;
    struct stat st;
    if (s->path[0] != '\0' && lstat(s->path, &st) == 0 && S_ISSOCK(st.st_mode) &&
        static_cast<uint64_t>(st.st_dev) == s->socket_dev && static_cast<uint64_t>(st.st_ino) == s->socket_ino) {
      unlink(s->path);
    }
  }
  if (s->mailbox != nullptr) {
    mailbox_unmap(s->mailbox);
    s->mailbox = nullptr;
  }
  if (s->mailbox_fd >= 0) {
    close(s->mailbox_fd);
    s->mailbox_fd = -1;
  }
}

int panel_accept_peer(int listen_fd, int* error, int* pid) {
  if (pid != nullptr) *pid = 0;
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // ECONNABORTED means that this peer gave up while queued; others may still be waiting, so
      // the loop goes on to the next.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      *error = errno;
      return -1;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer under another uid is closed before a byte is sent to it. The error of 0 tells the
    // caller that the queue may hold more, unlike EAGAIN. *pid stays 0 for it.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        static_cast<uint32_t>(cred.uid) != static_cast<uint32_t>(geteuid())) {
      close(fd);
      *error = 0;
      return -1;
    }
    if (pid != nullptr) *pid = static_cast<int>(cred.pid);
    *error = 0;
    return fd;
  }
}

bool panel_send_hello(int fd, const char* title, int mailbox_fd) {
  // At most 64 bytes of title are sent, which together with the header just fill the buffer below.
  // For "Facemon" the whole hello is 16 + 7 = 23 bytes.
  size_t title_len = strnlen(title, 64);
  uint8_t hello[frame_header_bytes + 64];
  encode_frame_header(frame_header{frame_magic, msg_hello, protocol_version, static_cast<uint32_t>(title_len)},
                      hello);
  memcpy(hello + frame_header_bytes, title, title_len);
  size_t total = frame_header_bytes + title_len;

  iovec iov{hello, total};
  // Control data must be aligned for a cmsghdr, which a plain char array does not promise. The
  // space is for exactly one descriptor, and setting msg_controllen is what makes CMSG_FIRSTHDR
  // return a header.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  // The kernel gives the receiver a descriptor of its own for the same file, so the caller keeps
  // mailbox_fd and may send it to further links.
  memcpy(CMSG_DATA(c), &mailbox_fd, sizeof(int));
  ssize_t r;
  do {
    r = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  // A fresh connection has room for a few dozen bytes; one that has not is
  // not worth waiting for.
  return r == static_cast<ssize_t>(total);
}

int panel_server_accept(panel_server* s) {
  int error = 0;
  int fd = panel_accept_peer(s->listen_fd, &error);
  if (fd < 0) return -1;
  // The hello must be the first thing on the connection. If it does not go out whole, the
  // descriptor is closed here, and the caller gets the same -1 as when nothing is pending.
  if (!panel_send_hello(fd, s->title, s->mailbox_fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Replaces fd without closing an old one, so a connection in use needs panel_connection_close
// first. The payload buffer is emptied but keeps its capacity.
void panel_connection_init(panel_connection* conn, int fd) {
  conn->fd = fd;
  conn->header_have = 0;
  conn->current = frame_header{};
  conn->payload.clear();
  conn->payload_have = 0;
  conn->reply_left = 0;
  conn->may_grow = true;
}

namespace {

// Reads up to n bytes without blocking. >0 bytes read; 0 nothing available
// now; -1 end of file or error.
ssize_t read_some(int fd, uint8_t* p, size_t n) {
  for (;;) {
    ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r > 0) return r;
    // End of file is folded into -1 because 0 already means that nothing is available yet.
    if (r == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// The same as a peek of one byte: the payload buffer grows only for bytes
// that have come.
ssize_t read_some_peek(int fd, uint8_t* p) {
  for (;;) {
    ssize_t r = recv(fd, p, 1, MSG_DONTWAIT | MSG_PEEK);
    if (r > 0) return r;
    if (r == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

// Progress lives in header_have and payload_have, so a call that returned need_more is resumed
// where it stopped. On closed the descriptor is still open, and the caller has to call
// panel_connection_close.
read_status panel_connection_read(panel_connection* conn, panel_request* out) {
  if (conn->fd < 0) return read_status::closed;
  while (conn->header_have < frame_header_bytes) {
    // Asks only for what the header still lacks: after 10 bytes, at most 6 more. Payload bytes
    // therefore stay in the socket.
    ssize_t r = read_some(conn->fd, conn->header + conn->header_have, frame_header_bytes - conn->header_have);
    if (r < 0) return read_status::closed;
    if (r == 0) return read_status::need_more;
    conn->header_have += static_cast<size_t>(r);
    if (conn->header_have == frame_header_bytes) {
      conn->current = decode_frame_header(conn->header);
      // Checked once, when the last header byte arrives and before any payload is read. A caller
      // that gets closed must not read again, since a full header skips this test.
      if (!frame_header_ok(conn->current) ||
          conn->current.size > payload_limit(conn->current.message, conn->current.param)) {
        return read_status::closed;
      }
      conn->payload_have = 0;
    }
  }
  const size_t size = conn->current.size;
  while (conn->payload_have < size) {
    // Room only for bytes that are here: an announced size costs nothing
    // until its payload comes.
    if (conn->payload.size() <= conn->payload_have) {
      // Reached only when the buffer is full, so a frame that fits in the buffer kept from earlier
      // frames goes on even with may_grow false.
      if (!conn->may_grow) return read_status::need_more;
      uint8_t probe;
      ssize_t r = read_some_peek(conn->fd, &probe);
      if (r < 0) return read_status::closed;
      if (r == 0) return read_status::need_more;
      // An image of 307204 bytes grows the buffer to 65536, 131072, 262144 and then 307204; a
      // payload of 100 bytes gets 100 at once. The new size is always above payload_have, so bytes
      // already read are kept.
      conn->payload.resize(std::min(size, std::max(payload_first_chunk, conn->payload_have * 2)));
    }
    // The buffer may be larger than this frame because of an earlier one; bounding it by size
    // keeps the read out of the next frame.
    const size_t room = std::min(size, conn->payload.size()) - conn->payload_have;
    ssize_t r = read_some(conn->fd, conn->payload.data() + conn->payload_have, room);
    if (r < 0) return read_status::closed;
    if (r == 0) return read_status::need_more;
    conn->payload_have += static_cast<size_t>(r);
  }
  out->message = conn->current.message;
  out->param = conn->current.param;
  out->size = conn->current.size;
  // Points into the connection's own buffer, so closing the connection ends its validity as well.
  // With size 0 there is nothing to read behind it.
  out->payload = conn->payload.data();
  out->source = 0;
  conn->header_have = 0;  // the next call starts the next frame
  return read_status::request;
}

// Sends from a local buffer and ignores reply_left, so it must not be used while a started reply
// is pending, or the bytes of the two would mix on the stream.
bool panel_connection_reply(panel_connection* conn, int32_t result) {
  if (conn->fd < 0) return false;
  uint8_t reply[reply_bytes];
  encode_reply(result, reply);
  return send_all(conn->fd, reply, sizeof reply) == 1;
}

reply_status panel_connection_flush_reply(panel_connection* conn) {
  if (conn->fd < 0) return reply_status::gone;
  while (conn->reply_left > 0) {
    // Resumes at the first unsent byte: with 3 of 8 left, it starts at offset 5.
    const uint8_t* from = conn->reply + (reply_bytes - conn->reply_left);
    ssize_t r = send(conn->fd, from, conn->reply_left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      conn->reply_left -= static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return reply_status::pending;
    return reply_status::gone;
  }
  return reply_status::sent;
}

// Overwrites the reply buffer, so an earlier reply must have been flushed to sent before the next
// one starts.
reply_status panel_connection_start_reply(panel_connection* conn, int32_t result) {
  if (conn->fd < 0) return reply_status::gone;
  encode_reply(result, conn->reply);
  conn->reply_left = reply_bytes;
  return panel_connection_flush_reply(conn);
}

// A false answer also covers end of file and errors; it does not say that the peer is still there.
bool panel_connection_has_more(const panel_connection* conn) {
  if (conn->fd < 0) return false;
  uint8_t byte;
  ssize_t r;
  do {
    r = recv(conn->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

void panel_connection_close(panel_connection* conn) {
  if (conn->fd >= 0) close(conn->fd);
  conn->fd = -1;
  conn->header_have = 0;
  conn->payload.clear();
  // clear alone would keep the capacity; this asks the vector to give up the memory of a
  // connection that has ended.
  conn->payload.shrink_to_fit();
  conn->payload_have = 0;
  conn->reply_left = 0;
}

// ---- Link side ----

namespace {

constexpr int hello_timeout_seconds = 5;

// Zero seconds removes the limit, so that receives block for as long as it takes.
void set_receive_timeout(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Reads the hello's header with the descriptor that rides on it.
bool receive_hello_header(int fd, uint8_t header[frame_header_bytes], int* passed_fd) {
  *passed_fd = -1;
  iovec iov{header, frame_header_bytes};
  // Has room for more descriptors than the one expected, so that extra ones arrive and can be
  // closed below.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t r;
  do {
    r = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The length without the control header, divided by the size of an int: CMSG_LEN(sizeof(int))
    // gives 1.
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got;
      memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (*passed_fd < 0) {
        *passed_fd = got;
      } else {
        close(got);  // only one is expected
      }
    }
  }
  // MSG_CTRUNC means that control data was cut off, so the hello is refused even if its header
  // came whole.
  bool whole = (msg.msg_flags & MSG_CTRUNC) == 0;
  if (whole && static_cast<size_t>(r) < frame_header_bytes) {
    whole = recv_all(fd, header + r, frame_header_bytes - static_cast<size_t>(r)) == 1;
  }
  // On failure the descriptor is closed here, so the caller owns one only when the result is true.
  if (!whole && *passed_fd >= 0) {
    close(*passed_fd);
    *passed_fd = -1;
  }
  return whole;
}

}  // namespace

bool panel_connect_path(const char* path, const char* title, int* fd_out, touch_mailbox** mailbox_out) {
  *fd_out = -1;
  *mailbox_out = nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t n = strlen(path);
  if (n >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path, n + 1);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The uid is compared before anything is read, so a hello from another user's process is never
  // looked at.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !peer_uid_matches(fd, static_cast<uint32_t>(geteuid()))) {
    close(fd);
    return false;
  }
  set_receive_timeout(fd, hello_timeout_seconds);
  uint8_t header[frame_header_bytes];
  int mailbox_fd = -1;
  bool ok = receive_hello_header(fd, header, &mailbox_fd);
  size_t title_len = strlen(title);
  if (ok) {
    frame_header h = decode_frame_header(header);
    // The size must equal the length of the expected title, and that is at most 64, so the read
    // below fits in got and leaves its last byte zero.
    ok = h.magic == frame_magic && h.message == msg_hello && h.param == protocol_version && h.size == title_len &&
         title_len <= 64;
  }
  if (ok) {
    char got[65] = {};
    ok = recv_all(fd, got, title_len) == 1 && memcmp(got, title, title_len) == 0;
  }
  touch_mailbox* mb = nullptr;
  // The descriptor is needed only for the mapping and is closed whether or not that worked. A null
  // mb then stands for every earlier failure, including a hello without a descriptor.
  if (ok && mailbox_fd >= 0) mb = mailbox_map(mailbox_fd);
  if (mailbox_fd >= 0) close(mailbox_fd);
  if (mb == nullptr) {
    close(fd);
    return false;
  }
  // From here on the link waits for each reply without a limit, however long the panel takes.
  set_receive_timeout(fd, 0);
  *fd_out = fd;
  *mailbox_out = mb;
  return true;
}

bool panel_connect(const char* title, int* fd_out, touch_mailbox** mailbox_out) {
  // Sized like sun_path, so a path that fits here also passes the length check in
  // panel_connect_path.
  char path[sizeof(sockaddr_un{}.sun_path)];
  if (!rendezvous_path(title, path, sizeof path)) {
    *fd_out = -1;
    *mailbox_out = nullptr;
    return false;
  }
  return panel_connect_path(path, title, fd_out, mailbox_out);
}

int panel_exchange(int fd, uint32_t message, uint32_t param, const void* payload, uint32_t size,
                   int32_t* result) {
  // Nothing has been sent in this case. Only the overall maximum is checked; the smaller limit of
  // each kind is applied by the panel, which closes the connection, and that shows here as 0 too.
  if (size > max_payload) return 0;
  // Without a payload the announced size becomes 0 whatever size says; otherwise the panel would
  // wait for bytes that never come.
  if (send_frame(fd, frame_header{frame_magic, message, param, payload != nullptr ? size : 0}, payload) != 1) {
    return 0;
  }
  uint8_t reply[reply_bytes];
  if (recv_all(fd, reply, sizeof reply) != 1) return 0;
  return decode_reply(reply, result) ? 1 : 0;
}

}  // namespace platform
