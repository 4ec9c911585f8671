#include "panel/panel_app.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/panel_art.h"
#include "platform/x11_window.h"

namespace {

constexpr char firmware_name[] = "Tessary";
constexpr char firmware_console_title[] = "TESSARY";
// The panel opens at the top left; the firmware's console beside it.
constexpr int panel_left = 0, panel_top = 0;
constexpr int console_gap = 8;
constexpr char about_title[] = "About Facemon";
constexpr char about_version[] = "Facemon Version 1.0";
// Test seam: "inherit" runs the firmware on our own console instead of a
// terminal window, "none" starts no firmware (tests then drive the panel).
constexpr char firmware_console_env[] = "FACEMON_FIRMWARE";
// Test seam: every image shown is also written to this file as a bitmap, so
// a test can compare the screen with what the firmware sent.
constexpr char image_dump_env[] = "FACEMON_IMAGE_DUMP";

void write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string tmp = path + ".tmp";
    // Whatever lies at the temporary name goes, and a new file is made
    // there without following links: a link planted there must not have us
    // write through it, nor a pipe hold us up.
    unlink(tmp.c_str());
    const int fd =
        open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (close(fd) == 0 && ok) std::rename(tmp.c_str(), path.c_str());
}

// The last non-empty lines of a console copy, its control characters
// replaced, each cut to what the display's width holds.
std::vector<std::string> last_console_lines(const std::string& path, size_t count, size_t width) {
    std::vector<std::string> lines;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return lines;
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t tail = 8192;
        if (st.st_size > tail) lseek(fd, st.st_size - tail, SEEK_SET);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    std::string line;
    auto keep = [&] {
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line.substr(0, width));
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            keep();
        } else {
            const unsigned char u = static_cast<unsigned char>(c);
            line += (u == '\t') ? ' ' : (u < 32 || u > 126) ? '?' : c;
        }
    }
    keep();
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace

// The frame's window, on the X11 layer.
class x11_frame_window : public frame_window {
public:
    x11_frame_window(platform::x11_window* x, bool* quit) : m_x(x), m_quit(quit) {}

    pixel_format format() override {
        const platform::x11_masks m = platform::x11_pixel_masks(m_x);
        return {m.red, m.green, m.blue};
    }
    bool set_picture(const uint32_t* pixels, int32_t width, int32_t height) override {
        return platform::x11_set_picture(m_x, pixels, width, height);
    }
    bool set_image(const uint32_t* pixels, int32_t width, int32_t height) override {
        return platform::x11_set_image(m_x, pixels, width, height);
    }
    void draw_picture() override { platform::x11_draw_picture(m_x); }
    void draw_image(int32_t x, int32_t y) override { platform::x11_draw_image(m_x, x, y); }
    void draw_frame(const panel_rect& r, int32_t pen, int32_t corner) override {
        platform::x11_draw_frame(m_x, r.left, r.top, r.right, r.bottom, pen, corner);
    }
    void set_region(const panel_point* points, size_t count) override {
        std::vector<platform::x11_point> pts(count);
        for (size_t i = 0; i < count; ++i) pts[i] = {points[i].x, points[i].y};
        platform::x11_set_shape(m_x, pts.data(), pts.size());
    }
    void beep() override { platform::x11_bell(m_x); }
    bool grab_pointer() override { return platform::x11_grab_pointer(m_x); }
    void release_pointer() override { platform::x11_ungrab_pointer(m_x); }
    void move_to(panel_point origin) override { platform::x11_move(m_x, {origin.x, origin.y}); }
    void post_close() override { *m_quit = true; }

private:
    platform::x11_window* m_x;
    bool* m_quit;
};

CPanelApp::CPanelApp() = default;

CPanelApp::~CPanelApp() { ExitInstance(); }

