// Facemon end to end on a private X server: the window, its shape and
// names, images through the real Vantor, clicks and drags made by xdotool,
// the firmware's start and end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "link/vantor.h"
#include "panel/panel_art.h"
#include "panel/panel_logic.h"
#include "platform/rendezvous.h"
#include "platform/transport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int screen_w = 1024, screen_h = 768;

// How long a test waits for what it expects to see: a frame, a console
// line, a window. Only a failing test waits this long, and a busy machine
// (the sanitizer build beside a parallel compile) can take many times what
// an idle one does.
constexpr std::chrono::milliseconds patience = 120s;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Runs a shell command on our display; its standard output.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& output,
            const std::vector<std::pair<std::string, std::string>>& env, int keep_fd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (!output.empty()) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

bool ended_within(pid_t pid, std::chrono::milliseconds limit, int* status) {
    return wait_until([&] { return waitpid(pid, status, WNOHANG) == pid; }, limit);
}

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb&) const = default;
};

class PanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "Xvfb is needed (Debian package xvfb)";
        ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is needed";
        // A private X server: tests running side by side never share a screen.
        display = start_xvfb(&xvfb);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(testing::TempDir()) / ("facemon_e2e_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "run");
        fs::create_directories(dir / "rendezvous");
        chmod((dir / "rendezvous").c_str(), 0700);
        for (const auto& f : fs::directory_iterator(fs::path(PQ_SOURCE_DIR) / "assets" / "inputs"))
            if (f.is_regular_file()) fs::copy_file(f.path(), dir / "run" / f.path().filename());
        setenv("VANTOR_RUNTIME_DIR", (dir / "rendezvous").c_str(), 1);
    }

    // Starts a private X server; its display name (empty when it did not start).
    static std::string start_xvfb(pid_t* pid) {
        int ready[2];
        if (pipe(ready) != 0) return "";
        *pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                      std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24", "-nolisten", "tcp",
                      "-noreset"},
                     "", "/dev/null", {}, ready[1]);
        close(ready[1]);
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        return number.empty() ? "" : ":" + number;
    }

    static void end(pid_t* pid) {
        if (*pid <= 0) return;
        kill(*pid, SIGTERM);
        int status;
        if (!ended_within(*pid, 5s, &status)) {
            kill(*pid, SIGKILL);
            waitpid(*pid, &status, 0);
        }
        *pid = -1;
    }

    void TearDown() override {
        if (HasFailure() && !output.empty()) std::fprintf(stderr, "Facemon's console:\n%s\n", read_file(output).c_str());
        if (HasFailure() && !second_output.empty())
            std::fprintf(stderr, "The second Facemon's console:\n%s\n", read_file(second_output).c_str());
        end(&facemon);
        end(&second_facemon);
        end(&tessary_by_hand);
        end(&xvfb);
        end(&second_xvfb);
        fs::remove_all(dir);
    }

    // Starts Facemon from the build folder in the run folder.
    void start_facemon(const char* firmware_mode, std::vector<std::pair<std::string, std::string>> env = {},
                       std::vector<std::string> options = {}) {
        env.push_back({"DISPLAY", display});
        if (firmware_mode) env.push_back({"FACEMON_FIRMWARE", firmware_mode});
        output = (dir / "console.txt").string();
        std::vector<std::string> argv = {std::string(PQ_BIN_DIR) + "/Facemon"};
        argv.insert(argv.end(), options.begin(), options.end());
        facemon = spawn(argv, (dir / "run").string(), output, env);
        ASSERT_GT(facemon, 0);
        // Found by its title and shown (it is shaped before it is shown).
        ASSERT_TRUE(wait_until([&] { return window_info().find("IsViewable") != std::string::npos; }, patience))
           ;
    }

    std::string window_info(const std::string& options = "") {
        return run("xwininfo -display " + display + " -name Facemon " + options);
    }

    int window_value(const std::string& label) {
        const std::string info = window_info();
        const size_t at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    }

    // The whole screen, 3 bytes a pixel.
    std::string screenshot(const std::string& on = "") {
        return run("xwd -display " + (on.empty() ? display : on) + " -root -silent | convert xwd:- -depth 8 rgb:-");
    }

    // The display as the firmware last sent it, 320 x 240 RGB, from the
    // bitmap Facemon writes of every image it shows.
    std::string sent_frame(const std::string& dump) { return run("convert bmp:" + dump + " -depth 8 rgb:-"); }

    // The share of pixels in which two such frames differ (1 when either
    // is missing or they differ in size).
    static double differing(const std::string& a, const std::string& b) {
        if (a.size() != b.size() || a.empty()) return 1.0;
        size_t n = 0;
        for (size_t i = 0; i < a.size(); i += 3) n += a.compare(i, 3, b, i, 3) != 0;
        return static_cast<double>(n) / static_cast<double>(a.size() / 3);
    }

    // Display pixels of a screenshot that differ from the firmware's last
    // image, decoded independently of the panel through the bitmap it
    // wrote; -1 while there is none or a new image came meanwhile.
    int display_mismatches(const std::string& dump, const std::string& on = "") {
        const std::string before = read_file(dump);
        const std::string shot = screenshot(on);
        if (before.empty() || read_file(dump) != before) return -1;
        const std::string sent = sent_frame(dump);
        if (sent.size() != 320u * 240u * 3u) return -1;
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const size_t at = (static_cast<size_t>(y) * 320 + x) * 3;
                const rgb want = {static_cast<uint8_t>(sent[at]), static_cast<uint8_t>(sent[at + 1]),
                                  static_cast<uint8_t>(sent[at + 2])};
                if (!(pixel(shot, display_left + x, display_top + y) == want)) ++wrong;
            }
        return wrong;
    }

    static rgb pixel(const std::string& shot, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * screen_w + x) * 3;
        if (shot.size() < at + 3) return {1, 2, 3};
        return {static_cast<uint8_t>(shot[at]), static_cast<uint8_t>(shot[at + 1]),
                static_cast<uint8_t>(shot[at + 2])};
    }

    static rgb picture(int x, int y) {
        const unsigned char* p = panel_picture_rgb + (static_cast<size_t>(y) * panel_picture_width + x) * 3;
        return {p[0], p[1], p[2]};
    }

    // Pixels of the face of the instrument, away from the display and the
    // outline's edge: where the panel picture shows through.
    static int picture_mismatches(const std::string& shot, int ox, int oy) {
        int bad = 0;
        for (int y = 60; y < 500; y += 9)
            for (int x = 60; x < 780; x += 9) {
                if (x >= 140 && x < 490 && y >= 155 && y < 425) continue;
                if (!(pixel(shot, ox + x, oy + y) == picture(x, y))) ++bad;
            }
        return bad;
    }

    void xdotool(const std::string& args) {
        int status = 0;
        run("xdotool " + args, &status);
        ASSERT_EQ(status, 0) << args;
    }

    // Polls the panel until a press or release arrives (or time runs out).
    // Moves with the button held may come between them: polls see the
    // latest move whenever no press or release is waiting.
    static uint32_t next_word() {
        uint32_t word = 0;
        wait_until([&] {
            word = static_cast<uint32_t>(CheckInput());
            return (word & 0x80000000u) != 0;
        }, patience);
        return word;
    }

    std::vector<pid_t> children(pid_t pid) {
        std::vector<pid_t> out;
        std::istringstream s(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
        for (pid_t c; s >> c;) out.push_back(c);
        return out;
    }
    // The Tessary Facemon started, once it has one within 5 s; 0 when none.
    pid_t facemons_tessary() {
        pid_t tessary = 0;
        wait_until([&] {
            const auto c = children(facemon);
            tessary = c.empty() ? 0 : c[0];
            return tessary != 0;
        }, patience);
        return tessary;
    }
    // True once the firmware's console said it started, within 15 s.
    bool firmware_started() {
        return wait_until([&] {
            return read_file(output).find("Init OK - we're good to go Tavo") != std::string::npos;
        }, patience);
    }

    pid_t xvfb = -1;
    pid_t facemon = -1;
    pid_t second_xvfb = -1, second_facemon = -1, tessary_by_hand = -1;
    std::string second_output;
    std::string display;
    fs::path dir;
    std::string output;
};

