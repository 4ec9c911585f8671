#pragma once
// The panel transport: what stands in for finding a window by its title and
// sending it synchronous messages.
//
// The panel listens on a Unix-domain stream socket at the rendezvous path of
// its title (platform/rendezvous.h). Each connection works like SendMessage:
// the link writes one request frame and blocks until the panel's one reply.
//
// Wire format, every field little-endian, written byte by byte:
//   request  u32 magic "VNT1" | u32 message | u32 param | u32 size | size bytes
//   reply    u32 magic "VNT1" | i32 result
// message is msg_panel_request (param: 0 poll, 1 beep) or msg_copydata
// (param: copydata_palette or copydata_image; the payload is the caller's
// buffer exactly as passed). A frame with a bad magic, a size above
// max_payload or above the limit of its kind (payload_limit) is a protocol
// error: the receiver closes the connection.
//
// On connect the panel first sends a hello frame {magic, msg_hello,
// protocol_version, title length} followed by its title, with the touch
// mailbox's descriptor attached (SCM_RIGHTS). Both ends check that the peer
// runs under their own uid (SO_PEERCRED).
//
// Panel side, for one thread and one poll() loop (Facemon itself serves
// through platform/panel_service.h, which adds the limits that keep one
// peer from holding the panel up; this is the plain form):
//
//   platform::panel_server server;
//   if (!platform::panel_server_open(&server, platform::panel_title)) ...;
//   // poll() on server.listen_fd (POLLIN) and on every connection's fd:
//   int fd = platform::panel_server_accept(&server);   // when listen_fd is readable
//   platform::panel_connection conn;  platform::panel_connection_init(&conn, fd);
//   // when conn.fd is readable:
//   platform::panel_request req;
//   switch (platform::panel_connection_read(&conn, &req)) {
//     case platform::read_status::need_more: break;           // wait for more bytes
//     case platform::read_status::request:                     // one whole frame
//       platform::panel_connection_reply(&conn, handle(req));  // exactly one reply
//       break;
//     case platform::read_status::closed:                      // EOF, error or bad frame
//       platform::panel_connection_close(&conn); break;
//   }
//   // touches: platform::mailbox_push(server.mailbox, word) for press/release,
//   //          platform::mailbox_set_move(server.mailbox, word) for moves;
//   // a poll request that arrives over the socket answers
//   //          platform::mailbox_take(server.mailbox).
//   platform::panel_server_close(&server);   // at exit: unlinks only our own socket
//
// panel_connection_read never reads past the end of the current frame, so a
// connection yields at most one request per call and the caller decides when
// to serve the next. Connection descriptors are non-blocking and close-on-exec.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mailbox.h"

