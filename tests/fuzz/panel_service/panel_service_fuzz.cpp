// libFuzzer target for the panel's link service: the real service and the
// real frame answer several clients on real Unix sockets in a private
// folder, driven by a script of operations read from the input. Clients
// connect (some as the panel's own firmware), send crafted and raw frames,
// interleave them, shut down halfway, close, reconnect and write into their
// mailboxes; the user clicks; the panel's loop turns, and some operations
// happen between its poll() and its dispatch, as they do when clients run
// beside it.
//
// Besides the sanitizers, it checks what a client may rely on:
//  - every greeting and every answer is well formed;
//  - the firmware is always greeted;
//  - a newcomer is greeted at once: with every place taken, the client idle
//    longest makes room, and only when every other client has a reply on
//    its way is it turned away (and counted so);
//  - the service never holds more connections than its places.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "panel/main_frame.h"
#include "panel/panel_art.h"
#include "platform/mailbox.h"
#include "platform/panel_service.h"
#include "platform/transport.h"
#include "support/headless_window.h"

// The frame draws the panel picture only through its window, which shows
// nothing here: the artwork itself stays out.
const unsigned char panel_picture_rgb[panel_picture_bytes + 1] = {};
const panel_point panel_outline[panel_outline_points] = {};

namespace {

constexpr size_t client_slots = 6;
constexpr size_t hello_bytes = platform::frame_header_bytes + sizeof platform::panel_title - 1;

platform::panel_service_limits fuzz_limits() {
    platform::panel_service_limits limits;
    limits.max_connections = 4;
    limits.max_payload_peers = 2;
    // No deadline may pass within a run: what happens must not depend on
    // how fast the machine is.
    limits.unfinished_ms = 1 << 30;
    limits.reply_stall_ms = 1 << 30;
    return limits;
}

void fail(const char* what) {
    std::fprintf(stderr, "panel service fuzz: %s\n", what);
    std::fflush(stderr);
    abort();
}

struct script {
    const uint8_t* at;
    size_t left;
    bool empty() const { return left == 0; }
    uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
};

struct fuzz_client {
    int fd = -1;
    bool firmware = false;
    bool ended = false;  // the panel closed its end
    platform::touch_mailbox* mailbox = nullptr;
    std::vector<uint8_t> in;  // everything the panel sent
    bool greeted() const { return in.size() >= hello_bytes && mailbox != nullptr; }
    size_t replies() const { return greeted() ? (in.size() - hello_bytes) / platform::reply_bytes : 0; }
};

char work_dir[] = "/tmp/panel_service_fuzz_XXXXXX";
// PANEL_SERVICE_FUZZ_TRACE=1 prints each operation, to read a finding.
bool trace = false;

void remove_work_dir() { rmdir(work_dir); }

struct run {
    headless_window window;
    CMainFrame frame;
    main_frame_handler handler{&frame};
    platform::panel_service service;
    fuzz_client clients[client_slots];
    fuzz_client good;
    bool good_active = false;
    // Connections in the order they were made, whether each is the
    // firmware's: the panel accepts them in that order.
    std::deque<bool> firmware_order;
    // Refusals and room made counted when the good client connected.
    uint64_t refused_before = 0;
    uint64_t made_room_before = 0;

    run() {
        frame.attach(&window, nullptr);
        frame.keep_image_rows(false);
        service.set_firmware_check([this](int pid) {
            if (firmware_order.empty()) fail("a connection was accepted that nobody made");
            const bool firmware = firmware_order.front();
            firmware_order.pop_front();
            return firmware && pid == getpid();
        });
        if (!service.open_in(work_dir, platform::panel_title, fuzz_limits())) fail("the service does not open");
        frame.attach(&window, service.mailbox());
    }
    ~run() {
        for (fuzz_client& c : clients) drop(&c);
        drop(&good);
        service.close();
    }

    size_t open_others() const {
        size_t n = 0;
        for (const fuzz_client& c : clients) n += c.fd >= 0 && !c.firmware;
        return n;
    }

    static void drop(fuzz_client* c) {
        if (c->fd >= 0) close(c->fd);
        if (c->mailbox) platform::mailbox_unmap(c->mailbox);
        *c = fuzz_client{};
    }