TEST_F(PanelEndToEnd, WindowIsTheShapedInstrumentTitledFacemon) {
    start_facemon("none");
    EXPECT_EQ(window_value("Absolute upper-left X:"), 0);
    EXPECT_EQ(window_value("Absolute upper-left Y:"), 0);
    EXPECT_EQ(window_value("Width:"), panel_picture_width);
    EXPECT_EQ(window_value("Height:"), panel_picture_height);
    // The shape follows the outline: its bounding box (3, 4)-(834, 552).
    EXPECT_NE(window_info("-shape").find("Window shape extents:  831x548+3+4"), std::string::npos)
        << window_info("-shape");
    const std::string props =
        run("xprop -display " + display + " -name Facemon WM_NAME _NET_WM_NAME WM_CLASS WM_NORMAL_HINTS");
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Facemon\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Facemon\""), std::string::npos) << props;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"Facemon\", \"Facemon\""), std::string::npos) << props;
    EXPECT_NE(props.find("program specified minimum size: 837 by 555"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 837 by 555"), std::string::npos) << props;

    // Before the first image: the background and the display's frame only.
    std::string shot;
    EXPECT_TRUE(wait_until([&] {
        shot = screenshot();
        return pixel(shot, 300, 300) == (rgb{150, 140, 135});
    }, patience));
    EXPECT_EQ(pixel(shot, 700, 300), (rgb{150, 140, 135}));
    EXPECT_EQ(pixel(shot, 300, 100), (rgb{150, 140, 135}));
    EXPECT_EQ(pixel(shot, 151, 300), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel(shot, 300, 167), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel(shot, 300, 300), (rgb{150, 140, 135}));
    // Outside the shape the root window shows.
    EXPECT_NE(pixel(shot, 1, 1), (rgb{150, 140, 135}));
}

TEST_F(PanelEndToEnd, ImagesClicksAndDragsThroughTheLink) {
    start_facemon("none");
    ASSERT_TRUE(wait_until([] { return Init4Win() == 0; }, patience));

    // A palette of our own and an image that uses all of it.
    std::vector<uint8_t> buffer(307200, 0);
    buffer[0] = 240;
    auto color_of = [](int i) { return rgb{static_cast<uint8_t>((i * 7) & 255), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i)}; };
    for (int i = 0; i < 256; ++i) {
        const rgb c = color_of(i);
        buffer[4 + i * 4] = c.b, buffer[5 + i * 4] = c.g, buffer[6 + i * 4] = c.r;
    }
    ASSERT_EQ(BW_DisplayImage(buffer.data(), static_cast<int>(buffer.size())), 1);
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[0] = 320 & 255, buffer[1] = 320 >> 8, buffer[2] = 240;
    auto index_at = [](int x, int row) { return static_cast<uint8_t>((x + 3 * row) & 255); };
    for (int row = 0; row < 240; ++row)  // bottom row first
        for (int x = 0; x < 320; ++x) buffer[4 + row * 320 + x] = index_at(x, row);
    ASSERT_EQ(Clr256_DisplayImage(buffer.data(), static_cast<int>(buffer.size())), 1);

    std::string shot;
    int wrong = 0;
    wait_until([&] {
        shot = screenshot();
        wrong = 0;
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 320; ++x)
                if (!(pixel(shot, display_left + x, display_top + 239 - row) == color_of(index_at(x, row)))) ++wrong;
        return wrong == 0;
    }, patience);
    EXPECT_EQ(wrong, 0) << "display pixels that differ from the image sent";
    EXPECT_EQ(picture_mismatches(shot, 0, 0), 0) << "the panel picture does not show";

    // A click on the display: press and release, in that order.
    EXPECT_EQ(CheckInput(), 0);
    xdotool("mousemove 300 250 click 1");
    EXPECT_EQ(next_word(), 0x80A00091u);
    EXPECT_EQ(next_word(), 0x80A00091u);
    EXPECT_EQ(CheckInput(), 0);
    EXPECT_EQ(SimpleBeep(), 0);

    // Dragging by the left side moves the panel and presses no soft key.
    xdotool("mousemove 100 300 mousedown 1");
    xdotool("mousemove 130 320");
    xdotool("mousemove 150 330");
    // The window follows the pointer; release once it has caught up.
    ASSERT_TRUE(wait_until([&] { return window_value("Absolute upper-left X:") == 50; }, patience)) << window_info();
    EXPECT_EQ(window_value("Absolute upper-left Y:"), 30);
    xdotool("mouseup 1");
    EXPECT_EQ(next_word(), 0x806E7FFFu);
    EXPECT_EQ(next_word(), 0x806E7FFFu);
    EXPECT_EQ(window_value("Absolute upper-left X:"), 50);
    // The drag is over: a click elsewhere moves nothing.
    xdotool("mousemove 400 300 click 1");  // client (350, 270): display (195, 140)
    EXPECT_EQ(next_word(), 0x808C00C3u);
    EXPECT_EQ(next_word(), 0x808C00C3u);
    EXPECT_EQ(window_value("Absolute upper-left X:"), 50);

    // A right click closes the panel.
    xdotool("mousemove 700 330 click 3");
    int status = 0;
    ASSERT_TRUE(ended_within(facemon, patience, &status));
    facemon = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The link notices that the panel has gone and answers 0.
    EXPECT_EQ(SimpleBeep(), 0);
}

TEST_F(PanelEndToEnd, F1ShowsTheAboutBoxWhichHoldsTheInputUntilOk) {
    start_facemon("none");
    ASSERT_TRUE(wait_until([] { return Init4Win() == 0; }, patience));
    xdotool("mousemove 650 300 key F1");
    auto about_shown = [&] {
        return run("xwininfo -display " + display + " -name 'About Facemon'").find("IsViewable") != std::string::npos;
    };
    ASSERT_TRUE(wait_until(about_shown, patience));
    // While it is up, clicks on the panel make no touch words.
    xdotool("mousemove 300 250 click 1");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(CheckInput(), 0);
    // Its OK button (the box stands at (250, 200) over the panel) closes it.
    xdotool("mousemove 480 290 click 1");
    EXPECT_TRUE(wait_until([&] { return !about_shown(); }, patience));
    xdotool("mousemove 300 250 click 1");
    EXPECT_EQ(next_word(), 0x80A00091u);
}