bool CPanelApp::InitInstance() {
    // Interrupts and terminations end the panel through its exit path, so
    // the firmware is always ended with it.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    m_signal_fd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);

    platform::x11_window_spec spec = {};
    spec.title = platform::panel_title;
    spec.wm_class = platform::panel_title;
    spec.x = panel_left, spec.y = panel_top;
    spec.width = panel_picture_width, spec.height = panel_picture_height;
    std::memcpy(spec.background, panel_background_rgb, 3);
    spec.icon_large = panel_icon_32, spec.icon_large_size = panel_icon_large;
    spec.icon_small = panel_icon_16, spec.icon_small_size = panel_icon_small;
    char why[160] = {};
    m_x = platform::x11_open(spec, why, sizeof why);
    if (!m_x) {
        std::fprintf(stderr,
                     "Facemon: %s.\nFacemon shows the instrument in a window and needs an X display. "
                     "Without one, run it under a virtual display, for example: xvfb-run -a Facemon\n",
                     why);
        return false;
    }
    m_window = std::make_unique<x11_frame_window>(m_x, &m_quit);
    m_pMainWnd = std::make_unique<CMainFrame>();
    m_pMainWnd->attach(m_window.get(), nullptr);
    if (m_pMainWnd->OnCreate() != 0) {
        std::fprintf(stderr, "Facemon: cannot build the panel picture on this display\n");
        return false;
    }
    m_pMainWnd->OnSize(0, 0);
    if (const char* dump = std::getenv(image_dump_env)) m_image_dump = dump;
    m_pMainWnd->keep_image_rows(!m_image_dump.empty());

    // Listen before the firmware starts; it is told where.
    m_serving = m_service.open(platform::panel_title);
    if (m_serving) {
        m_pMainWnd->attach(m_window.get(), m_service.mailbox());
        if (!m_service.holds_name())
            std::fprintf(stderr,
                         "Facemon: another panel is running under the name \"%s\"; this one listens at %s, "
                         "where only its own firmware finds it\n",
                         platform::panel_title, m_service.path());
        setenv(platform::panel_socket_env, m_service.path(), 1);
    } else {
        unsetenv(platform::panel_socket_env);
        std::fprintf(stderr, "Facemon: cannot take the panel's name \"%s\"; the firmware will not find it\n",
                     platform::panel_title);
    }
    start_firmware();
    // Its place is kept and the touches are its own.
    if (m_serving && m_piFirmware.pid != 0)
        m_service.set_firmware_check(
            [this](int pid) { return platform::process_descends_from(pid, m_piFirmware.pid); });
    platform::x11_map(m_x);
    return true;
}

void CPanelApp::start_firmware() {
    const char* mode = std::getenv(firmware_console_env);
    if (mode && std::strcmp(mode, "none") == 0) return;
    std::string dir;
    if (!platform::executable_dir(&dir)) {
        std::fprintf(stderr, "Facemon: cannot tell where Facemon lies; the panel runs without firmware\n");
        return;
    }
    const std::string program = dir + "/" + firmware_name;
    const bool inherit = (mode && std::strcmp(mode, "inherit") == 0) || !platform::terminal_available();
    auto argv = platform::console_command(
        program, inherit ? platform::console_mode::inherit : platform::console_mode::terminal,
        firmware_console_title, {panel_left + panel_picture_width + console_gap, panel_top});
    // The program comes last in both forms, so its options follow it.
    if (m_bFastFirmware) argv.push_back("--fast");
    // Its console is copied into a folder of our own, so that we can say
    // why it ended wherever its console went.
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/facemon-XXXXXX";
    if (mkdtemp(templ.data())) {
        m_console_dir = templ;
        m_console_copy = m_console_dir + "/console";
        argv.push_back("--console-copy");
        argv.push_back(m_console_copy);
    }
    if (!platform::process_start(argv, &m_piFirmware)) {
        std::fprintf(stderr, "Facemon: cannot start %s; the panel runs without firmware\n", program.c_str());
    }
}

void CPanelApp::firmware_ended() {
    m_firmware_ended = true;
    const std::vector<std::string> said = m_console_copy.empty() ? std::vector<std::string>{}
                                                                  : last_console_lines(m_console_copy, 9, 50);
    std::fprintf(stderr, "Facemon: %s has ended%s\n", firmware_name,
                 said.empty() ? " without a word on its console" : "; the last lines of its console:");
    for (const std::string& line : said) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "Facemon: click the panel to close it\n");
    m_ended_lines = {std::string(firmware_name) + ", the instrument's firmware, has ended."};
    m_ended_lines.push_back(said.empty() ? "Its console said nothing." : "The last lines of its console:");
    for (const std::string& line : said) m_ended_lines.push_back("  " + line);
    m_ended_lines.push_back("");
    m_ended_lines.push_back("Click the panel to close it.");
    draw_firmware_ended();
}

void CPanelApp::draw_firmware_ended() {
    std::vector<const char*> lines;
    for (const std::string& line : m_ended_lines) lines.push_back(line.c_str());
    platform::x11_draw_text_box(m_x, display_left, display_top, display_width, display_height, lines.data(),
                                lines.size());
}

