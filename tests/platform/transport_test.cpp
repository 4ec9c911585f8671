/*
 * Exercises the socket protocol between a client and a panel, from the bytes of a frame up to
 * whole servers. The lower tests use a connected socket pair and feed the panel's reader exact
 * byte sequences; the upper ones start a fake_panel and go through panel_connect_path, which
 * yields a socket and a mapped mailbox that the caller must release. The raw send and receive
 * calls return 1 when everything was moved and 0 when the peer has closed. Server tests share a
 * rendezvous directory between panels to see who gets which socket name and which leftover files
 * are removed.
 */
#include "platform/transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rendezvous.h"
#include "support/fake_panel.h"

namespace {

uint32_t me() { return static_cast<uint32_t>(geteuid()); }

// size is what the header claims and payload_bytes_sent what really follows, so the two can be
// made to disagree. With 100 and 50 the result is 66 bytes: a 16-byte header that promises 100 and
// half of that payload.
std::vector<uint8_t> frame(uint32_t magic, uint32_t message, uint32_t param, uint32_t size,
                           size_t payload_bytes_sent) {
  std::vector<uint8_t> out(platform::frame_header_bytes + payload_bytes_sent, 0x5A);
  platform::encode_frame_header(platform::frame_header{magic, message, param, size}, out.data());
  return out;
}

// n must not exceed v.size().
std::vector<uint8_t> prefix(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// Two connected stream sockets, with -1 standing for a closed end. A test that closes an end early
// must set it to -1, or the destructor would close that number a second time, by then perhaps
// another file's.
struct socket_pair {
  int client = -1, panel = -1;
  socket_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      client = fds[0];
      panel = fds[1];
    }
  }
  ~socket_pair() {
    if (client >= 0) close(client);
    if (panel >= 0) close(panel);
  }
};

