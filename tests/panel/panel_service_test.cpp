// The panel's link service under abuse, in process: the real service and the
// real frame answer in a thread of their own, as Facemon's loop does, while
// the firmware's link (the real Vantor) and badly behaved clients talk to it
// over Unix sockets.
#include "platform/panel_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/vantor.h"
#include "panel/main_frame.h"
#include "platform/mailbox.h"
#include "platform/transport.h"
#include "support/fake_panel.h"
#include "support/headless_window.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr pixel_format rgb888 = {0xFF0000, 0x00FF00, 0x0000FF};

// The bounds a user sees: a good client answered within 100 ms, a link
// connected within a second. The sanitizer build makes every system call
// and allocation several times dearer, so its bounds are that much wider;
// the faults these tests are there for (clients turned away, waits of
// seconds) lie far beyond either.
#if defined(__SANITIZE_ADDRESS__)
constexpr double slowdown = 3.0;
#else
constexpr double slowdown = 1.0;
#endif
constexpr double answer_limit_ms = 100.0 * slowdown;
constexpr double connect_limit_ms = 1000.0 * slowdown;
constexpr uint32_t press_word = 0x80A00091u;  // a press at client (300, 250)

// The headless window that also keeps the last image.
class image_window : public headless_window {
public:
    bool set_image(const uint32_t* pixels, int32_t w, int32_t h) override {
        std::lock_guard<std::mutex> hold(lock);
        image.assign(pixels, pixels + static_cast<size_t>(w) * h);
        return true;
    }
    std::vector<uint32_t> last_image() {
        std::lock_guard<std::mutex> hold(lock);
        return image;
    }
    std::mutex lock;
    std::vector<uint32_t> image;
};

// The service and the frame in one thread with one poll() loop, as in Facemon.
class panel_thread {
public:
    // The service's own limits and deadlines, as Facemon runs it.
    explicit panel_thread(const std::string& dir, const platform::panel_service_limits& limits = {})
        : handler_(&frame_) {
        frame_.attach(&window_, nullptr);
        frame_.keep_image_rows(false);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Every peer here is this process: the test says which connection
        // is to be taken for the firmware, the next one accepted.
        service_.set_firmware_check([this](int pid) { return pid == getpid() && next_is_firmware_.exchange(false); });
        if (wake_ < 0 || !service_.open_in(dir.c_str(), platform::panel_title, limits)) return;
        path_ = service_.path();
        thread_ = std::thread([this] { loop(); });
    }
    ~panel_thread() {
        if (thread_.joinable()) {
            stop_ = true;
            wake();
            thread_.join();
        }
        if (wake_ >= 0) close(wake_);
    }
    bool running() const { return !path_.empty(); }
    void next_is_firmware() { next_is_firmware_ = true; }
    const std::string& path() const { return path_; }

    // A press on the display, made as a click there makes it.
    void click() {
        std::lock_guard<std::mutex> hold(lock_);
        clicks_.push_back(1);
        wake();
    }
    platform::panel_service_counters counters() {
        std::lock_guard<std::mutex> hold(lock_);
        return counters_;
    }
    size_t connections() {
        std::lock_guard<std::mutex> hold(lock_);
        return connections_;
    }
    size_t places() const { return service_.places(); }
    uint64_t turns() const { return turns_.load(); }
    std::vector<uint32_t> last_image() { return window_.last_image(); }

private:
    void wake() {
        const uint64_t one = 1;
        ssize_t r = write(wake_, &one, sizeof one);
        (void)r;
    }
    void loop() {
        std::vector<pollfd> fds;
        while (!stop_) {
            fds.clear();
            fds.push_back({wake_, POLLIN, 0});
            const int timeout = service_.prepare_poll(&fds);
            if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
            ++turns_;
            if (fds[0].revents != 0) {
                uint64_t v;
                ssize_t r = read(wake_, &v, sizeof v);
                (void)r;
            }
            service_.dispatch(fds, &handler_);
            frame_.attach(&window_, service_.mailbox());
            std::lock_guard<std::mutex> hold(lock_);
            for (; !clicks_.empty(); clicks_.pop_front()) {
                frame_.OnLButtonDown({300, 250}, {300, 250});
                frame_.OnLButtonUp({300, 250}, {300, 250});
            }
            counters_ = service_.counters();
            connections_ = service_.connection_count();
        }
    }