    bool connect_client(fuzz_client* c, bool firmware) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) fail("no socket");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", service.path());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);  // the backlog is full
            return false;
        }
        c->fd = fd;
        c->firmware = firmware;
        firmware_order.push_back(firmware);
        return true;
    }

    // Reads what the panel has sent and checks it.
    static void receive(fuzz_client* c) {
        while (c->fd >= 0 && !c->ended) {
            uint8_t buf[4096];
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t r = recvmsg(c->fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (r <= 0) {
                c->ended = true;
                return;
            }
            for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h != nullptr; h = CMSG_NXTHDR(&msg, h)) {
                if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
                const size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int got;
                    std::memcpy(&got, CMSG_DATA(h) + i * sizeof(int), sizeof got);
                    if (c->mailbox != nullptr || !c->in.empty()) fail("a descriptor came after the greeting");
                    c->mailbox = platform::mailbox_map(got);
                    if (c->mailbox == nullptr) fail("the greeting's mailbox does not map");
                    close(got);
                }
            }
            c->in.insert(c->in.end(), buf, buf + r);
        }
    }

    static void check_received(const fuzz_client& c) {
        if (c.in.size() >= platform::frame_header_bytes) {
            const platform::frame_header h = platform::decode_frame_header(c.in.data());
            if (h.magic != platform::frame_magic || h.message != platform::msg_hello ||
                h.param != platform::protocol_version || h.size != sizeof platform::panel_title - 1)
                fail("a malformed greeting");
            if (c.mailbox == nullptr) fail("a greeting without its mailbox");
        }
        if (c.in.size() >= hello_bytes &&
            std::memcmp(c.in.data() + platform::frame_header_bytes, platform::panel_title, hello_bytes - 16) != 0)
            fail("a greeting with another title");
        for (size_t i = 0; i < c.replies(); ++i) {
            int32_t result = 0;
            if (!platform::decode_reply(c.in.data() + hello_bytes + i * platform::reply_bytes, &result))
                fail("a malformed answer");
        }
    }

    void receive_all() {
        for (fuzz_client& c : clients) {
            receive(&c);
            check_received(c);
        }
        receive(&good);
        check_received(good);
    }

    // One turn of the panel's loop; between its poll() and its dispatch,
    // `meanwhile` runs.
    template <typename F>
    void turn(F&& meanwhile) {
        std::vector<pollfd> fds;
        service.prepare_poll(&fds);
        if (poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR) fail("poll failed");
        meanwhile();
        service.dispatch(fds, &handler);
        frame.attach(&window, service.mailbox());
        if (service.connection_count() > service.places()) fail("more connections than places");
        receive_all();
    }
    void turn() {
        turn([] {});
    }

    void send_frame(fuzz_client* c, script* s) {
        static const uint32_t messages[][2] = {
            {platform::msg_panel_request, platform::panel_request_poll},
            {platform::msg_panel_request, platform::panel_request_beep},
            {platform::msg_panel_request, 7},
            {platform::msg_copydata, platform::copydata_palette},
            {platform::msg_copydata, platform::copydata_image},
            {platform::msg_copydata, 99},
            {0x1234, 0},
        };
        const uint8_t kind = s->byte();
        const auto& m = messages[kind % (sizeof messages / sizeof messages[0])];
        const bool bad_magic = (kind & 0x80) != 0 && (kind & 0x40) != 0;
        uint32_t size = 0;
        switch (s->byte() % 6) {
            case 0: size = 0; break;
            case 1: size = s->byte(); break;
            case 2: size = 4 + 1024; break;
            case 3: size = platform::transfer_buffer_bytes; break;
            case 4: size = platform::payload_limit(m[0], m[1]) + 1; break;
            default: size = s->u32(); break;
        }
        std::vector<uint8_t> frame(platform::frame_header_bytes);
        platform::encode_frame_header({bad_magic ? 0xDEADBEEFu : platform::frame_magic, m[0], m[1], size},
                                      frame.data());
        // The payload that follows: an image or palette header from the
        // script, then a pattern; all of it (up to a little more than a
        // transfer buffer) or only its first 64 KiB.
        const size_t sent =
            std::min<size_t>(size, (s->byte() & 1) ? platform::transfer_buffer_bytes + 8 : 65536);
        const size_t start = frame.size();
        frame.resize(start + sent, static_cast<uint8_t>(kind * 37));
        for (size_t i = 0; i < std::min<size_t>(sent, 4); ++i) frame[start + i] = s->byte();
        write_some(c, frame.data(), frame.size());
    }

    static void write_some(fuzz_client* c, const uint8_t* data, size_t n) {
        while (c->fd >= 0 && n > 0) {
            const ssize_t r = send(c->fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r <= 0) return;  // full, or the panel has closed: the rest is dropped
            data += r;
            n -= static_cast<size_t>(r);
        }
    }

    void tamper(fuzz_client* c, script* s) {
        if (c->mailbox == nullptr) return;
        const uint32_t value = s->u32();
        switch (s->byte() % 5) {
            case 0: c->mailbox->head.store(value | static_cast<uint64_t>(s->u32()) << 32); break;
            case 1: c->mailbox->tail.store(value | static_cast<uint64_t>(s->u32()) << 32); break;
            case 2: c->mailbox->move.store(value); break;
            case 3:
                c->mailbox->ring[s->byte() % platform::mailbox_ring_words].not_before_poll.store(value);
                break;
            default: platform::mailbox_take(c->mailbox); break;
        }
    }

    // One operation that a client or the user does.
    void act(script* s, bool may_turn) {
        const uint8_t op = s->byte();
        fuzz_client* c = &clients[(op >> 4) % client_slots];
        if (trace)
            std::fprintf(stderr, "op %d slot %d%s: open others %zu, connections %zu\n", op % 12,
                         static_cast<int>((op >> 4) % client_slots), may_turn ? "" : " (between poll and dispatch)",
                         open_others(), service.connection_count());
        switch (op % 12) {
            case 0:  // another client connects (its slot's old one leaves)
                drop(c);
                connect_client(c, false);
                break;
            case 1:  // the firmware connects: it is always greeted
                drop(c);
                if (connect_client(c, true) && may_turn) {
                    // The panel takes queued connections in the order they
                    // came, a bounded batch a turn, and cannot tell the
                    // firmware before it has taken it: behind a long queue
                    // (say clients that connected and left while the panel
                    // was busy) it waits for the turns that take those
                    // ahead of it. Nobody connects meanwhile, so it has
                    // been taken when nothing is queued, and it is greeted
                    // in the turn that takes it.
                    const size_t ahead = firmware_order.size() - 1;
                    const size_t turns = 4 + ahead / platform::panel_service::accepts_per_turn;
                    for (size_t i = 0; i < turns && !firmware_order.empty(); ++i) turn();
                    if (!firmware_order.empty()) fail("the firmware was not taken from the queue");
                    if (!c->greeted()) fail("the firmware was not greeted");
                }
                break;
            case 2:
                send_frame(c, s);
                break;
            case 3: {
                uint8_t raw[64];
                const size_t n = s->byte() % sizeof raw;
                for (size_t i = 0; i < n; ++i) raw[i] = s->byte();
                write_some(c, raw, n);
                break;
            }
            case 4:
                if (c->fd >= 0) shutdown(c->fd, SHUT_WR);
                break;
            case 5:
                drop(c);
                break;
            case 6:
                tamper(c, s);
                break;
            case 7:
                if (may_turn)
                    for (int i = s->byte() % 4; i >= 0; --i) turn();
                break;
            case 8:
                if (may_turn) {
                    const int n = 1 + s->byte() % 4;
                    turn([&] {
                        for (int i = 0; i < n && !s->empty(); ++i) act(s, false);
                    });
                }
                break;
            case 9: {
                const panel_point at = {static_cast<int32_t>(s->byte()) + 155, static_cast<int32_t>(s->byte()) + 170};
                frame.OnLButtonDown(at, at);
                frame.OnMouseMove(at, at, true);
                frame.OnLButtonUp(at, at);
                break;
            }
            case 10:
                start_good_client();
                break;
            default:
                if (may_turn) check_good_client();
                break;
        }
    }

    void start_good_client() {
        if (good_active) return;
        if (!connect_client(&good, false)) return;
        good_active = true;
        refused_before = service.counters().refused_full;
        made_room_before = service.counters().made_room;
    }

    // The good client since it connected: greeted within a few turns, or
    // turned away only as a counted refusal, and answered.
    void check_good_client() {
        if (!good_active) return;
        for (int i = 0; i < 8 && !good.greeted() && !good.ended; ++i) turn();
        if (!good.greeted() && service.counters().refused_full == refused_before)
            fail("a client was not greeted and not refused either");
        if (good.greeted()) {
            const uint8_t poll_request[platform::frame_header_bytes] = {
                'V', 'N', 'T', '1', 0xF4, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            write_some(&good, poll_request, sizeof poll_request);
            for (int i = 0; i < 4 && good.replies() == 0; ++i) turn();
            // Unless newcomers since have pushed it out, as the one idle longest.
            const bool pushed_out = good.ended && service.counters().made_room > made_room_before;
            if (good.replies() != 1 && !pushed_out) fail("a greeted client's poll was not answered");
        }
        drop(&good);
        good_active = false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(work_dir)) abort();
    trace = getenv("PANEL_SERVICE_FUZZ_TRACE") != nullptr;
    atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    script s{data, size};
    run r;
    while (!s.empty()) r.act(&s, true);
    r.check_good_client();
    return 0;
}