TEST(Frames, LittleEndianOnTheWire) {
  uint8_t h[16];
  platform::encode_frame_header(platform::frame_header{platform::frame_magic, 0x05F4, 1, 0x01020304}, h);
  const uint8_t expected[16] = {'V', 'N', 'T', '1', 0xF4, 0x05, 0, 0, 1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(0, memcmp(h, expected, 16));
  platform::frame_header back = platform::decode_frame_header(h);
  EXPECT_EQ(back.message, 0x05F4u);
  EXPECT_EQ(back.size, 0x01020304u);

  uint8_t r[8];
  platform::encode_reply(-7, r);
  int32_t result = 0;
  ASSERT_TRUE(platform::decode_reply(r, &result));
  EXPECT_EQ(result, -7);
  // One flipped bit in the first byte is enough for the reply to be refused.
  r[0] ^= 1;
  EXPECT_FALSE(platform::decode_reply(r, &result));
}

TEST(Frames, PayloadSizesInSixtyFourBits) {
  EXPECT_EQ(platform::image_payload_needed(320, 240), 4u + 76800u);
  // Rows are padded to a multiple of 4 bytes: 321 becomes 324, and 65535 becomes 65536. The 4
  // added to each total are the bytes in front of the pixels.
  EXPECT_EQ(platform::image_payload_needed(321, 1), 4u + 324u);
  EXPECT_EQ(platform::image_payload_needed(65535, 65535), 4ull + 65536ull * 65535ull);
  EXPECT_EQ(platform::image_payload_needed(0, 0), 4u);
  // All bits set gives 65535 for both width and height, whichever way the bytes are ordered. That
  // needs 65536 * 65535 + 4 = 0xFFFF0004 bytes.
  uint8_t hdr[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(platform::image_payload_ok(hdr, 0xFFFF0000u));  // needs 0xFFFF0004
  EXPECT_TRUE(platform::image_payload_ok(hdr, 0xFFFF0004u));
  EXPECT_FALSE(platform::image_payload_ok(nullptr, 100));
  EXPECT_FALSE(platform::palette_payload_ok(nullptr, 2000));
}

TEST(PeerCheck, UidComparedWithTheConnectedPeer) {
  // This process made both ends, so the peer's uid is its own.
  socket_pair sp;
  ASSERT_GE(sp.client, 0);
  uint32_t uid = 0;
  ASSERT_TRUE(platform::peer_uid(sp.panel, &uid));
  EXPECT_EQ(uid, me());
  EXPECT_TRUE(platform::peer_uid_matches(sp.panel, me()));
  EXPECT_FALSE(platform::peer_uid_matches(sp.panel, me() + 1));  // a peer of another user
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(platform::peer_uid_matches(p[0], me()));  // not a socket
  close(p[0]);
  close(p[1]);
}

TEST(PeerCheck, GoneOnlyAfterThePeerCloses) {
  socket_pair sp;
  ASSERT_GE(sp.client, 0);
  EXPECT_FALSE(platform::peer_gone(sp.client));
  ASSERT_EQ(platform::send_all(sp.panel, "x", 1), 1);
  EXPECT_FALSE(platform::peer_gone(sp.client));  // data waiting is not an end
  char c;
  // Takes the waiting byte out first, so that after the close the end of the stream is the next
  // thing the client finds.
  ASSERT_EQ(platform::recv_all(sp.client, &c, 1), 1);
  close(sp.panel);
  sp.panel = -1;
  EXPECT_TRUE(platform::peer_gone(sp.client));
}

TEST(RawIo, LargeTransfersSurvivePartialWritesAndAClosedPeerRaisesNoSignal) {
  socket_pair sp;
  ASSERT_GE(sp.client, 0);
  // Small buffers make the kernel accept the megabyte in pieces, so send_all and recv_all have to
  // carry on after partial transfers.
  int small = 4096;
  setsockopt(sp.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sp.panel, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<uint8_t> out(1 << 20);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> in(out.size());
  // The reader needs its own thread: the data is far larger than the socket buffers, and a sender
  // with nobody reading would block for good.
  std::thread reader([&] { EXPECT_EQ(platform::recv_all(sp.panel, in.data(), in.size()), 1); });
  EXPECT_EQ(platform::send_frame(sp.client, platform::frame_header{platform::frame_magic, 1, 2, 0}, nullptr), 1);
  EXPECT_EQ(platform::send_all(sp.client, out.data(), out.size() - 16), 1);
  // The 16-byte header and the send before this one already fill the reader's buffer exactly: 16 +
  // 1048560 = 1048576. These last 16 bytes remain in the socket, and the comparison below leaves
  // them out.
  EXPECT_EQ(platform::send_all(sp.client, out.data() + out.size() - 16, 16), 1);
  reader.join();
  EXPECT_EQ(0, memcmp(in.data() + 16, out.data(), out.size() - 16));

  close(sp.panel);
  sp.panel = -1;
  EXPECT_EQ(platform::send_all(sp.client, out.data(), out.size()), 0);  // EPIPE, no SIGPIPE
  EXPECT_EQ(platform::recv_all(sp.client, in.data(), 8), 0);
}

// The panel side reading what a peer sent; the peer may close its end.
TEST(PanelRead, MalformedFramesCloseTheConnection) {
  using platform::read_status;
  // peer_closes decides what an incomplete frame means: need_more while the peer may still send,
  // closed once it cannot. The five 'V' bytes do not match the magic, yet the answer is need_more,
  // because a header is judged only when its 16 bytes are there.
  const uint32_t magic = platform::frame_magic;
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool peer_closes;
    read_status expected;
  } cases[] = {
      {"good poll", frame(magic, platform::msg_panel_request, 0, 0, 0), false, read_status::request},
      {"good copy data", frame(magic, platform::msg_copydata, 256, 40, 40), false, read_status::request},
      {"copy data of size 0", frame(magic, platform::msg_copydata, 1, 0, 0), false, read_status::request},
      {"bad magic", frame(0x31544E57u, platform::msg_panel_request, 0, 0, 0), false, read_status::closed},
      {"oversize", frame(magic, platform::msg_copydata, 256, platform::max_payload + 1, 64), false,
       read_status::closed},
      {"size near 4 GiB", frame(magic, platform::msg_copydata, 256, 0xFFFFFFFFu, 0), false, read_status::closed},
      {"truncated header", prefix(frame(magic, 0x05F4, 0, 0, 0), 10), true, read_status::closed},
      {"truncated payload", frame(magic, platform::msg_copydata, 256, 100, 50), true, read_status::closed},
      {"largest payload, truncated", frame(magic, platform::msg_copydata, 256, platform::max_payload, 10), true,
       read_status::closed},
      {"zero-length stream", {}, true, read_status::closed},
      {"partial header, peer still there", std::vector<uint8_t>(5, 'V'), false, read_status::need_more},
      {"partial payload, peer still there", frame(magic, platform::msg_copydata, 256, 100, 99), false,
       read_status::need_more},
  };
  for (const auto& c : cases) {
    socket_pair sp;
    ASSERT_GE(sp.client, 0);
    if (!c.bytes.empty()) {
      ASSERT_EQ(platform::send_all(sp.client, c.bytes.data(), c.bytes.size()), 1);
    }
    // Ends the client's stream but keeps its socket open. The bytes sent before it can still be
    // read, and the end of the stream follows them.
    if (c.peer_closes) shutdown(sp.client, SHUT_WR);
    platform::panel_connection conn;
    platform::panel_connection_init(&conn, sp.panel);
    platform::panel_request req{};
    EXPECT_EQ(platform::panel_connection_read(&conn, &req), c.expected) << c.name;
    // Bytes 12 to 15 hold the size field. The length test comes first because some cases have
    // fewer than 16 bytes to look at.
    if (c.expected == read_status::closed) {
      // Refused before anything was allocated for an impossible size.
      if (c.bytes.size() >= 16 && platform::get_u32le(c.bytes.data() + 12) > platform::max_payload) {
        EXPECT_EQ(conn.payload.capacity(), 0u) << c.name;
      }
    }
  }
}

TEST(PanelRead, NeverReadsPastTheCurrentFrame) {
  socket_pair sp;
  ASSERT_GE(sp.client, 0);
  std::vector<uint8_t> first = frame(platform::frame_magic, platform::msg_copydata, 256, 8, 8);
  for (int i = 0; i < 8; ++i) first[16 + i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> second = frame(platform::frame_magic, platform::msg_panel_request, 1, 0, 0);
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_EQ(platform::send_all(sp.client, both.data(), both.size()), 1);

  platform::panel_connection conn;
  platform::panel_connection_init(&conn, sp.panel);
  platform::panel_request req{};
  ASSERT_EQ(platform::panel_connection_read(&conn, &req), platform::read_status::request);
  EXPECT_EQ(req.param, 256u);
  ASSERT_EQ(req.size, 8u);
  EXPECT_EQ(req.payload[7], 7);
  // The second frame is still in the socket, untouched.
  uint8_t peek[16];
  // The first read must have taken exactly 24 bytes, 16 of header and 8 of payload. Peeking leaves
  // the second frame in place for the next read, and MSG_DONTWAIT turns an empty socket into a
  // failure instead of a hang.
  EXPECT_EQ(recv(sp.panel, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT), 16);
  ASSERT_EQ(platform::panel_connection_read(&conn, &req), platform::read_status::request);
  EXPECT_EQ(req.message, platform::msg_panel_request);
  EXPECT_EQ(req.param, 1u);
  EXPECT_EQ(platform::panel_connection_read(&conn, &req), platform::read_status::need_more);
}

TEST(PanelRead, FrameArrivingByteByByteIsAssembled) {
  socket_pair sp;
  ASSERT_GE(sp.client, 0);
  std::vector<uint8_t> f = frame(platform::frame_magic, platform::msg_copydata, 1, 5, 5);
  platform::panel_connection conn;
  platform::panel_connection_init(&conn, sp.panel);
  platform::panel_request req{};
  // The frame has 21 bytes, so 20 reads report need_more, including the one at i = 15 where the
  // header is complete but the payload is not. Progress is kept in conn, which therefore has to be
  // the same object for each read.
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    ASSERT_EQ(platform::send_all(sp.client, &f[i], 1), 1);
    ASSERT_EQ(platform::panel_connection_read(&conn, &req), platform::read_status::need_more) << i;
  }
  ASSERT_EQ(platform::send_all(sp.client, &f.back(), 1), 1);
  EXPECT_EQ(platform::panel_connection_read(&conn, &req), platform::read_status::request);
  EXPECT_EQ(req.size, 5u);
}

// Through real sockets: a bad client is cut off, the others go on being served.
TEST(PanelServer, MalformedClientsAreClosedOthersStillServed) {
  fake_panel panel;
  ASSERT_TRUE(panel.running());
  int good = -1;
  platform::touch_mailbox* mailbox = nullptr;
  // This connection stays open through the whole loop, so each bad client is handled while a good
  // one is being served.
  ASSERT_TRUE(platform::panel_connect_path(panel.socket_path().c_str(), platform::panel_title, &good, &mailbox));

  const uint32_t magic = platform::frame_magic;
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"bad magic", frame(0xDEADBEEFu, platform::msg_panel_request, 1, 0, 0)},
      {"oversize", frame(magic, platform::msg_copydata, 256, platform::max_payload + 1, 32)},
      {"truncated", frame(magic, platform::msg_copydata, 256, 1000, 10)},
      {"zero-length", {}},
  };
  int beeps = 0;
  for (const auto& c : bad) {
    int fd = -1;
    platform::touch_mailbox* mb = nullptr;
    ASSERT_TRUE(platform::panel_connect_path(panel.socket_path().c_str(), platform::panel_title, &fd, &mb))
        << c.name;
    if (!c.bytes.empty()) {
      ASSERT_EQ(platform::send_all(fd, c.bytes.data(), c.bytes.size()), 1);
    }
    // Without this the truncated frame would leave the panel waiting for the other 990 bytes, and
    // the zero-length client would never show an end.
    shutdown(fd, SHUT_WR);
    uint8_t reply[8];
    EXPECT_EQ(platform::recv_all(fd, reply, sizeof reply), 0) << c.name << ": no reply, connection closed";
    close(fd);
    platform::mailbox_unmap(mb);

    int32_t result = -1;
    // A beep after each bad client shows that the panel still answers. The count must rise by
    // exactly one, so nothing the bad client sent was taken for a beep.
    ASSERT_EQ(platform::panel_exchange(good, platform::msg_panel_request, platform::panel_request_beep, nullptr, 0,
                                       &result),
              1)
        << c.name;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(panel.beeps(), ++beeps);
  }
  // A poll over the socket takes from the same mailbox.
  panel.feed(0x80000042u);
  int32_t word = 0;
  ASSERT_EQ(platform::panel_exchange(good, platform::msg_panel_request, platform::panel_request_poll, nullptr, 0,
                                     &word),
            1);
  // The reply carries a signed number. With the top bit set the word arrives as a negative value,
  // and the cast restores it.
  EXPECT_EQ(static_cast<uint32_t>(word), 0x80000042u);
  close(good);
  platform::mailbox_unmap(mailbox);
}