    image_window window_;
    CMainFrame frame_;
    main_frame_handler handler_;
    platform::panel_service service_;
    std::string path_;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> next_is_firmware_{false};
    std::atomic<uint64_t> turns_{0};
    std::mutex lock_;
    std::deque<int> clicks_;
    platform::panel_service_counters counters_;
    size_t connections_ = 0;
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = clock_type::now() + limit;
    while (!done()) {
        if (clock_type::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::vector<uint8_t> header(uint32_t message, uint32_t param, uint32_t size) {
    std::vector<uint8_t> h(platform::frame_header_bytes);
    platform::encode_frame_header({platform::frame_magic, message, param, size}, h.data());
    return h;
}

std::vector<uint8_t> full_image() {
    std::vector<uint8_t> image(platform::transfer_buffer_bytes, 7);
    platform::put_u16le(image.data(), 320);
    platform::put_u16le(image.data() + 2, 240);
    return image;
}

// A plain connection that has read its hello (descriptor and mailbox).
struct client {
    int fd = -1;
    platform::touch_mailbox* mailbox = nullptr;
    bool connect(const std::string& path) {
        if (!platform::panel_connect_path(path.c_str(), platform::panel_title, &fd, &mailbox)) return false;
        // Nothing in these tests may wait for the panel without an end.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return true;
    }
    ~client() {
        if (fd >= 0) close(fd);
        if (mailbox) platform::mailbox_unmap(mailbox);
    }
};

// A socket connected without waiting (-1 when the backlog is full).
int connect_raw(const std::string& path, int fd = -1) {
    if (fd < 0) fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// How long a new, well-behaved client waits from connect to the answer of
// its first poll: the best of three tries (one slow try on a loaded machine
// says nothing about the panel), or 1e9 when no try is answered.
double well_behaved_answer_ms(const std::string& path) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = clock_type::now();
        client c;
        if (!c.connect(path)) continue;
        int32_t word = -1;
        if (platform::panel_exchange(c.fd, platform::msg_panel_request, platform::panel_request_poll, nullptr, 0,
                                     &word) != 1)
            continue;
        best = std::min(best, ms_since(t0));
    }
    return best;
}

// How long one new, well-behaved client waits from connect to the answer
// of its first poll, tried once: 1e9 when it is turned away.
double first_answer_ms(const std::string& path) {
    const auto t0 = clock_type::now();
    client c;
    int32_t word = -1;
    if (c.connect(path) && platform::panel_exchange(c.fd, platform::msg_panel_request, platform::panel_request_poll,
                                                    nullptr, 0, &word) == 1)
        return ms_since(t0);
    return 1e9;
}

// Ends the test program when a case has not finished in time: a panel
// that stalls would otherwise leave the firmware's link waiting for ever.
class watchdog {
public:
    watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> hold(lock_);
              if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s: not finished after %lld s, the panel is stalled\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

struct abuse_case {
    const char* name;
    // Starts the abuse; what it leaves open is closed when the case ends.
    std::function<void(panel_thread& panel, std::vector<int>* fds, std::vector<std::unique_ptr<client>>* clients)>
        start;
    // What the panel must have done about it.
    std::function<bool(const platform::panel_service_counters& before, const platform::panel_service_counters& now)>
        handled;
};

class PanelServiceAbuse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(panel.running());
        // The firmware's link, connected before any abuse starts.
        panel.next_is_firmware();
        ASSERT_EQ(Init4Win(), 0);
    }
    void TearDown() override {
        // The link stays as it is for the next test's Init4Win to replace.
    }

    // The firmware goes on: its image is answered and a click reaches it.
    void expect_firmware_served(const char* when) {
        const std::vector<uint8_t> image = full_image();
        EXPECT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 1) << when;
        panel.click();
        uint32_t word = 0;
        wait_until([&] { return (word = static_cast<uint32_t>(CheckInput())) != 0; }, 2s);
        EXPECT_EQ(word, press_word) << when;
        while (CheckInput() != 0) {
        }
    }

    scoped_rendezvous_dir dir;
    panel_thread panel{dir.path()};
};