TEST_F(PanelEndToEnd, StartsTessaryBesideItselfAndEndsItOnClose) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    const pid_t tessary = facemons_tessary();
    ASSERT_NE(tessary, 0);
    const std::string proc = "/proc/" + std::to_string(tessary);
    EXPECT_EQ(fs::read_symlink(proc + "/exe"), fs::path(PQ_BIN_DIR) / "Tessary");
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), dir / "run");
    EXPECT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    // The firmware's first image paints the panel picture.
    std::string shot;
    EXPECT_TRUE(wait_until([&] {
        shot = screenshot();
        return picture_mismatches(shot, 0, 0) == 0;
    }, patience));
    EXPECT_NE(pixel(shot, 300, 300), (rgb{150, 140, 135})) << "no firmware frame in the display";
    // The display shows the last image the firmware sent, through its
    // palette: decoded independently from the bitmap the panel wrote.
    int wrong = -1;
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(dump)) == 0; }, patience))
        << wrong << " display pixels differ from the firmware's last image";

    xdotool("mousemove 700 300 click 3");
    int status = 0;
    ASSERT_TRUE(ended_within(facemon, patience, &status));
    facemon = -1;
    EXPECT_TRUE(wait_until([&] { return kill(tessary, 0) != 0 && errno == ESRCH; }, patience))
        << "Tessary outlived the panel";
}

// Started in a folder without the input files, the firmware cannot open
// them and ends: Facemon says so on its own console and on the panel, with
// the firmware's last console lines, and a click on the panel closes it,
// where it used to stay a blank grey panel for ever.
TEST_F(PanelEndToEnd, InAFolderWithoutItsInputsSaysWhyTheFirmwareEnded) {
    for (const auto& f : fs::directory_iterator(dir / "run")) fs::remove(f.path());
    start_facemon("inherit");
    const std::string ended = "Facemon: Tessary has ended";
    ASSERT_TRUE(wait_until([&] { return read_file(output).find(ended) != std::string::npos; }, 30s))
        << read_file(output).substr(0, 2000);
    // Its own words, after the firmware's: the line the firmware ended on.
    EXPECT_TRUE(wait_until([&] { return read_file(output).find("click the panel to close it") != std::string::npos; },
                           5s));
    const std::string said = read_file(output);
    const std::string own = said.substr(said.find(ended));
    EXPECT_NE(own.find("Can't open file zorudata.tst"), std::string::npos) << own;
    // The panel: the display holds the text, black on white, where nothing
    // but the grey background stood.
    int white = 0, black = 0;
    EXPECT_TRUE(wait_until([&] {
        const std::string shot = screenshot();
        white = black = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const rgb p = pixel(shot, display_left + x, display_top + y);
                white += p == rgb{255, 255, 255};
                black += p == rgb{0, 0, 0};
            }
        return white > 320 * 240 / 2 && black > 200;
    }, 15s)) << white << " white, " << black << " black display pixels";
    xdotool("mousemove 300 250 click 1");
    int status = 0;
    EXPECT_TRUE(ended_within(facemon, 10s, &status)) << "the click did not close the panel";
    if (WIFEXITED(status) || WIFSIGNALED(status)) facemon = -1;
}