// Beeps through a fresh connection to path: whoever answers there counts it.
bool beep_at(const std::string& path) {
  int fd = -1;
  platform::touch_mailbox* mb = nullptr;
  if (!platform::panel_connect_path(path.c_str(), "Facemon", &fd, &mb)) return false;
  int32_t r = -1;
  // Success means that a reply came back; its value is not looked at.
  const bool ok = platform::panel_exchange(fd, platform::msg_panel_request, 1, nullptr, 0, &r) == 1;
  close(fd);
  platform::mailbox_unmap(mb);
  return ok;
}

TEST(PanelServer, SecondPanelKeepsToANameOfItsOwnWhileTheFirstAnswers) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  char name[108];
  ASSERT_TRUE(platform::rendezvous_path_in(dir.path().c_str(), "Facemon", name, sizeof name));
  {
    // Started first, so it gets the plain name. The scopes end the newer panel before the older
    // one, which lets the checks in between see what the newer removed.
    fake_panel older("Facemon", dir.path());
    ASSERT_TRUE(older.running());
    EXPECT_EQ(older.socket_path(), name);
    std::string own;
    {
      fake_panel newer("Facemon", dir.path());
      ASSERT_TRUE(newer.running());
      own = newer.socket_path();
      // Both panels live in this process, so the pid in the newer one's name is our own. A client
      // that knows just the title keeps reaching the older panel.
      EXPECT_EQ(own, dir.path() + "/Facemon-" + std::to_string(getpid()) + ".sock");
      // The name still leads to the older panel, the own path to the newer.
      ASSERT_TRUE(beep_at(name));
      ASSERT_TRUE(beep_at(own));
      EXPECT_EQ(older.beeps(), 1);
      EXPECT_EQ(newer.beeps(), 1);
    }
    // The newer one removed its own socket at its end, and only that.
    struct stat st;
    EXPECT_NE(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(lstat(name, &st), 0);
    ASSERT_TRUE(beep_at(name));
  }
  // No temporary names are left behind.
  EXPECT_EQ(rmdir(dir.path().c_str()), 0);
  mkdir(dir.path().c_str(), 0700);
}

