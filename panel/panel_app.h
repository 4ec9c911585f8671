#pragma once
// CPanelApp: the front-panel application. It opens the window, takes the
// panel's rendezvous name, starts the firmware beside it, serves the panel
// protocol from one poll() loop and ends the firmware when it closes.
#include <memory>
#include <string>
#include <vector>

#include "panel/main_frame.h"
#include "platform/process.h"
#include "platform/panel_service.h"
#include "platform/transport.h"

namespace platform {
struct x11_window;
}

class x11_frame_window;

class CPanelApp : private platform::panel_handler {
public:
    CPanelApp();
    ~CPanelApp();

    // False when the panel cannot run at all (no display); a message has
    // then been written to stderr.
    bool InitInstance();
    // Runs until the panel is closed.
    int Run();
    int ExitInstance();
    void OnAppAbout();

    platform::process_information m_piFirmware;
    // Start the firmware with --fast.
    bool m_bFastFirmware = false;

private:
    void start_firmware();
    // The firmware has ended on its own: why, on our console and the panel.
    void firmware_ended();
    void draw_firmware_ended();
    void dispatch_x_events();
    int32_t on_request(const platform::panel_request& request, bool owner) override;
    void on_image_progress(uint64_t source, const uint8_t* payload, uint32_t size, size_t have) override;

    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::unique_ptr<x11_frame_window> m_window;
    platform::x11_window* m_x = nullptr;
    platform::panel_service m_service;
    bool m_serving = false;
    int m_signal_fd = -1;
    bool m_quit = false;
    std::string m_image_dump;  // where shown images are also written (tests)
    // The firmware's copy of its console, in a folder of our own.
    std::string m_console_dir, m_console_copy;
    bool m_firmware_ended = false;
    std::vector<std::string> m_ended_lines;  // shown on the panel since
};