// The firmware keeps to the computer's clock: on the default inputs the
// scenario's first motor start (its inrush trace) comes about 151 s after
// the start, so 20 s show none; with --fast, which Facemon hands to its
// Tessary, rounds of the scenario (152 s each) follow in seconds: three
// within a minute even in the sanitizer build on a busy machine (about
// twenty in 10 s in the normal build).
TEST_F(PanelEndToEnd, PacedByDefaultAndFastOnRequest) {
    auto rounds = [&] {
        const std::string out = read_file(output);
        int n = 0;
        for (size_t at = 0; (at = out.find(" InrSamp:0 ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "paced");
        start_facemon("inherit", {}, fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{});
        const pid_t tessary = facemons_tessary();
        ASSERT_NE(tessary, 0);
        std::string cmdline = read_file("/proc/" + std::to_string(tessary) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        EXPECT_EQ(cmdline.find("--fast") != std::string::npos, fast) << cmdline;
        ASSERT_TRUE(firmware_started());
        if (fast) {
            // Two rounds end 303 s into the scenario: seen sooner, the
            // firmware ran ahead of the clock.
            EXPECT_TRUE(wait_until([&] { return rounds() >= 2; }, 240s)) << rounds() << " rounds";
        } else {
            std::this_thread::sleep_for(20s);
            EXPECT_EQ(rounds(), 0);
            EXPECT_EQ(read_file(output).find("Behind the computer's clock"), std::string::npos);
        }
        xdotool("mousemove 700 300 click 3");
        int status = 0;
        ASSERT_TRUE(ended_within(facemon, patience, &status));
        facemon = -1;
    }
}

// A home button opens its screen and its Exit key comes back: the frames the
// firmware sends show the new screen, then the home screen again.
TEST_F(PanelEndToEnd, HomeButtonOpensItsScreenAndExitReturns) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    // The display as the firmware last sent it, 320 x 240 RGB.
    auto frame = [&] { return sent_frame(dump); };
    ASSERT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    std::string home;
    ASSERT_TRUE(wait_until([&] {
        home = frame();
        return home.size() == 320u * 240u * 3u;
    }, patience));
    // Meter, second home button of the first row: display (121, 100).
    xdotool("mousemove " + std::to_string(155 + 121) + " " + std::to_string(170 + 100) + " click 1");
    std::string opened;
    EXPECT_TRUE(wait_until([&] {
        opened = frame();
        return differing(opened, home) > 0.3;
    }, patience)) << "the Meter button opened no screen";
    // Soft key 6 (Exit) at the right end of the bottom bar: display (290, 229).
    xdotool("mousemove " + std::to_string(155 + 290) + " " + std::to_string(170 + 229) + " click 1");
    EXPECT_TRUE(wait_until([&] { return differing(frame(), home) < 0.05; }, patience))
        << "soft key 6 did not return to the home screen";
    xdotool("mousemove 700 300 click 3");
    ASSERT_TRUE(ended_within(facemon, patience, nullptr));
    facemon = -1;
}

// The report screens through the real panel: Reports, then EN50160 (its
// configuration notice is answered) and back, then Reports, then Status
// and back.
TEST_F(PanelEndToEnd, ReportsOpensTheEn50160ViewerAndTheStatusPanel) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    auto frame = [&] { return sent_frame(dump); };
    // A click on the display at (x, y), y counted from the display's top.
    auto click = [&](int x, int y) {
        xdotool("mousemove " + std::to_string(155 + x) + " " + std::to_string(170 + y) + " click 1");
    };
    auto changes_from = [&](const std::string& before, double share, std::string* after) {
        return wait_until([&] {
            *after = frame();
            return after->size() == 320u * 240u * 3u && differing(*after, before) > share;
        }, patience);
    };
    ASSERT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    std::string home;
    ASSERT_TRUE(wait_until([&] {
        home = frame();
        return home.size() == 320u * 240u * 3u;
    }, patience));
    std::string menu, viewer, panel;
    // Reports, the fourth home button of the second row.
    click(202, 175);
    ASSERT_TRUE(changes_from(home, 0.02, &menu)) << "Reports opened no menu";
    click(120, 97);  // EN50160
    ASSERT_TRUE(changes_from(menu, 0.05, &viewer)) << "EN50160 opened nothing";
    // The notice that the set-up is not strictly EN 50160 waits for its OK
    // key, which sits in its box: tap down the middle until the box is gone.
    std::string notice = viewer;
    bool answered = false;
    for (int y = 200; y >= 40 && !answered; y -= 10) {
        click(160, y);
        answered = wait_until([&] { return differing(frame(), notice) > 0.02; }, 1500ms);
    }
    ASSERT_TRUE(answered) << "the configuration notice could not be answered";
    viewer = frame();
    const std::string shot = screenshot();
    EXPECT_FALSE(shot.empty());
    click(290, 229);  // 6=Exit
    EXPECT_TRUE(wait_until([&] { return differing(frame(), home) < 0.05; }, patience))
        << "the viewer's Exit did not return to the home screen";
    click(202, 175);
    ASSERT_TRUE(changes_from(home, 0.02, &menu));
    click(198, 97);  // Status
    ASSERT_TRUE(changes_from(menu, 0.2, &panel)) << "Status opened nothing";
    click(290, 229);
    EXPECT_TRUE(wait_until([&] { return differing(frame(), home) < 0.05; }, patience))
        << "the status panel's Exit did not return to the home screen";
    xdotool("mousemove 700 300 click 3");
    ASSERT_TRUE(ended_within(facemon, patience, nullptr));
    facemon = -1;
}

TEST_F(PanelEndToEnd, FirmwareRunsInAnIconicTerminalWhenOneIsInstalled) {
    if (access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
    start_facemon(nullptr);
    pid_t term = 0;
    ASSERT_TRUE(wait_until([&] {
        const auto c = children(facemon);
        term = c.empty() ? 0 : c[0];
        return term != 0;
    }, patience));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(term) + "/exe"), fs::path("/usr/bin/xterm"));
    // The terminal's child runs the Tessary beside Facemon (once it has
    // left the terminal's own code behind).
    pid_t tessary = 0;
    EXPECT_TRUE(wait_until([&] {
        const auto c = children(term);
        tessary = c.empty() ? 0 : c[0];
        std::error_code e;
        return tessary != 0 &&
               fs::read_symlink("/proc/" + std::to_string(tessary) + "/exe", e) == fs::path(PQ_BIN_DIR) / "Tessary";
    }, patience));
    std::string term_info;
    EXPECT_TRUE(wait_until([&] {
        term_info = run("xwininfo -display " + display + " -name TESSARY");
        return term_info.find("\"TESSARY\"") != std::string::npos;
    }, patience));
    // No window manager runs here: the terminal opens where it is placed,
    // beside the panel and clear of it.
    auto value = [](const std::string& info, const std::string& label) {
        const size_t at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    const int tx = value(term_info, "Absolute upper-left X:"), ty = value(term_info, "Absolute upper-left Y:");
    const int tw = value(term_info, "Width:"), th = value(term_info, "Height:");
    const int px = window_value("Absolute upper-left X:"), py = window_value("Absolute upper-left Y:");
    ASSERT_GT(tw, 0) << term_info;
    const bool apart = tx >= px + panel_picture_width || tx + tw <= px || ty >= py + panel_picture_height ||
                       ty + th <= py;
    EXPECT_TRUE(apart) << "terminal " << tw << "x" << th << "+" << tx << "+" << ty << " over the panel at " << px
                       << "," << py;

    xdotool("mousemove 700 300 click 3");
    int status = 0;
    ASSERT_TRUE(ended_within(facemon, patience, &status));
    facemon = -1;
    EXPECT_TRUE(wait_until([&] { return kill(term, 0) != 0 && errno == ESRCH; }, patience)) << "the terminal stayed";
    if (tessary) {
        EXPECT_TRUE(wait_until([&] { return kill(tessary, 0) != 0 && errno == ESRCH; }, patience))
            << "Tessary outlived the panel";
    }
}

// Slow readers against the real Facemon with its firmware: the panel goes on
// serving the firmware (its images keep coming), a new client is answered at
// once, and the panel stays small.
TEST_F(PanelEndToEnd, SlowReadersStallNeitherThePanelNorTheFirmware) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    ASSERT_TRUE(wait_until([&] { return fs::exists(dump); }, patience)) << "no image from the firmware";
    char path[108];
    ASSERT_TRUE(platform::rendezvous_path(platform::panel_title, path, sizeof path));

    uint8_t poll_frame[platform::frame_header_bytes];
    platform::encode_frame_header({platform::frame_magic, platform::msg_panel_request, platform::panel_request_poll, 0},
                                  poll_frame);
    struct slow_reader {
        const char* name;
        std::function<void(int fd)> abuse;
    } cases[] = {
        {"pipelines requests and never reads a reply",
         [&](int fd) {
             std::vector<uint8_t> many;
             for (int i = 0; i < 4000; ++i) many.insert(many.end(), poll_frame, poll_frame + sizeof poll_frame);
             ssize_t r = send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
             (void)r;
         }},
        {"asks one at a time and lets the replies pile up",
         [&](int fd) {
             for (int i = 0; i < 100000; ++i) {
                 int queued = 0, now = 0;
                 ioctl(fd, FIONREAD, &queued);
                 if (send(fd, poll_frame, sizeof poll_frame, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof poll_frame) break;
                 // Until an answer has not come for 100 ms, looking every 0.2 ms.
                 int waited = 0;
                 while (ioctl(fd, FIONREAD, &now) == 0 && now <= queued && waited++ < 500)
                     std::this_thread::sleep_for(200us);
                 if (now <= queued) break;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        platform::touch_mailbox* mailbox = nullptr;
        ASSERT_TRUE(platform::panel_connect_path(path, platform::panel_title, &fd, &mailbox));
        c.abuse(fd);

        // The firmware's images keep coming: every one is a new file.
        struct stat first{};
        ASSERT_EQ(stat(dump.c_str(), &first), 0);
        EXPECT_TRUE(wait_until([&] {
            struct stat now{};
            return stat(dump.c_str(), &now) == 0 && now.st_ino != first.st_ino;
        }, patience)) << "the firmware sent no image while the slow reader was connected";


        // A new, well-behaved client: the best of three tries.
        double best_ms = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            int good = -1;
            platform::touch_mailbox* mb = nullptr;
            if (!platform::panel_connect_path(path, platform::panel_title, &good, &mb)) continue;
            timeval tv{2, 0};
            setsockopt(good, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            int32_t word = -1;
            const int ok = platform::panel_exchange(good, platform::msg_panel_request, platform::panel_request_poll,
                                                    nullptr, 0, &word);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            close(good);
            platform::mailbox_unmap(mb);
            if (ok == 1) best_ms = std::min(best_ms, ms);
        }
        EXPECT_LT(best_ms, 100.0) << "a well-behaved client's first answer, in ms";

        const std::string status = read_file("/proc/" + std::to_string(facemon) + "/status");
        const size_t at = status.find("VmRSS:");
        ASSERT_NE(at, std::string::npos);
        const long rss_kib = std::atol(status.c_str() + at + 6);
        EXPECT_LT(rss_kib, 64 * 1024) << "Facemon's resident memory, KiB";
        std::printf("  slow reader that %s: new client answered in %.2f ms, Facemon RSS %ld KiB\n", c.name, best_ms,
                    rss_kib);

        // The panel has closed the slow reader's connection.
        pollfd p{fd, POLLIN, 0};
        std::vector<uint8_t> drain(1 << 16);
        bool closed = false;
        for (int i = 0; i < 200 && !closed; ++i) {
            if (poll(&p, 1, 20) > 0) closed = recv(fd, drain.data(), drain.size(), MSG_DONTWAIT) == 0;
        }
        EXPECT_TRUE(closed);
        close(fd);
        platform::mailbox_unmap(mailbox);
    }
}

}  // namespace

// ------------------------------------------------------------ event display

#include "firmware/screens/events/event_fixture.h"

namespace {

// Where the screens of the way to the event list put their keys, learnt
// from the same firmware run in this process on a panel of its own, as
// display points (firmware rows, 0 at the bottom).
struct learnt_points {
    uint32_t start_menu_auto[2] = {};  // Start Menu, automatic setup (8)
    uint32_t auto_ok[2] = {};          // the automatic setup's accept key (5)
    uint32_t start_now[2] = {};        // Monitoring menu, "1 Start Now!" (8)
    uint32_t stop_now[2] = {};         // the control menu's stop (8)
    uint32_t events[2] = {};           // home, Events (13)
    uint32_t start_setup[2] = {};      // home, START/SETUP (6)
};

learnt_points learn_points(const fs::path& inputs) {
    learnt_points p;
    const fs::path old = fs::current_path();
    const fs::path run = inputs.parent_path() / "learn";
    fs::create_directories(run);
    for (const auto& f : fs::directory_iterator(inputs))
        if (f.is_regular_file()) fs::copy_file(f.path(), run / f.path().filename(), fs::copy_options::overwrite_existing);
    fs::current_path(run);
    {
        fake_panel panel;
        EXPECT_TRUE(panel.running());
        set_console_sink(event_test::quiet);
        system_init();
        home_loop_state home{255, 0};
        home_outer_pass(&home);
        // START/SETUP is the wide key under the buttons; its zone comes with
        // the home screen's status pass.
        p.start_setup[0] = 159;
        p.start_setup[1] = 10;
        EXPECT_TRUE(event_test::zone_centre(13, &p.events[0], &p.events[1]));
        event_test::panel_script s(&panel);
        s.steps = {
            {"", [] { return event_test::has_zone(8) && event_test::has_zone(9) && !event_test::has_zone(13); },
             [&] { event_test::zone_centre(8, &p.start_menu_auto[0], &p.start_menu_auto[1]); }, {8}},
            {"", [] { return event_test::has_zone(5) && !event_test::has_zone(9); },
             [&] { event_test::zone_centre(5, &p.auto_ok[0], &p.auto_ok[1]); }, {5}},
            {"", [] { return event_test::has_zone(8) && !event_test::has_zone(13); },
             [&] { event_test::zone_centre(8, &p.start_now[0], &p.start_now[1]); }, {8}},
        };
        s.start();
        home_dispatch(6, &home);
        s.stop();
        EXPECT_EQ(s.done, s.steps.size());
        EXPECT_EQ(+setup_block.start_now + setup_block.monitoring_on, 1) << "the way did not start monitoring";
        // Once monitoring runs the same key opens the control menu.
        wait_key();
        event_test::panel_script stop(&panel);
        stop.steps = {{"", [] { return event_test::has_zone(8) && !event_test::has_zone(13); },
                       [&] { event_test::zone_centre(8, &p.stop_now[0], &p.stop_now[1]); }, {8}}};
        stop.start();
        home_dispatch(6, &home);
        stop.stop();
        EXPECT_EQ(stop.done, 1u);
        set_console_sink(nullptr);
    }
    fs::current_path(old);
    return p;
}

// A frame of the panel (RGB rows from the top) back in the firmware's
// palette indices, each colour as its lowest index, so that its texts can
// be looked for where the firmware draws them.
uint8_t palette_index(uint8_t r, uint8_t g, uint8_t b) {
    for (int i = 0; i < 256; ++i)
        if (lcd_palette[i].red == r && lcd_palette[i].green == g && lcd_palette[i].blue == b) return static_cast<uint8_t>(i);
    return 0;
}
uint8_t palette_index(uint8_t color) {
    return palette_index(lcd_palette[color].red, lcd_palette[color].green, lcd_palette[color].blue);
}
void frame_to_buffer(const std::string& frame) {
    std::map<uint32_t, uint8_t> known;
    for (size_t y = 0; y < 240 && frame.size() == 320u * 240u * 3u; ++y)
        for (size_t x = 0; x < 320; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(frame.data()) + (y * 320 + x) * 3;
            const uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            auto at = known.find(key);
            if (at == known.end()) at = known.emplace(key, palette_index(p[0], p[1], p[2])).first;
            lcd_frame_buffer[(239 - y) * 320 + x] = at->second;
        }
}

// Monitoring started through the Start Menu and stopped after the scenario
// has played a few rounds, then Events, the list, the sag's row picked: the
// panel shows the frame the firmware sent.
TEST_F(PanelEndToEnd, EventListPicksAnEventAndThePanelShowsItsFrame) {
    const learnt_points p = learn_points(dir / "run");
    ASSERT_NE(p.start_now[0], 0u);
    ASSERT_NE(p.stop_now[0], 0u);
    const std::string dump = (dir / "last_image.bmp").string();
    // Fast: rounds of the scenario in seconds.
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}}, {"--fast"});
    auto frame = [&] { return sent_frame(dump); };
    auto click = [&](const uint32_t* at) {
        xdotool("mousemove " + std::to_string(155 + at[0]) + " " + std::to_string(170 + 239 - at[1]) + " click 1");
    };
    // Waits until the frame stands still.
    auto settle = [&] {
        std::string last = frame();
        wait_until([&] {
            std::this_thread::sleep_for(700ms);
            const std::string now = frame();
            const bool still = differing(now, last) < 0.001;
            last = now;
            return still;
        }, 20s);
    };
    // Clicks and waits until the frame has changed and, with `still`, stood
    // still.
    int shots = 0;
    auto click_and_see = [&](const uint32_t* at, const char* what, bool still) {
        const std::string before = frame();
        click(at);
        EXPECT_TRUE(wait_until([&] { return differing(frame(), before) > 0.02; }, patience)) << what;
        if (still) settle();
        run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_events_" + std::to_string(++shots) + ".png");
    };
    auto click_and_settle = [&](const uint32_t* at, const char* what) { click_and_see(at, what, true); };
    // Rounds of the scenario begun since monitoring started: each round
    // ends with the motor start, whose recorded currents the console counts
    // out from their first sample.
    auto rounds_monitored = [&] {
        const std::string out = read_file(output);
        size_t at = out.find("Start Monitoring!");
        int n = 0;
        while (at != std::string::npos && (at = out.find(" InrSamp:0 ", at + 1)) != std::string::npos) ++n;
        return n;
    };
    ASSERT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    ASSERT_TRUE(wait_until([&] { return frame().size() == 320u * 240u * 3u; }, patience));
    click_and_settle(p.start_setup, "START/SETUP opened no Start Menu");
    click_and_settle(p.start_menu_auto, "no automatic setup");
    click_and_settle(p.auto_ok, "the automatic setup was not accepted");
    // The firmware runs the scenario hundreds of times faster than the
    // clock and fills its card in a few seconds, which ends the run by
    // itself: from Start Now to the stop nothing waits for a still frame.
    click_and_see(p.start_now, "Start Now did not return home", false);
    // Two motor starts: a whole round between them, the sag 30 s into it.
    EXPECT_TRUE(wait_until([&] { return rounds_monitored() >= 2; }, patience)) << rounds_monitored() << " rounds";
    ASSERT_EQ(read_file(output).find("Stop Monitoring"), std::string::npos) << "the card filled before the stop";
    // Stopping sends the recording to the card, which characterises its
    // events.
    click_and_see(p.start_setup, "STOP opened no control menu", false);
    click_and_settle(p.stop_now, "the control menu did not stop");
    ASSERT_TRUE(wait_until([&] { return read_file(output).find("Stop Monitoring") != std::string::npos; }, patience))
        << "the run did not stop";
    // Events characterises what the run left before it lists it: two rounds
    // of the scenario are there to show, never "Event Data Not Available!".
    // The screen has opened once its frame shows either.
    const std::string before_events = frame();
    click(p.events);
    bool opened = false, none = false;
    EXPECT_TRUE(wait_until([&] {
        const std::string now = frame();
        if (differing(now, before_events) < 0.02) return false;
        frame_to_buffer(now);
        none = event_test::find_text("Available!", font_bold, palette_index(color_ink));
        opened = event_test::find_text("Detail", font_bold, palette_index(color_ink), nullptr, nullptr, 0, 0, 319, 20);
        return none || opened;
    }, patience)) << "Events opened nothing";
    run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_events_opened.png");
    ASSERT_FALSE(none) << "\"Event Data Not Available!\" after a run that recorded two rounds";
    ASSERT_TRUE(opened);
    settle();
    const uint32_t list_button[2] = {308, 197};
    click_and_settle(list_button, "the list button opened no list");
    // The list from its oldest event: its track pressed at the top.
    const uint32_t list_start[2] = {288, 180};
    // The sag: an RMS event on AV classified as a sag, found on the list's
    // frame, paged down a row at a time from the oldest event until it
    // shows or the list ends. On a busy machine a press can reach the
    // firmware late enough to repeat and step past rows, so a search that
    // ends without the sag starts again from the oldest event.
    // It lasts 30 cycles, the bound between the instantaneous and the
    // momentary class: where the run's half cycles fall against it decides
    // which the title says, so the row is found by its last word.
    const std::string sag_title = "Sag.";
    const uint32_t list_down[2] = {288, 40};
    std::string list;
    uint32_t title_x = 0, title_y = 0;
    bool found = false;
    for (int search = 0; !found && search < 3; ++search) {
        click(list_start);
        settle();
        list = frame();
        for (int page = 0; !found && page < 500; ++page) {
            if (page > 0) {
                click(list_down);
                wait_until([&] { return differing(frame(), list) > 0.0; }, 20s);
                settle();
                const std::string now = frame();
                if (differing(now, list) == 0.0) break;  // the last row was showing
                list = now;
            }
            frame_to_buffer(list);
            for (uint32_t from = 30; !found && from <= 206 &&
                                     event_test::find_text(sag_title.c_str(), font_bold, palette_index(color_ink), &title_x,
                                                           &title_y, 0, from, 275, 206);
                 from = title_y + 1)
                found = event_test::find_text("AV", font_bold,
                                              palette_index(static_cast<uint8_t>(system_setup_record.channel_colors[0])),
                                              nullptr, nullptr, 0, title_y, title_x, title_y);
        }
    }
    run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_event_list.png");
    ASSERT_TRUE(found) << "no row of the list shows the sag";
    const uint32_t sag_row[2] = {100, title_y + 3};
    click(sag_row);
    // The row picked is marked.
    EXPECT_TRUE(wait_until([&] { return differing(frame(), list) > 0.0; }, patience)) << "the sag's row was not picked";
    settle();
    const uint32_t ok_key[2] = {4 * softkey_width + 26, 10};
    click_and_settle(ok_key, "OK did not close the list");
    EXPECT_GT(differing(frame(), list), 0.2);
    // The sag's RMS plot, titled with it.
    frame_to_buffer(frame());
    EXPECT_TRUE(event_test::find_text(sag_title.c_str(), font_bold, palette_index(color_ink), nullptr, nullptr, 0, 186,
                                      319, 200));
    // The display shows the firmware's last image, pixel for pixel.
    int wrong = -1;
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(dump)) == 0; }, patience))
        << wrong << " display pixels differ from the firmware's last image";
    run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_event_sag.png");
    xdotool("mousemove 700 300 click 3");
    ASSERT_TRUE(ended_within(facemon, patience, nullptr));
    facemon = -1;
}