TEST(PanelServer, StaleSocketFileIsReplaced) {
  const struct {
    const char* what;
    bool socket;
  } leftovers[] = {{"a plain file", false}, {"the socket of a panel that has ended", true}};
  for (const auto& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    scoped_rendezvous_dir dir;
    ASSERT_TRUE(dir.ok());
    char path[108];
    ASSERT_TRUE(platform::rendezvous_path_in(dir.path().c_str(), "Facemon", path, sizeof path));
    if (leftover.socket) {
      const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_EQ(listen(s, 4), 0);
      // Closing a bound socket does not remove its file. A connect to it is refused, which is how
      // it differs from the socket of a running panel.
      close(s);  // the file stays, nobody listens
    } else {
      FILE* f = fopen(path, "w");
      ASSERT_NE(f, nullptr);
      fclose(f);
    }
    fake_panel panel("Facemon", dir.path());
    ASSERT_TRUE(panel.running());
    // Getting the plain name shows that the leftover was replaced; a panel that had avoided it
    // would have a path with its pid.
    EXPECT_EQ(panel.socket_path(), path);
    int fd = -1;
    platform::touch_mailbox* mb = nullptr;
    EXPECT_TRUE(platform::panel_connect_path(path, "Facemon", &fd, &mb));
    if (fd >= 0) close(fd);
    platform::mailbox_unmap(mb);
  }
}