void CPanelApp::OnAppAbout() {
    const char* lines[] = {about_version};
    platform::x11_about_open(m_x, about_title, lines, 1);
}

void CPanelApp::dispatch_x_events() {
    platform::x11_event ev;
    while (!m_quit && platform::x11_next_event(m_x, &ev)) {
        const panel_point client = {ev.x, ev.y}, screen = {ev.x_root, ev.y_root};
        switch (ev.kind) {
            case platform::x11_event_kind::expose:
                m_pMainWnd->OnPaint();
                if (m_firmware_ended) draw_firmware_ended();
                break;
            case platform::x11_event_kind::resized:
                // Undecorated: the client area is the whole window.
                m_pMainWnd->OnSize(0, 0);
                break;
            case platform::x11_event_kind::button_press:
                // With its firmware gone the panel has nothing left to do.
                if (ev.button == 1 && m_firmware_ended) m_quit = true;
                if (ev.button == 1) m_pMainWnd->OnLButtonDown(client, screen);
                break;
            case platform::x11_event_kind::button_release:
                if (ev.button == 1) m_pMainWnd->OnLButtonUp(client, screen);
                if (ev.button == 3) m_pMainWnd->OnRButtonUp();
                break;
            case platform::x11_event_kind::motion:
                m_pMainWnd->OnMouseMove(client, screen, ev.left_held);
                break;
            case platform::x11_event_kind::key_about:
                OnAppAbout();
                break;
            case platform::x11_event_kind::close:
                m_quit = true;
                break;
            case platform::x11_event_kind::none:
                break;
        }
    }
}

void CPanelApp::on_image_progress(uint64_t source, const uint8_t* payload, uint32_t size, size_t have) {
    // Conversion goes on while the rest of the transfer buffer arrives.
    m_pMainWnd->OnImageProgress(source, payload, size, have);
}

int32_t CPanelApp::on_request(const platform::panel_request& request, bool owner) {
    // The answer goes after the request has been handled, so the link's
    // caller hears whether an image was really shown.
    const int32_t result = answer_panel_request(m_pMainWnd.get(), request, owner);
    if (request.message == platform::msg_copydata && request.param == copydata_image_code && result == 1 &&
        !m_image_dump.empty())
        write_file_atomically(m_image_dump, m_pMainWnd->image_as_bmp());
    platform::x11_flush(m_x);
    return result;
}

int CPanelApp::Run() {
    std::vector<pollfd> fds;
    while (!m_quit) {
        // Window events first: touches must never wait behind the firmware.
        // Nothing may talk to the X server between the last look at its
        // queue and poll(): a flush can read events off the socket, and
        // poll() would then sleep on them.
        dispatch_x_events();
        if (m_quit) break;

        fds.clear();
        fds.push_back({platform::x11_connection_fd(m_x), POLLIN, 0});
        fds.push_back({m_signal_fd, POLLIN, 0});
        fds.push_back({m_piFirmware.pidfd, POLLIN, 0});  // -1 is ignored by poll
        const int timeout = m_serving ? m_service.prepare_poll(&fds) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            std::perror("Facemon: poll");
            break;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            std::fprintf(stderr, "Facemon: the X display has gone away\n");
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (read(m_signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) m_quit = true;
        }
        if (fds[2].revents) {
            // The firmware ended on its own: the panel says so, and why.
            if (platform::process_reap_if_ended(&m_piFirmware) && !m_firmware_ended) firmware_ended();
        }
        // One request per ready link, then back to the window's events.
        if (m_serving) {
            m_service.dispatch(fds, this);
            // Touches go to the link that owns the mailbox now.
            m_pMainWnd->attach(m_window.get(), m_service.mailbox());
        }
    }
    return 0;
}

int CPanelApp::ExitInstance() {
    platform::process_end(&m_piFirmware);
    if (m_pMainWnd) m_pMainWnd->attach(m_window.get(), nullptr);
    m_service.close();
    m_serving = false;
    m_pMainWnd.reset();
    m_window.reset();
    if (m_x) platform::x11_close(m_x);
    m_x = nullptr;
    if (m_signal_fd >= 0) close(m_signal_fd);
    m_signal_fd = -1;
    if (!m_console_copy.empty()) unlink(m_console_copy.c_str());
    if (!m_console_dir.empty()) rmdir(m_console_dir.c_str());
    m_console_copy.clear();
    m_console_dir.clear();
    return 0;
}
