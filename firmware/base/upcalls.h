#pragma once

// The calls of lower layers up into higher ones. A lower layer calls
// through this table and never includes their headers; the higher layers
// fill their own entries while the program starts (storage/store_env.cpp,
// screens/screen_upcalls.cpp, chess/chess.cpp), before main runs, so
// neither the include graph nor the calls have a cycle and a callee nobody
// filled is a null pointer that the start-up test names, not a silent
// substitute.
#include <cstdint>

struct upcall_table {
    // Touch calibration's 2=Chess key.
    void (*chess_screen)();
    // A reset of the event index also resets the event display and the trend.
    void (*init_event_display)();
    void (*trend_reset_params)();
    // Re-analysing transients shows each characterised record instead of
    // writing it.
    uint8_t (*show_characterized_event)(const void* record, int interactive, uint16_t event_channel_mask);
    // The card screen's site-name key.
    uint8_t (*enter_site_name)();
    // Loading a data file restarts the status panel.
    void (*status_panel_init)();
    void (*status_panel_restart)();
    // The record store: the end of recording characterises whatever events
    // are still waiting; a card that cannot take more stops the metering
    // processor's captures.
    void (*force_event_characterisation)();
    void (*stop_acquisition)();
};

extern upcall_table upcalls;
