#pragma once

// The firmware program's frame: the start-up sequence in its fixed order,
// the panel binding and the home screen loop, which never returns.
#include <cstdint>

#include "base/key_wait.h"

void start_link_library();
// Looks for a panel again after none was found; says so and sends the
// palette when one takes the firmware (true).
bool reach_panel_again();
void system_init();
void board_init_hook();
[[noreturn]] void home_screen_loop();
key_code reports_menu();

// One pass of the home screen, factored so that tests can drive it.
struct home_loop_state {
    uint16_t scope_channel_mask;  // handed to the scope screen, 255 at start
    uint8_t previous_second;
};
// The background of every redraw (buttons and clock panel) and its display.
void home_outer_pass(home_loop_state* state);
// One turn of the inner loop: redraws the clock and status when the second
// changed, then one key wait; returns its key.
key_code home_inner_step(home_loop_state* state);
// The card-warning key filter: may show the bad-card prompts and drop the key.
key_code home_filter_card_warnings(key_code key);
// Opens what the key selects; returns when that screen returns.
void home_dispatch(key_code key, home_loop_state* state);

// The absolute path of the link library beside the running executable into
// buffer; false when it cannot be found or does not fit.
bool link_library_path(char* buffer, uint32_t size);