// Two panels of one user on two displays, with one runtime folder: each
// firmware talks to the panel that started it. Each display shows its own
// firmware's frames, and a click on one panel reaches only its firmware.
TEST_F(PanelEndToEnd, TwoPanelsOnTwoDisplaysEachTalkToTheirOwnFirmware) {
    const std::string dump = (dir / "last_image.bmp").string();
    const std::string second_dump = (dir / "second_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    const std::string second_display = start_xvfb(&second_xvfb);
    ASSERT_FALSE(second_display.empty()) << "the second Xvfb did not start";
    // A run folder of its own: the two firmwares keep their data apart.
    fs::copy(dir / "run", dir / "run2", fs::copy_options::recursive);
    second_output = (dir / "second_console.txt").string();
    second_facemon = spawn({std::string(PQ_BIN_DIR) + "/Facemon"}, (dir / "run2").string(), second_output,
                           {{"DISPLAY", second_display}, {"FACEMON_FIRMWARE", "inherit"},
                            {"FACEMON_IMAGE_DUMP", second_dump}});
    ASSERT_GT(second_facemon, 0);
    for (const std::string* console : {&output, &second_output})
        ASSERT_TRUE(wait_until([&] {
            return read_file(*console).find("Init OK - we're good to go Tavo") != std::string::npos;
        }, patience)) << read_file(*console).substr(0, 2000);
    // The second panel left the name to the first and said so.
    EXPECT_NE(read_file(second_output).find("another panel is running under the name \"Facemon\""), std::string::npos)
        << read_file(second_output).substr(0, 2000);
    EXPECT_EQ(read_file(output).find("another panel"), std::string::npos);

    int wrong = -1;
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(dump)) == 0; }, patience))
        << wrong << " pixels of the first display differ from its firmware's last image";
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(second_dump, second_display)) == 0; }, patience))
        << wrong << " pixels of the second display differ from its firmware's last image";

    std::string home, second_home;
    ASSERT_TRUE(wait_until([&] {
        home = sent_frame(dump);
        second_home = sent_frame(second_dump);
        return home.size() == 320u * 240u * 3u && second_home.size() == home.size();
    }, patience));
    // Meter (display (121, 100)) on the second panel opens only its firmware's screen.
    const std::string meter = std::to_string(155 + 121) + " " + std::to_string(170 + 100);
    int status = -1;
    run("DISPLAY=" + second_display + " xdotool mousemove " + meter + " click 1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(wait_until([&] { return differing(sent_frame(second_dump), second_home) > 0.3; }, patience))
        << "the click on the second panel opened no screen there";
    std::this_thread::sleep_for(1s);
    EXPECT_LT(differing(sent_frame(dump), home), 0.05) << "the first firmware took the second panel's click";
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(dump)) == 0; }, patience)) << wrong;
    // And the other way round.
    const std::string second_meter = sent_frame(second_dump);
    xdotool("mousemove " + meter + " click 1");
    EXPECT_TRUE(wait_until([&] { return differing(sent_frame(dump), home) > 0.3; }, patience))
        << "the click on the first panel opened no screen there";
    std::this_thread::sleep_for(1s);
    EXPECT_LT(differing(sent_frame(second_dump), second_meter), 0.05)
        << "the second firmware took the first panel's click";
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(second_dump, second_display)) == 0; }, patience))
        << wrong;
}