// A panel killed before it could remove its sockets leaves them; the next
// panel removes those of panels that have ended, and nothing else.
TEST(PanelServer, SocketsOfKilledPanelsAreRemovedAtStart) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  // Provides a pid that has just been freed. The child leaves through _exit so that it runs none
  // of the test program's exit handlers, and it must be reaped, since a zombie still holds its
  // pid.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  // The parent process stands for a panel that is still running.
  const std::string live = std::to_string(getppid());
  auto leave_socket = [&](const std::string& name) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", dir.path().c_str(), name.c_str());
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << name;
    close(s);  // the file stays, as a SIGKILL leaves it
  };
  // Two name forms are to be removed when their pid is dead: the panel's own socket and its
  // temporary name. The others each miss one condition: a live pid, another title, extra
  // characters after the suffix or after the number, or a plain file.
  const struct {
    std::string name;
    bool socket;
    bool gone;
  } leftovers[] = {
      {"Facemon-" + dead + ".sock", true, true},
      {".Facemon." + dead + ".3.tmp", true, true},
      {"Facemon-" + live + ".sock", true, false},  // a panel that runs
      {"Other-" + dead + ".sock", true, false},    // another title's
      {"Facemon-" + dead + ".sockx", true, false},
      {"Facemon-" + dead + "x.sock", true, false},
      {"Facemon-" + dead + ".sock.file", false, false},
  };
  for (const auto& l : leftovers) {
    if (l.socket) {
      leave_socket(l.name);
    } else {
      FILE* f = fopen((dir.path() + "/" + l.name).c_str(), "w");
      ASSERT_NE(f, nullptr);
      fclose(f);
    }
  }
  // A plain file under a leftover's name stays too.
  const std::string plain = dir.path() + "/Facemon-" + std::to_string(child + 0) + "0.sock";
  FILE* f = fopen(plain.c_str(), "w");
  fclose(f);
  {
    fake_panel panel("Facemon", dir.path());
    ASSERT_TRUE(panel.running());
    struct stat st;
    // Checked while the panel still runs, so the removal is known to happen at its start and not
    // at its end.
    for (const auto& l : leftovers)
      EXPECT_EQ(lstat((dir.path() + "/" + l.name).c_str(), &st) != 0, l.gone) << l.name;
    EXPECT_EQ(lstat(plain.c_str(), &st), 0);
  }
  // For names the panel has already removed, unlink simply fails.
  for (const auto& l : leftovers) unlink((dir.path() + "/" + l.name).c_str());
  unlink(plain.c_str());
}

TEST(PanelServer, RefusesADirectoryOthersCanEnter) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  chmod(dir.path().c_str(), 0755);
  platform::panel_server server;
  EXPECT_FALSE(platform::panel_server_open_in(&server, dir.path().c_str(), "Facemon"));
  // The directory is acceptable again, so the next refusal can come only from the title, which
  // would lead out of the directory.
  chmod(dir.path().c_str(), 0700);
  EXPECT_FALSE(platform::panel_server_open_in(&server, dir.path().c_str(), "../Facemon"));
}

TEST(PanelConnect, WrongTitleInHelloIsRefused) {
  // The client is given this panel's real socket path, so it does connect; the title the panel
  // announces is what does not match.
  fake_panel panel("Othermon");
  ASSERT_TRUE(panel.running());
  int fd = -1;
  platform::touch_mailbox* mb = nullptr;
  EXPECT_FALSE(platform::panel_connect_path(panel.socket_path().c_str(), "Facemon", &fd, &mb));
  // A refused connection hands nothing to the caller: both outputs still have their initial
  // values, and there is nothing to close or unmap.
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(mb, nullptr);
}

TEST(PanelConnect, NothingListeningFailsAtOnce) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  int fd = -1;
  platform::touch_mailbox* mb = nullptr;
  // Looks the socket up by title, so it depends on dir having pointed the rendezvous directory at
  // an empty place. A panel running elsewhere on the machine is not found.
  EXPECT_FALSE(platform::panel_connect("Facemon", &fd, &mb));
}

}  // namespace