namespace platform {

// ---- Protocol constants ----

inline constexpr char panel_title[] = "Facemon";
// Where a panel tells the firmware it starts to find it: the path of its own
// socket. A link without it finds the panel by its title.
inline constexpr char panel_socket_env[] = "VANTOR_PANEL_SOCKET";
inline constexpr uint32_t frame_magic = 0x31544E56u;  // "VNT1" in little-endian byte order
inline constexpr uint32_t protocol_version = 1;
inline constexpr uint32_t msg_hello = 0x0001;
inline constexpr uint32_t msg_copydata = 0x004A;       // WM_COPYDATA
inline constexpr uint32_t msg_panel_request = 0x05F4;  // WM_USER + 500
inline constexpr uint32_t panel_request_poll = 0;
inline constexpr uint32_t panel_request_beep = 1;
inline constexpr uint32_t copydata_palette = 1;
inline constexpr uint32_t copydata_image = 256;
inline constexpr uint32_t max_payload = 16u << 20;  // 16 MiB
inline constexpr size_t frame_header_bytes = 16;
inline constexpr size_t reply_bytes = 8;
inline constexpr uint16_t palette_load_selector = 240;
inline constexpr size_t palette_table_bytes = 1024;
// The firmware's transfer buffer, in which images and palettes travel whole.
inline constexpr uint32_t transfer_buffer_bytes = 307200;
// Images of up to a whole transfer buffer of pixels, plus their 4-byte header.
inline constexpr uint32_t image_payload_limit = transfer_buffer_bytes + 4;
// A palette travels in the transfer buffer too, and the firmware sends it
// whole; the panel reads only its first 4 + 1024 bytes.
inline constexpr uint32_t palette_payload_limit = transfer_buffer_bytes;

// ---- Frames ----

struct frame_header {
  uint32_t magic;
  uint32_t message;
  uint32_t param;
  uint32_t size;
};

void put_u16le(uint8_t* p, uint16_t v);
void put_u32le(uint8_t* p, uint32_t v);
uint16_t get_u16le(const uint8_t* p);
uint32_t get_u32le(const uint8_t* p);

void encode_frame_header(const frame_header& h, uint8_t out[frame_header_bytes]);
frame_header decode_frame_header(const uint8_t in[frame_header_bytes]);
// False when the magic is wrong or the size exceeds max_payload.
bool frame_header_ok(const frame_header& h);
// The most a request of this kind may carry: nothing for a poll or a beep,
// a transfer buffer for copy data (an image also its header). A frame that
// announces more is refused before any of its payload is read.
uint32_t payload_limit(uint32_t message, uint32_t param);
void encode_reply(int32_t result, uint8_t out[reply_bytes]);
// False when the magic is wrong.
bool decode_reply(const uint8_t in[reply_bytes], int32_t* result);

// ---- Payload checks (the receiver's, before it reads a payload) ----

// Bytes an image payload needs: 4 + height x (width rounded up to 4), in 64 bits.
uint64_t image_payload_needed(uint16_t width, uint16_t height);
// True when size covers the image its header describes (header included).
bool image_payload_ok(const uint8_t* data, uint32_t size);
// True when size covers the palette payload: 4 bytes, and 4 + 1024 with
// selector 240.
bool palette_payload_ok(const uint8_t* data, uint32_t size);

// ---- Low-level I/O (EINTR and partial transfers handled, no SIGPIPE) ----

// 1 all sent; 0 the peer is gone (EPIPE, ECONNRESET); -1 another error.
// Waits in poll() when a non-blocking descriptor is full.
int send_all(int fd, const void* data, size_t n);
// Header and payload in one call (scatter write).
int send_frame(int fd, const frame_header& h, const void* payload);
// 1 all read; 0 end of file or reset; -1 another error.
int recv_all(int fd, void* data, size_t n);

// Credentials of the peer of a connected Unix socket. False on failure.
bool peer_uid(int fd, uint32_t* uid);
// True when the peer of fd runs under expected_uid.
bool peer_uid_matches(int fd, uint32_t expected_uid);
// True when a connected socket has been closed or reset by its peer: a
// non-blocking peek, no data consumed.
bool peer_gone(int fd);
// True when the peer has closed its end altogether, even with bytes of it
// still unread (nothing sent to it can be read any more), or is gone as
// peer_gone says.
bool peer_hung_up(int fd);

// ---- Panel (server) side ----

struct panel_server {
  int listen_fd = -1;            // non-blocking listening socket, close-on-exec
  int mailbox_fd = -1;           // handed to each link on connect
  touch_mailbox* mailbox = nullptr;
  char path[108] = {};           // where we listen
  bool holds_name = false;       // path is the title's rendezvous name (else our own)
  char title[65] = {};
  uint64_t socket_dev = 0;       // identity of our socket file, to unlink only our own
  uint64_t socket_ino = 0;
};

// Takes the rendezvous name of title in the rendezvous directory: binds
// under a temporary name, listens, then moves it onto the final path,
// replacing a stale socket but never a panel that still answers there: then
// it listens at <title>-<pid>.sock instead (holds_name false), where only
// whoever is told that path finds it. Creates the mailbox.
bool panel_server_open(panel_server* server, const char* title);
// The same in an explicit directory (which must pass private_dir_ok).
// Both first remove the sockets that panels of this title, killed before
// they could, left in the directory (remove_stale_panel_sockets).
bool panel_server_open_in(panel_server* server, const char* dir, const char* title);
// Removes "<title>-<pid>.sock" and ".<title>.<pid>.<n>.tmp" sockets of
// ours in dir whose process has ended; nothing of a process that runs, of
// another user, nor what is not a socket.
void remove_stale_panel_sockets(const char* dir, const char* title);
// Closes the listener and the mailbox; unlinks the path only while it still
// is the socket we bound.
void panel_server_close(panel_server* server);
// Accepts one pending connection: checks the peer's uid and sends the hello
// with the mailbox. The new descriptor (non-blocking, close-on-exec), or -1
// when nothing is pending or the peer was refused.
int panel_server_accept(panel_server* server);
// The same in two steps, for a server that hands each link a mailbox of its
// own. accept_peer: the new descriptor of a peer under our uid, or -1 with
// *error the accept's errno (EAGAIN: nothing pending; 0: peer refused);
// *pid (when asked) the process that connected.
int panel_accept_peer(int listen_fd, int* error, int* pid = nullptr);
// Sends the hello with mailbox_fd attached, without waiting: false when it
// cannot go out whole at once (the caller then drops the connection).
bool panel_send_hello(int fd, const char* title, int mailbox_fd);

enum class read_status { need_more, request, closed };

struct panel_request {
  uint32_t message;
  uint32_t param;
  uint32_t size;
  const uint8_t* payload;  // size bytes, valid until the next read on the connection
  uint64_t source;         // which connection it came on (0 when nobody tells)
};

struct panel_connection {
  int fd = -1;
  uint8_t header[frame_header_bytes] = {};
  size_t header_have = 0;
  frame_header current = {};
  // Grows as payload bytes arrive (never ahead of them), and is kept from
  // frame to frame so that a steady stream of images allocates nothing.
  std::vector<uint8_t> payload;
  size_t payload_have = 0;
  // False: a frame whose payload needs memory that it has not got yet waits
  // (the read answers need_more) until its server lets it have some.
  bool may_grow = true;
  uint8_t reply[reply_bytes] = {};
  size_t reply_left = 0;  // bytes of the last reply not yet sent
};

// The first payload chunk; later ones double up to the frame's size.
inline constexpr size_t payload_first_chunk = 64u << 10;

void panel_connection_init(panel_connection* conn, int fd);
// Reads what is available, never past the current frame. A frame whose
// size exceeds the limit of its kind is closed.
read_status panel_connection_read(panel_connection* conn, panel_request* out);
// The one reply to the request just read, waiting for room if need be.
// False when the link is gone.
bool panel_connection_reply(panel_connection* conn, int32_t result);

enum class reply_status { sent, pending, gone };
// The reply without waiting: what does not fit now stays in the connection
// (pending) until panel_connection_flush_reply sends it.
reply_status panel_connection_start_reply(panel_connection* conn, int32_t result);
reply_status panel_connection_flush_reply(panel_connection* conn);
// True when bytes of the request after the one just read have arrived: the
// peer did not wait for its reply.
bool panel_connection_has_more(const panel_connection* conn);
void panel_connection_close(panel_connection* conn);

// ---- Link (client) side ----

// Connects to the panel named title at the rendezvous path, checks its uid,
// reads the hello (title must match exactly) and maps the mailbox. On
// success *fd_out is a blocking, close-on-exec socket.
bool panel_connect(const char* title, int* fd_out, touch_mailbox** mailbox_out);
// The same at an explicit socket path.
bool panel_connect_path(const char* path, const char* title, int* fd_out, touch_mailbox** mailbox_out);
// One request and its reply. 1 with *result; 0 when the panel is gone or
// answered a malformed reply.
int panel_exchange(int fd, uint32_t message, uint32_t param, const void* payload, uint32_t size,
                   int32_t* result);

}  // namespace platform