TEST_F(PanelServiceAbuse, NoClientStallsThePanel) {
    const std::vector<uint8_t> image = full_image();
    const abuse_case cases[] = {
        {"a reader that pipelines requests and never reads a reply",
         [](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>* clients) {
             auto c = std::make_unique<client>();
             ASSERT_TRUE(c->connect(p.path()));
             std::vector<uint8_t> many;
             for (int i = 0; i < 1000; ++i) {
                 const std::vector<uint8_t> h = header(platform::msg_panel_request, platform::panel_request_poll, 0);
                 many.insert(many.end(), h.begin(), h.end());
             }
             // Whatever the panel lets in before it closes the connection.
             ssize_t r = send(c->fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
             (void)r;
             clients->push_back(std::move(c));
         },
         [](const auto& before, const auto& now) { return now.closed_pipelined > before.closed_pipelined; }},
        {"a reader that lets its replies pile up until they stick",
         [](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>* clients) {
             auto c = std::make_unique<client>();
             ASSERT_TRUE(c->connect(p.path()));
             const std::vector<uint8_t> h = header(platform::msg_panel_request, platform::panel_request_poll, 0);
             // One request at a time, each after the panel has answered the
             // last, none of the answers read: until an answer no longer comes.
             for (int i = 0; i < 100000; ++i) {
                 int queued = 0;
                 ioctl(c->fd, FIONREAD, &queued);
                 if (send(c->fd, h.data(), h.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(h.size()))
                     break;
                 int now = queued;
                 if (!wait_until([&] { return ioctl(c->fd, FIONREAD, &now) == 0 && now > queued; }, 50ms)) break;
             }
             clients->push_back(std::move(c));
         },
         [](const auto& before, const auto& now) { return now.closed_stalled > before.closed_stalled; }},
        {"200 connections that each announce 16 MiB",
         [](panel_thread& p, std::vector<int>* fds, std::vector<std::unique_ptr<client>>*) {
             const std::vector<uint8_t> h = header(platform::msg_copydata, platform::copydata_image, 16u << 20);
             for (int i = 0; i < 200; ++i) {
                 int fd = -1;
                 // The backlog is short: wait for the panel to take the last ones.
                 wait_until([&] { return (fd = connect_raw(p.path())) >= 0; }, 200ms);
                 if (fd < 0) continue;
                 ssize_t r = send(fd, h.data(), h.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                 (void)r;
                 fds->push_back(fd);
             }
         },
         [](const auto& before, const auto& now) {
             return now.closed_malformed + now.refused_full >= before.closed_malformed + before.refused_full + 150;
         }},
        {"200 connections that each announce a whole image and send none of it",
         [](panel_thread& p, std::vector<int>* fds, std::vector<std::unique_ptr<client>>*) {
             const std::vector<uint8_t> h =
                 header(platform::msg_copydata, platform::copydata_image, platform::image_payload_limit);
             for (int i = 0; i < 200; ++i) {
                 int fd = -1;
                 wait_until([&] { return (fd = connect_raw(p.path())) >= 0; }, 200ms);
                 if (fd < 0) continue;
                 ssize_t r = send(fd, h.data(), h.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                 (void)r;
                 fds->push_back(fd);
             }
         },
         // Each holds a place until its deadline, and none holds memory.
         [](const auto& before, const auto& now) { return now.closed_unfinished >= before.closed_unfinished + 150; }},
        {"three idle peers that connect and send nothing",
         [](panel_thread& p, std::vector<int>* fds, std::vector<std::unique_ptr<client>>*) {
             for (int i = 0; i < 3; ++i) {
                 const int fd = connect_raw(p.path());
                 ASSERT_GE(fd, 0);
                 fds->push_back(fd);
             }
         },
         [](const auto& before, const auto& now) { return now.closed_unfinished >= before.closed_unfinished + 3; }},
        {"three peers that stop inside a frame",
         [&image](panel_thread& p, std::vector<int>* fds, std::vector<std::unique_ptr<client>>* clients) {
             const std::vector<uint8_t> poll = header(platform::msg_panel_request, platform::panel_request_poll, 0);
             // In its first header.
             int fd = connect_raw(p.path());
             ASSERT_GE(fd, 0);
             ASSERT_EQ(send(fd, poll.data(), 10, MSG_NOSIGNAL), 10);
             fds->push_back(fd);
             // In an image's payload.
             fd = connect_raw(p.path());
             ASSERT_GE(fd, 0);
             const std::vector<uint8_t> h =
                 header(platform::msg_copydata, platform::copydata_image, platform::transfer_buffer_bytes);
             ASSERT_EQ(send(fd, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
             ASSERT_EQ(send(fd, image.data(), 1000, MSG_NOSIGNAL), 1000);
             fds->push_back(fd);
             // In the header of its second request, after a first one answered.
             auto c = std::make_unique<client>();
             ASSERT_TRUE(c->connect(p.path()));
             int32_t word = -1;
             ASSERT_EQ(platform::panel_exchange(c->fd, platform::msg_panel_request, platform::panel_request_poll,
                                                nullptr, 0, &word),
                       1);
             ASSERT_EQ(send(c->fd, poll.data(), 5, MSG_NOSIGNAL), 5);
             clients->push_back(std::move(c));
         },
         [](const auto& before, const auto& now) { return now.closed_unfinished >= before.closed_unfinished + 3; }},
        {"an idle client while the user clicks",
         [](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>* clients) {
             auto c = std::make_unique<client>();
             ASSERT_TRUE(c->connect(p.path()));
             // One request answered: it may stay as long as it likes.
             int32_t word = -1;
             ASSERT_EQ(platform::panel_exchange(c->fd, platform::msg_panel_request, platform::panel_request_poll,
                                                nullptr, 0, &word),
                       1);
             // The click is the firmware's, not the newest client's.
             p.click();
             std::this_thread::sleep_for(50ms);
             EXPECT_EQ(platform::mailbox_take(c->mailbox), 0u);
             EXPECT_EQ(static_cast<uint32_t>(CheckInput()), press_word);  // the press
             EXPECT_EQ(static_cast<uint32_t>(CheckInput()), press_word);  // and the release
             EXPECT_EQ(CheckInput(), 0);
             clients->push_back(std::move(c));
         },
         [](const auto&, const auto&) { return true; }},
        {"accept at the descriptor limit",
         [](panel_thread& p, std::vector<int>* fds, std::vector<std::unique_ptr<client>>*) {
             // Sockets made first: connect needs no new descriptor, accept does.
             std::vector<int> waiting;
             for (int i = 0; i < 3; ++i) waiting.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
             rlimit old{};
             getrlimit(RLIMIT_NOFILE, &old);
             rlimit low = old;
             low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
             setrlimit(RLIMIT_NOFILE, &low);
             std::vector<int> filler;
             for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
             for (int s : waiting)
                 if (s >= 0 && connect_raw(p.path(), s) >= 0) fds->push_back(s);
             const uint64_t turns_before = p.turns();
             std::this_thread::sleep_for(500ms);
             const uint64_t turns = p.turns() - turns_before;
             for (int fd : filler) close(fd);
             setrlimit(RLIMIT_NOFILE, &old);
             // Resting between tries, not spinning: about five tries in half a second.
             EXPECT_LT(turns, 100u) << "turns of the panel's loop in 500 ms at the descriptor limit";
             EXPECT_GT(p.counters().accept_errors, 0u);
         },
         [](const auto&, const auto& now) { return now.accept_errors > 0; }},
        {"a second client that tampers with its mailbox",
         [](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>* clients) {
             auto c = std::make_unique<client>();
             ASSERT_TRUE(c->connect(p.path()));
             // It is the newest client, but touches stay the firmware's:
             // it finds none, and wrecks its ring.
             p.click();
             std::this_thread::sleep_for(20ms);
             EXPECT_EQ(platform::mailbox_take(c->mailbox), 0u);
             c->mailbox->tail.store(c->mailbox->head.load() + 1000);
             c->mailbox->head.store(0xDEADBEEF);
             c->mailbox->move.store(0x12345678);
             // Its socket polls take nothing from the firmware either.
             int32_t word = -1;
             EXPECT_EQ(platform::panel_exchange(c->fd, platform::msg_panel_request, platform::panel_request_poll,
                                                nullptr, 0, &word),
                       1);
             clients->push_back(std::move(c));
         },
         [](const auto&, const auto&) { return true; }},
        {"a client that closes in the middle of an image",
         [&image](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>*) {
             client c;
             ASSERT_TRUE(c.connect(p.path()));
             const std::vector<uint8_t> h =
                 header(platform::msg_copydata, platform::copydata_image, platform::transfer_buffer_bytes);
             ASSERT_EQ(platform::send_all(c.fd, h.data(), h.size()), 1);
             ASSERT_EQ(platform::send_all(c.fd, image.data(), 100000), 1);
         },
         [](const auto& before, const auto& now) { return now.closed_malformed > before.closed_malformed; }},
        {"a client that closes in the middle of a header",
         [](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>*) {
             client c;
             ASSERT_TRUE(c.connect(p.path()));
             const std::vector<uint8_t> h = header(platform::msg_panel_request, platform::panel_request_beep, 0);
             ASSERT_EQ(platform::send_all(c.fd, h.data(), 10), 1);
         },
         [](const auto& before, const auto& now) { return now.closed_malformed > before.closed_malformed; }},
        {"requests larger than their kind allows",
         [&image](panel_thread& p, std::vector<int>*, std::vector<std::unique_ptr<client>>*) {
             const struct {
                 uint32_t message, param, size;
             } too_big[] = {
                 {platform::msg_panel_request, platform::panel_request_poll, 1},
                 {platform::msg_panel_request, platform::panel_request_beep, 4096},
                 {platform::msg_copydata, platform::copydata_palette, platform::palette_payload_limit + 1},
                 {platform::msg_copydata, platform::copydata_image, platform::image_payload_limit + 1},
                 {0x1234, 0, 8},
             };
             for (const auto& t : too_big) {
                 client c;
                 ASSERT_TRUE(c.connect(p.path()));
                 const std::vector<uint8_t> h = header(t.message, t.param, t.size);
                 ASSERT_EQ(platform::send_all(c.fd, h.data(), h.size()), 1);
                 ssize_t r = send(c.fd, image.data(), std::min<size_t>(t.size, image.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                 (void)r;
                 // Closed without an answer.
                 uint8_t reply[platform::reply_bytes];
                 EXPECT_EQ(platform::recv_all(c.fd, reply, sizeof reply), 0) << t.message << " " << t.size;
             }
         },
         [](const auto& before, const auto& now) { return now.closed_malformed >= before.closed_malformed + 5; }},
    };

    const long rss_start = resident_kib();
    for (const abuse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const watchdog guard(c.name, 30s);
        const platform::panel_service_counters before = panel.counters();
        const long rss_before = resident_kib();
        std::vector<int> fds;
        std::vector<std::unique_ptr<client>> clients;
        c.start(panel, &fds, &clients);

        // While the abuse goes on, the firmware's images are still answered.
        const auto t0 = clock_type::now();
        EXPECT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 1);
        const double firmware_ms = ms_since(t0);
        // And a good client is answered at once, and a click reaches the firmware.
        const double during_ms = first_answer_ms(panel.path());
        EXPECT_LT(during_ms, answer_limit_ms) << "a good client's first answer during the abuse";
        expect_firmware_served("during the abuse");
        // The deadlines are the real ones (2 s): wait well past them.
        EXPECT_TRUE(wait_until([&] { return c.handled(before, panel.counters()); }, 6s));
        const long rss_peak = std::max(rss_before, resident_kib());

        for (int fd : fds) close(fd);
        clients.clear();
        // Only the firmware's link is left.
        EXPECT_TRUE(wait_until([&] { return panel.connections() == 1; }, 3s)) << panel.connections();
        const double answer_ms = well_behaved_answer_ms(panel.path());
        EXPECT_LT(answer_ms, answer_limit_ms) << "a well-behaved client's first answer";
        EXPECT_TRUE(wait_until([&] { return panel.connections() == 1; }, 3s));
        expect_firmware_served(c.name);
        EXPECT_LT(rss_peak - rss_before, 64 * 1024) << "KiB grown during the case";
        std::printf("  %-64s firmware image %6.2f ms, good client %7.2f ms during, %6.2f ms after, RSS %ld -> %ld KiB\n",
                    c.name, firmware_ms, during_ms, answer_ms, rss_before, rss_peak);
    }
    EXPECT_LT(resident_kib() - rss_start, 64 * 1024);
}

// Connections that connect and then say nothing, not even reading their
// greeting: kept at `count` from a thread of their own, those the panel
// closes made again, until the flood ends.
class silent_flood {
public:
    silent_flood(const std::string& path, size_t count) : path_(path), fds_(count, -1) {
        thread_ = std::thread([this] { loop(); });
    }
    ~silent_flood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    size_t connected() const { return connected_.load(); }
    uint64_t made_again() const { return made_again_.load(); }

private:
    void loop() {
        std::vector<pollfd> watch;
        while (!stop_) {
            watch.clear();
            size_t up = 0;
            for (int& fd : fds_) {
                if (fd < 0) {
                    fd = connect_raw(path_);  // -1 while the backlog is full
                    if (fd >= 0 && started_) ++made_again_;
                }
                if (fd >= 0) ++up;
                watch.push_back({fd, POLLRDHUP, 0});
            }
            connected_ = up;
            if (up == fds_.size()) started_ = true;
            poll(watch.data(), watch.size(), 10);
            for (size_t i = 0; i < watch.size(); ++i) {
                if (watch[i].fd >= 0 && (watch[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    close(fds_[i]);
                    fds_[i] = -1;
                }
            }
        }
    }
    std::string path_;
    std::vector<int> fds_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    std::atomic<size_t> connected_{0};
    std::atomic<uint64_t> made_again_{0};
};

// A flood of silent connections, of the same user, held past the panel's
// deadline for them: a good client is answered at once throughout, a link
// connects within a second, the firmware goes on undisturbed, and no
// client's image is drawn over the firmware's.
TEST_F(PanelServiceAbuse, AFloodOfSilentConnectionsTurnsNobodyAway) {
    const std::vector<uint8_t> firmware_image = full_image();
    ASSERT_EQ(Clr256_DisplayImage(firmware_image.data(), static_cast<int>(firmware_image.size())), 1);
    const std::vector<uint32_t> shown = panel.last_image();
    ASSERT_FALSE(shown.empty());
    std::vector<uint8_t> foreign_image = full_image();
    std::fill(foreign_image.begin() + 4, foreign_image.end(), 200);

    for (const size_t flood_size : {size_t{200}, size_t{1000}}) {
        SCOPED_TRACE(flood_size);
        const watchdog guard("the flood", 60s);
        // Both ends are in this process: room for the flood twice over.
        rlimit old{};
        getrlimit(RLIMIT_NOFILE, &old);
        const rlim_t need = 2 * flood_size + 256;
        if (old.rlim_cur < need) {
            rlimit raised = old;
            raised.rlim_cur = std::min(need, old.rlim_max);
            setrlimit(RLIMIT_NOFILE, &raised);
        }
        rlimit now_limit{};
        getrlimit(RLIMIT_NOFILE, &now_limit);
        ASSERT_GE(now_limit.rlim_cur, need) << "the descriptor limit leaves no room for the flood";
        ASSERT_LE(flood_size + 1, panel.places()) << "a flood within the panel's places";
        const platform::panel_service_counters before = panel.counters();
        {
            silent_flood flood(panel.path(), flood_size);
            ASSERT_TRUE(wait_until([&] { return flood.connected() == flood_size; }, 20s)) << flood.connected();

            // Good clients, one after another, for longer than the panel
            // gives a silent connection, so that the flood is renewed
            // meanwhile; each is tried once.
            std::vector<double> answers;
            const auto t0 = clock_type::now();
            bool firmware_checked = false;
            while (clock_type::now() - t0 < 3s || flood.made_again() == 0) {
                if (clock_type::now() - t0 > 15s) break;
                answers.push_back(first_answer_ms(panel.path()));
                if (!firmware_checked && clock_type::now() - t0 > 1s) {
                    firmware_checked = true;
                    // A firmware started by hand connects as any link does.
                    const auto t1 = clock_type::now();
                    client by_hand;
                    EXPECT_TRUE(by_hand.connect(panel.path()));
                    EXPECT_LT(ms_since(t1), connect_limit_ms) << "a firmware's link during the flood";
                    // Its image is not the panel's firmware's: refused, not drawn.
                    int32_t answer = -1;
                    EXPECT_EQ(platform::panel_exchange(by_hand.fd, platform::msg_copydata, platform::copydata_image,
                                                       foreign_image.data(),
                                                       static_cast<uint32_t>(foreign_image.size()), &answer),
                              1);
                    EXPECT_EQ(answer, 0) << "another client's image while the firmware is connected";
                    EXPECT_EQ(panel.last_image(), shown);
                    // The panel's own firmware connects again, and is served.
                    const auto t2 = clock_type::now();
                    panel.next_is_firmware();
                    EXPECT_EQ(Init4Win(), 0);
                    EXPECT_LT(ms_since(t2), connect_limit_ms) << "the panel's firmware during the flood";
                    expect_firmware_served("during the flood");
                    EXPECT_EQ(panel.last_image(), shown);
                }
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_GT(flood.made_again(), 0u) << "the flood was never renewed";
            std::vector<double> sorted = answers;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_FALSE(sorted.empty());
            const double worst = sorted.back();
            const double median = sorted[sorted.size() / 2];
            EXPECT_LT(worst, answer_limit_ms) << "the slowest of " << answers.size() << " good clients (median "
                                              << median << " ms)";
            std::printf("  flood of %4zu: %zu good clients, median %.2f ms, slowest %.2f ms, renewed %llu\n",
                        flood_size, answers.size(), median, worst,
                        static_cast<unsigned long long>(flood.made_again()));
        }
        const platform::panel_service_counters after = panel.counters();
        EXPECT_EQ(after.refused_full, before.refused_full);
        EXPECT_GE(after.accepted - before.accepted, flood_size);
        EXPECT_TRUE(wait_until([&] { return panel.connections() == 1; }, 5s)) << panel.connections();
        expect_firmware_served("after the flood");
        setrlimit(RLIMIT_NOFILE, &old);
    }
}

// Images and palettes are the panel's firmware's while it is connected:
// another client's are refused and change nothing. With the firmware away,
// the client that owns the touches draws.
TEST_F(PanelServiceAbuse, OnlyTheOwnerOfTheTouchesDraws) {
    const std::vector<uint8_t> image = full_image();
    ASSERT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 1);
    const std::vector<uint32_t> shown = panel.last_image();
    std::vector<uint8_t> other_image = full_image();
    std::fill(other_image.begin() + 4, other_image.end(), 9);
    std::vector<uint8_t> other_palette(platform::transfer_buffer_bytes, 0x55);
    platform::put_u16le(other_palette.data(), platform::palette_load_selector);

    panel.next_is_firmware();
    auto firmware = std::make_unique<client>();
    ASSERT_TRUE(firmware->connect(panel.path()));
    client other;
    ASSERT_TRUE(other.connect(panel.path()));
    auto send = [](client& c, uint32_t code, const std::vector<uint8_t>& payload) {
        int32_t answer = -1;
        EXPECT_EQ(platform::panel_exchange(c.fd, platform::msg_copydata, code, payload.data(),
                                           static_cast<uint32_t>(payload.size()), &answer),
                  1);
        return answer;
    };
    EXPECT_EQ(send(other, platform::copydata_palette, other_palette), 0);
    EXPECT_EQ(send(other, platform::copydata_image, other_image), 0);
    EXPECT_EQ(panel.last_image(), shown) << "another client's image drawn";
    // The firmware's next frame is drawn with the firmware's colours, not
    // with the palette that was refused.
    EXPECT_EQ(send(*firmware, platform::copydata_image, image), 1);
    EXPECT_EQ(panel.last_image(), shown);

    // (The fixture's link was let go when this firmware came.)
    firmware.reset();
    ASSERT_TRUE(wait_until([&] { return panel.connections() == 1; }, 2s));
    EXPECT_EQ(send(other, platform::copydata_image, other_image), 1) << "the firmware away, the owner draws";
    EXPECT_NE(panel.last_image(), shown);

    // Peers stuck inside images hold every place for payload memory; the
    // client greeted after them owns the touches, and its image still goes
    // through at once.
    std::vector<int> stuck;
    const std::vector<uint8_t> h = header(platform::msg_copydata, platform::copydata_image,
                                          platform::transfer_buffer_bytes);
    for (int i = 0; i < 3; ++i) {
        const int fd = connect_raw(panel.path());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
        ASSERT_EQ(::send(fd, image.data(), 1000, MSG_NOSIGNAL), 1000);
        stuck.push_back(fd);
    }
    ASSERT_TRUE(wait_until([&] { return panel.connections() == 4; }, 2s));
    client owner;
    ASSERT_TRUE(owner.connect(panel.path()));
    const auto t0 = clock_type::now();
    EXPECT_EQ(send(owner, platform::copydata_image, image), 1);
    EXPECT_LT(ms_since(t0), answer_limit_ms);
    EXPECT_EQ(panel.last_image(), shown);
    for (int fd : stuck) close(fd);
}

// Touches are the firmware's; other clients get them only while it is not
// connected, the one greeted last first.
TEST_F(PanelServiceAbuse, TouchesGoToTheFirmwareAndToOthersOnlyWhileItIsAway) {
    // A firmware of its own here, so that it can leave and come back.
    panel.next_is_firmware();
    auto firmware = std::make_unique<client>();
    ASSERT_TRUE(firmware->connect(panel.path()));
    client second, third;
    for (client* c : {&second, &third}) {
        ASSERT_TRUE(c->connect(panel.path()));
        // One request each, so that they may stay past the deadline.
        int32_t word = -1;
        ASSERT_EQ(platform::panel_exchange(c->fd, platform::msg_panel_request, platform::panel_request_poll, nullptr,
                                           0, &word),
                  1);
    }
    auto press_reaches = [&](platform::touch_mailbox* to) {
        panel.click();
        uint32_t word = 0;
        wait_until([&] { return (word = platform::mailbox_take(to)) != 0; }, 2s);
        std::this_thread::sleep_for(20ms);
        // Nobody else got anything of it.
        for (platform::touch_mailbox* m : {firmware ? firmware->mailbox : nullptr, second.mailbox, third.mailbox}) {
            if (m != nullptr && m != to) {
                EXPECT_EQ(platform::mailbox_take(m), 0u);
            }
        }
        while (platform::mailbox_take(to) != 0) {
        }
        return word == press_word;
    };
    EXPECT_TRUE(press_reaches(firmware->mailbox)) << "with the firmware and two other clients";
    // A socket poll by a client that does not own the touches takes nothing.
    panel.click();
    std::this_thread::sleep_for(20ms);
    int32_t answer = -1;
    ASSERT_EQ(platform::panel_exchange(third.fd, platform::msg_panel_request, platform::panel_request_poll, nullptr, 0,
                                       &answer),
              1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(platform::mailbox_take(firmware->mailbox), press_word);
    while (platform::mailbox_take(firmware->mailbox) != 0) {
    }

    firmware.reset();
    ASSERT_TRUE(wait_until([&] { return panel.connections() == 2; }, 2s));
    EXPECT_TRUE(press_reaches(third.mailbox)) << "the firmware away: the client greeted last";
    close(third.fd);
    third.fd = -1;
    ASSERT_TRUE(wait_until([&] { return panel.connections() == 1; }, 2s));
    EXPECT_TRUE(press_reaches(second.mailbox)) << "and when it leaves, the one before it";

    panel.next_is_firmware();
    firmware = std::make_unique<client>();
    ASSERT_TRUE(firmware->connect(panel.path()));
    EXPECT_TRUE(press_reaches(firmware->mailbox)) << "the firmware back";
}

// The firmware has a place of its own: with every other place held, it is
// greeted at once; another newcomer is greeted at once too, and the client
// idle longest makes room for it.
TEST(PanelServicePlaces, FirmwareIsNeverTurnedAwayAndTheClientIdleLongestMakesRoom) {
    scoped_rendezvous_dir dir;
    ASSERT_TRUE(dir.ok());
    platform::panel_service_limits limits;
    limits.max_connections = 4;  // the firmware's and three others
    panel_thread panel(dir.path(), limits);
    ASSERT_TRUE(panel.running());
    std::vector<std::unique_ptr<client>> holders;
    auto ask = [](client& c) {
        int32_t word = -1;
        return platform::panel_exchange(c.fd, platform::msg_panel_request, platform::panel_request_poll, nullptr, 0,
                                        &word) == 1;
    };
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_unique<client>();
        ASSERT_TRUE(c->connect(panel.path()));
        ASSERT_TRUE(ask(*c));
        holders.push_back(std::move(c));
    }
    // The first holder asks again: the second is now the one idle longest.
    ASSERT_TRUE(ask(*holders[0]));

    const auto t0 = clock_type::now();
    panel.next_is_firmware();
    ASSERT_EQ(Init4Win(), 0);
    EXPECT_EQ(SimpleBeep(), 0);
    EXPECT_LT(ms_since(t0), connect_limit_ms) << "the firmware with every other place held";

    const auto t1 = clock_type::now();
    client newcomer;
    ASSERT_TRUE(newcomer.connect(panel.path()));
    EXPECT_TRUE(ask(newcomer));
    EXPECT_LT(ms_since(t1), answer_limit_ms) << "a newcomer with every place held";
    EXPECT_EQ(panel.counters().made_room, 1u);
    EXPECT_EQ(panel.counters().refused_full, 0u);
    // The second holder has been let go; the others and the firmware stay.
    uint8_t byte;
    EXPECT_EQ(recv(holders[1]->fd, &byte, 1, 0), 0) << "the client idle longest is closed";
    EXPECT_TRUE(ask(*holders[0]));
    EXPECT_TRUE(ask(*holders[2]));
    EXPECT_EQ(SimpleBeep(), 0);
    EXPECT_EQ(panel.connections(), 4u);
}

// The service turned by hand in this thread, so that peers can close at
// the worst moment: after the panel's poll(), before its dispatch.
TEST(PanelServiceTurns, PeersThatCloseBetweenPollAndDispatchLeaveTheirPlacesToTheNext) {
    {
        scoped_rendezvous_dir dir;
        ASSERT_TRUE(dir.ok());
        platform::panel_service_limits limits;
        limits.max_connections = 3;
        platform::panel_service service;
        ASSERT_TRUE(service.open_in(dir.path().c_str(), platform::panel_title, limits));
        CMainFrame frame;
        main_frame_handler handler(&frame);
        auto turn = [&](const std::function<void()>& meanwhile) {
            std::vector<pollfd> fds;
            service.prepare_poll(&fds);
            poll(fds.data(), fds.size(), 0);
            meanwhile();
            service.dispatch(fds, &handler);
        };
        // Its greeting, read without waiting: true when it has come whole.
        auto greeted = [](int fd) {
            uint8_t hello[platform::frame_header_bytes + sizeof platform::panel_title - 1];
            return recv(fd, hello, sizeof hello, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof hello) &&
                   platform::decode_frame_header(hello).message == platform::msg_hello;
        };
        std::vector<int> holders;
        for (int i = 0; i < 3; ++i) holders.push_back(connect_raw(service.path()));
        turn([] {});
        for (int fd : holders) ASSERT_TRUE(greeted(fd));
        ASSERT_EQ(service.connection_count(), 3u);

        const int next = connect_raw(service.path());
        ASSERT_GE(next, 0);
        turn([&] {
            for (int fd : holders) close(fd);
        });
        EXPECT_TRUE(greeted(next)) << "turned away for peers that had gone";
        EXPECT_EQ(service.connection_count(), 1u);
        EXPECT_EQ(service.counters().refused_full, 0u);
        EXPECT_EQ(service.counters().made_room, 0u) << "a living peer pushed out for those that had gone";
        close(next);
    }
}

// Its greeting read without waiting, and the mailbox that came with it
// mapped: null until the whole greeting has come.
platform::touch_mailbox* greeting_mailbox(int fd) {
    uint8_t hello[platform::frame_header_bytes + sizeof platform::panel_title - 1];
    iovec iov{hello, sizeof hello};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof hello)) return nullptr;
    const cmsghdr* h = CMSG_FIRSTHDR(&msg);
    if (h == nullptr || h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) return nullptr;
    int mailbox_fd;
    std::memcpy(&mailbox_fd, CMSG_DATA(h), sizeof mailbox_fd);
    const bool hello_came = platform::decode_frame_header(hello).message == platform::msg_hello;
    platform::touch_mailbox* mailbox = hello_came ? platform::mailbox_map(mailbox_fd) : nullptr;
    close(mailbox_fd);
    return mailbox;
}

// Queued connections are taken a batch a turn, in the order they came, and
// the firmware is known only once taken: behind clients that connected and
// left while the panel was busy, it is greeted in the turn that reaches it,
// gets the touches, and those that left take no place from the living.
TEST(PanelServiceTurns, TheFirmwareBehindALongQueueIsGreetedInTheTurnThatReachesIt) {
    constexpr size_t batch = platform::panel_service::accepts_per_turn;
    for (const size_t gone : {size_t{0}, batch - 3, batch - 2, batch, 4 * batch - 3, 4 * batch}) {
        SCOPED_TRACE(std::to_string(gone) + " gone before it");
        scoped_rendezvous_dir dir;
        ASSERT_TRUE(dir.ok());
        platform::panel_service_limits limits;
        limits.max_connections = 4;  // the firmware's and three others
        platform::panel_service service;
        // One living client, those that leave, another living one, then the firmware.
        const size_t firmware_at = gone + 2;
        size_t taken = 0;
        service.set_firmware_check([&](int pid) { return taken++ == firmware_at && pid == getpid(); });
        ASSERT_TRUE(service.open_in(dir.path().c_str(), platform::panel_title, limits));
        CMainFrame frame;
        main_frame_handler handler(&frame);

        const int first = connect_raw(service.path());
        ASSERT_GE(first, 0);
        for (size_t i = 0; i < gone; ++i) {
            const int fd = connect_raw(service.path());
            ASSERT_GE(fd, 0);
            close(fd);
        }
        const int second = connect_raw(service.path());
        const int firmware = connect_raw(service.path());
        ASSERT_GE(second, 0);
        ASSERT_GE(firmware, 0);

        platform::touch_mailbox* firmware_mailbox = nullptr;
        const size_t turns = firmware_at / batch + 1;
        for (size_t i = 0; i < turns && firmware_mailbox == nullptr; ++i) {
            std::vector<pollfd> fds;
            service.prepare_poll(&fds);
            poll(fds.data(), fds.size(), 0);
            service.dispatch(fds, &handler);
            firmware_mailbox = greeting_mailbox(firmware);
        }
        ASSERT_NE(firmware_mailbox, nullptr) << "not greeted in the turn that took it";
        EXPECT_EQ(taken, firmware_at + 1);
        for (int fd : {first, second}) {
            platform::touch_mailbox* m = greeting_mailbox(fd);
            EXPECT_NE(m, nullptr) << "a living client turned away";
            if (m != nullptr) platform::mailbox_unmap(m);
        }
        EXPECT_EQ(service.connection_count(), 3u);
        EXPECT_EQ(service.counters().refused_full, 0u);
        EXPECT_EQ(service.counters().made_room, 0u);
        EXPECT_EQ(service.counters().firmware_accepted, 1u);
        // The touches are the firmware's.
        ASSERT_TRUE(platform::mailbox_push(service.mailbox(), press_word));
        EXPECT_EQ(platform::mailbox_take(firmware_mailbox), press_word);
        platform::mailbox_unmap(firmware_mailbox);
        for (int fd : {first, second, firmware}) close(fd);
    }
}

// Images converted as they arrive through the socket, in whatever pieces
// the kernel hands over, come out as the whole image converted at once.
TEST_F(PanelServiceAbuse, ImagesThroughTheSocketAreConvertedExactly) {
    std::vector<uint8_t> palette(platform::transfer_buffer_bytes, 0);
    palette[0] = 240;
    for (int i = 0; i < 256; ++i) {
        palette[4 + i * 4] = static_cast<uint8_t>(i);
        palette[5 + i * 4] = static_cast<uint8_t>(255 - i);
        palette[6 + i * 4] = static_cast<uint8_t>(i * 5);
    }
    ASSERT_EQ(BW_DisplayImage(palette.data(), static_cast<int>(palette.size())), 1);
    color_table table;
    std::memcpy(table.entries, palette.data() + 4, sizeof table.entries);
    uint32_t pixels[color_table_entries];
    color_table_pixels(table, rgb888, pixels);
    for (int frame_number = 0; frame_number < 20; ++frame_number) {
        std::vector<uint8_t> image = full_image();
        for (size_t i = 4; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + i / 320 + frame_number);
        ASSERT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 1);
        std::vector<uint32_t> want(320 * 240);
        convert_image(image.data(), {320, 240}, pixels, want.data());
        ASSERT_EQ(panel.last_image(), want) << "frame " << frame_number;
    }
}

TEST_F(PanelServiceAbuse, ImagesAreAnsweredWithThePanelsOwnAnswer) {
    std::vector<uint8_t> image = full_image();
    EXPECT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 1);
    // An image larger than the payload it comes in is refused, and the link stays.
    platform::put_u16le(image.data(), 640);
    platform::put_u16le(image.data() + 2, 480);
    EXPECT_EQ(Clr256_DisplayImage(image.data(), static_cast<int>(image.size())), 0);
    // More than a transfer buffer is refused by the link itself, without
    // losing the connection over it.
    std::vector<uint8_t> big(platform::image_payload_limit + 1, 0);
    EXPECT_EQ(Clr256_DisplayImage(big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(SimpleBeep(), 0);
    EXPECT_EQ(panel.connections(), 1u);
}

}  // namespace