// Three peers that connect and say nothing hold the places of other
// clients only until their deadline: a Tessary started by hand meanwhile
// connects (it waits for its greeting), and after the deadline a good
// client is answered at once. The panel's own firmware goes on throughout.
TEST_F(PanelEndToEnd, IdlePeersHoldThePanelOnlyUntilTheirDeadline) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    ASSERT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    char path[108];
    ASSERT_TRUE(platform::rendezvous_path(platform::panel_title, path, sizeof path));
    auto connect_idle = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    int idle[3];
    for (int& fd : idle) fd = connect_idle();
    std::this_thread::sleep_for(200ms);

    // A Tessary started by hand, in a folder of its own, finds the panel by its name.
    fs::copy(dir / "run", dir / "by_hand", fs::copy_options::recursive);
    const std::string by_hand_output = (dir / "by_hand_console.txt").string();
    const auto started = std::chrono::steady_clock::now();
    tessary_by_hand = spawn({std::string(PQ_BIN_DIR) + "/Tessary"}, (dir / "by_hand").string(), by_hand_output, {});
    ASSERT_GT(tessary_by_hand, 0);
    ASSERT_TRUE(wait_until([&] {
        const std::string text = read_file(by_hand_output);
        return text.find("Init OK") != std::string::npos || text.find("Init failure") != std::string::npos;
    }, patience));
    EXPECT_NE(read_file(by_hand_output).find("Init OK - we're good to go Tavo"), std::string::npos)
        << read_file(by_hand_output).substr(0, 2000);
    const double waited_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("  the Tessary started by hand was greeted after %.0f ms\n", waited_ms);

    // Past the deadline the idle peers are gone: a good client is answered at once.
    std::this_thread::sleep_for(2500ms);
    for (int fd : idle) {
        // Its greeting, then the end: the panel has let it go.
        uint8_t bytes[64];
        ssize_t r;
        while ((r = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
        }
        EXPECT_EQ(r, 0) << "an idle peer still holds its place";
    }
    const auto t0 = std::chrono::steady_clock::now();
    int fd = -1;
    platform::touch_mailbox* mailbox = nullptr;
    ASSERT_TRUE(platform::panel_connect_path(path, platform::panel_title, &fd, &mailbox));
    int32_t word = -1;
    EXPECT_EQ(platform::panel_exchange(fd, platform::msg_panel_request, platform::panel_request_poll, nullptr, 0, &word),
              1);
    const double answer_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(answer_ms, 100.0) << "a good client's first answer after the deadline";
    close(fd);
    platform::mailbox_unmap(mailbox);
    for (int f : idle) close(f);
    end(&tessary_by_hand);
    int wrong = -1;
    EXPECT_TRUE(wait_until([&] { return (wrong = display_mismatches(dump)) == 0; }, patience)) << wrong;
}

// A client that connects and stays idle takes none of the user's clicks:
// a home button still opens its screen.
TEST_F(PanelEndToEnd, IdleClientLeavesTheClicksToTheFirmware) {
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}});
    ASSERT_TRUE(firmware_started()) << read_file(output).substr(0, 2000);
    std::string home;
    ASSERT_TRUE(wait_until([&] {
        home = sent_frame(dump);
        return home.size() == 320u * 240u * 3u;
    }, patience));
    // Connected after the firmware, by name, one poll answered, then idle.
    ASSERT_EQ(Init4Win(), 0);
    EXPECT_EQ(CheckInput(), 0);
    xdotool("mousemove " + std::to_string(155 + 121) + " " + std::to_string(170 + 100) + " click 1");
    EXPECT_TRUE(wait_until([&] { return differing(sent_frame(dump), home) > 0.3; }, patience))
        << "the Meter button opened no screen with an idle client connected";
    EXPECT_EQ(CheckInput(), 0) << "the idle client got the click";
}

}  // namespace

// Every beep the firmware asks for rings the X bell once: an X client that
// listens for the keyboard extension's bell notices counts them.
TEST_F(PanelEndToEnd, EveryBeepRingsTheXBell) {
    start_facemon("none");
    ASSERT_TRUE(wait_until([] { return Init4Win() == 0; }, patience));
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(x, &opcode, &event_base, &error_base, &major, &minor));
    ASSERT_TRUE(XkbSelectEvents(x, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
    XSync(x, False);
    constexpr int asked = 5;
    for (int i = 0; i < asked; ++i) EXPECT_EQ(SimpleBeep(), 0);
    int bells = 0;
    auto drain = [&] {
        while (XPending(x) > 0) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == event_base && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++bells;
        }
    };
    wait_until([&] {
        drain();
        return bells >= asked;
    }, patience);
    std::this_thread::sleep_for(200ms);  // and no bell more than asked for
    drain();
    EXPECT_EQ(bells, asked);
    XCloseDisplay(x);
}

// ------------------------------------------------------------ five dips

namespace {

// The script of the five-dip run: a quiet supply, a long quiet lead, five
// 10-cycle dips of the three voltages 5 s apart, then quiet. Fast, the
// script runs hundreds of times faster than the clock from the firmware's
// start, so the lead keeps the dips clear of the set-up. Every 4.4 minutes
// of the lead, and once after the dips, a 0 A recording plays on ID: the
// console's " InrSamp:0 " tells the test where the script stands.
constexpr int lead_markers = 12;
std::string five_dips_script() {
    std::string s =
        "freqx100 6000\nwave 9\ninput 0 1 2 3 4 5 6 7\nrms 120\ninput 0 2 4\nrms 10\ninput 1 3 5\nrms 1\ninput 6\n"
        "rms 0\ninput 7\nphase 0\ninput 0\nphase -120\ninput 2\nphase 120\ninput 4\n"
        "phase -30\ninput 1\nphase -150\ninput 3\nphase 90\ninput 5\n";
    s += "repeat " + std::to_string(lead_markers) + "\ncycle 16000\ninrush mark.txt sampcyc 128 input 7\nendrep\n";
    for (int dip = 0; dip < 5; ++dip) s += "rms 84 input 0 2 4\ncycle 10\nrms 120 input 0 2 4\ncycle 300\n";
    s += "cycle 1200\ninrush mark.txt sampcyc 128 input 7\n";
    return s;
}
// Two cycles of a sine on one input, 128 samples a cycle.
std::string marker_recording() {
    std::string s = "; Two cycles of a sine: the five-dip run's marks.\n";
    for (int k = 0; k < 256; ++k) s += std::to_string(std::sin(2 * M_PI * k / 128.0)) + "\n";
    return s;
}

}  // namespace

// A real fast run of a quiet supply with five 10-cycle dips, stopped with
// Stop Now: Events lists the five sags and the status panel counts them.
TEST_F(PanelEndToEnd, FiveDipsStoppedByHandAreFiveSagsInEventsAndStatus) {
    std::ofstream(dir / "run" / "zorudata.tst") << five_dips_script();
    std::ofstream(dir / "run" / "mark.txt") << marker_recording();
    const learnt_points p = learn_points(dir / "run");
    ASSERT_NE(p.start_now[0], 0u);
    ASSERT_NE(p.stop_now[0], 0u);
    const std::string dump = (dir / "last_image.bmp").string();
    start_facemon("inherit", {{"FACEMON_IMAGE_DUMP", dump}}, {"--fast"});
    auto frame = [&] { return sent_frame(dump); };
    // A display point (firmware rows, 0 at the bottom).
    auto click = [&](uint32_t x, uint32_t y) {
        xdotool("mousemove " + std::to_string(155 + x) + " " + std::to_string(170 + 239 - y) + " click 1");
    };
    auto settle = [&] {
        std::string last = frame();
        wait_until([&] {
            std::this_thread::sleep_for(700ms);
            const std::string now = frame();
            const bool still = differing(now, last) < 0.001;
            last = now;
            return still;
        }, 30s);
    };
    int shots = 0;
    auto click_and_see = [&](const uint32_t* at, const char* what, bool still) {
        const std::string before = frame();
        click(at[0], at[1]);
        EXPECT_TRUE(wait_until([&] { return differing(frame(), before) > 0.02; }, 30s)) << what;
        if (still) settle();
        run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_dips_" + std::to_string(++shots) + ".png");
    };
    auto console = [&] { return read_file(output); };
    auto marks = [](const std::string& text, size_t end) {
        int n = 0;
        for (size_t at = 0; (at = text.find(" InrSamp:0 ", at)) != std::string::npos && at < end; ++at) ++n;
        return n;
    };
    ASSERT_TRUE(firmware_started()) << console().substr(0, 2000);
    ASSERT_TRUE(wait_until([&] { return frame().size() == 320u * 240u * 3u; }, 15s));
    click_and_see(p.start_setup, "START/SETUP opened no Start Menu", true);
    click_and_see(p.start_menu_auto, "no automatic setup", true);
    click_and_see(p.auto_ok, "the automatic setup was not accepted", true);
    click_and_see(p.start_now, "Start Now did not return home", false);
    ASSERT_TRUE(wait_until([&] { return console().find("Start Monitoring!") != std::string::npos; }, 30s));
    {
        const std::string text = console();
        const int before = marks(text, text.find("Start Monitoring!"));
        std::printf("  monitoring began after %d of the lead's %d marks\n", before, lead_markers);
        ASSERT_LT(before, lead_markers - 1) << "monitoring began after the quiet lead: the dips came first";
    }
    // The five dips and the quiet after them have played.
    EXPECT_TRUE(wait_until([&] { return marks(console(), std::string::npos) > lead_markers; }, 600s))
        << marks(console(), std::string::npos) << " marks";
    ASSERT_EQ(console().find("Stop Monitoring"), std::string::npos) << "the run ended before the stop";
    click_and_see(p.start_setup, "STOP opened no control menu", true);
    click_and_see(p.stop_now, "the control menu did not stop", false);
    ASSERT_TRUE(wait_until([&] { return console().find("Stop Monitoring") != std::string::npos; }, 30s));
    settle();

    // Events, then its list from the oldest event.
    click_and_see(p.events, "Events opened nothing", true);
    frame_to_buffer(frame());
    ASSERT_FALSE(event_test::find_text("Available!", font_bold, palette_index(color_ink)))
        << "Events says \"Event Data Not Available!\"";
    // The list: its frame and its track, grey.
    auto list_shown = [&] {
        frame_to_buffer(frame());
        const uint8_t grey = palette_index(color_grey);
        return lcd_frame_buffer[100 * 320 + 3] == grey && lcd_frame_buffer[100 * 320 + 278] == grey;
    };
    const uint32_t list_button[2] = {308, 197};
    click(list_button[0], list_button[1]);
    // A tap the busy firmware took for a touch of no key is tapped again:
    // what is under test is what the list shows, not the tap.
    if (!wait_until(list_shown, 15s)) click(list_button[0], list_button[1]);
    ASSERT_TRUE(wait_until(list_shown, 15s)) << "the list button opened no list";
    settle();
    const uint32_t list_start[2] = {288, 180};
    click(list_start[0], list_start[1]);
    settle();
    run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_dips_list.png");
    // The list a row at a time from its oldest event to its end. A row is
    // known by its ink (its time and title), which the selected row's tint
    // leaves as it is; the sags are counted by their distinct rows, so a
    // late press that steps twice repeats nothing and, as long as each new
    // frame still shows a row of the one before, misses nothing.
    using row_ink = std::vector<uint32_t>;
    std::vector<row_ink> sag_rows;
    std::vector<row_ink> page, last_page;
    size_t rows_seen = 0;
    const uint32_t list_down[2] = {288, 40};
    std::string list = frame();
    for (int step = 0; step < 400; ++step) {
        frame_to_buffer(list);
        page.clear();
        for (uint32_t k = 0; k < 9; ++k) {
            const uint32_t y = 209 - 19 * (k + 1);
            row_ink ink;
            for (uint32_t yy = y - 3; yy <= y + 10; ++yy)
                for (uint32_t x = 6; x < 270; ++x)
                    if (lcd_frame_buffer[yy * 320 + x] == palette_index(color_ink))
                        ink.push_back((yy - (y - 3)) * 320 + x);  // where in its row
            if (ink.empty()) continue;
            if (event_test::find_text("Instantaneous Sag.", font_bold, palette_index(color_ink), nullptr, nullptr, 0,
                                      y - 4, 275, y + 11) &&
                std::find(sag_rows.begin(), sag_rows.end(), ink) == sag_rows.end())
                sag_rows.push_back(ink);
            page.push_back(ink);
        }
        if (step == 0) rows_seen = page.size();
        if (step > 0) {
            ASSERT_FALSE(page.empty());
            ASSERT_NE(std::find(last_page.begin(), last_page.end(), page.front()), last_page.end())
                << "the list stepped past rows it never showed";
            ++rows_seen;
        }
        last_page = page;
        // The list's end: two presses that move nothing (a busy firmware
        // may take one for a touch of no key).
        bool moved = false;
        for (int press = 0; press < 2 && !moved; ++press) {
            click(list_down[0], list_down[1]);
            moved = wait_until([&] { return differing(frame(), list) > 0.0; }, 10s);
        }
        if (!moved) break;
        std::this_thread::sleep_for(300ms);
        list = frame();
    }
    EXPECT_EQ(sag_rows.size(), 5u) << "sags listed, among some " << rows_seen << " events";
    const uint32_t ok_key[2] = {4 * softkey_width + 26, 10};
    click_and_see(ok_key, "OK did not close the list", true);
    const uint32_t exit_key[2] = {290, 10};
    click_and_see(exit_key, "Exit did not leave Events", true);

    // Reports, Status: the sag tile counts five.
    const uint32_t reports[2] = {202, 64}, status[2] = {198, 142};
    click_and_see(reports, "Reports opened no menu", true);
    click_and_see(status, "Status opened nothing", true);
    run("convert bmp:" + dump + " " + test_output_dir() + "/e2e_dips_status.png");
    frame_to_buffer(frame());
    // The medium panel's sag tile, row 1, column 0: its count, 5, and no
    // other number.
    auto in_sag_tile = [&](const std::string& text) {
        return event_test::find_text(text.c_str(), font_large, palette_index(color_white), nullptr, nullptr, 0, 93,
                                     106, 165);
    };
    EXPECT_TRUE(in_sag_tile("5")) << "the status panel's sag tile does not read 5";
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_FALSE(in_sag_tile(std::string(1, d) + "5") || in_sag_tile("5" + std::string(1, d)))
            << "the sag tile reads a number with the digits 5 and " << d;
    xdotool("mousemove 700 300 click 3");
    ASSERT_TRUE(ended_within(facemon, 5s, nullptr));
    facemon = -1;
}
