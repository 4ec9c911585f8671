/*
 * Brings the firmware up and runs the home screen. home_screen_loop calls system_init once and
 * then repeats one round: draw the background, turn the inner step until a key comes, pass the key
 * through the card-warning filter, and open the screen it selects, which runs until it returns.
 * home_loop_state carries the scope mask and the last drawn second between these steps, while the
 * rest of the state sits in shared globals such as setup_block and run_state. system_init fills
 * those globals in a fixed order, with the panel link first and the acquisition service switched
 * on close to the end.
 */
#include "spine/startup.h"

#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "base/console.h"
#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/error_counters.h"
#include "base/hw_hooks.h"
#include "base/preference_hooks.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "events/en50160.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"
#include "events/trigger_control.h"
#include "link/vantor.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/flicker.h"
#include "measure/half_cycle_service.h"
#include "measure/harmonics.h"
#include "measure/interval.h"
#include "measure/journal_recording.h"
#include "measure/power_frequency.h"
#include "measure/registers.h"
#include "screens/background_service.h"
#include "screens/reports/report_screens.h"
#include "screens/setup/setup_screens.h"
#include "screens/views/view_screens.h"
#include "sim/board.h"
#include "spine/home_draw.h"
#include "storage/data_files.h"


namespace {
constexpr char link_library_name[] = "libVantor.so";
}

// Cuts the executable's path after its last slash and puts the library name there. For
// "/opt/t/main" the directory part is 7 bytes and the name with its terminator 13, so the buffer
// needs at least 20. The buffer is written only once every check has passed.
bool link_library_path(char* buffer, uint32_t size) {
    if (size == 0) return false;
    char exe[4096];
    // readlink adds no terminator, so one byte of the array is held back for the zero written
    // below.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (!slash) return false;
    std::size_t dir_len = static_cast<std::size_t>(slash - exe) + 1;
    if (dir_len + sizeof link_library_name > size) return false;
    std::memcpy(buffer, exe, dir_len);
    std::memcpy(buffer + dir_len, link_library_name, sizeof link_library_name);
    return true;
}

void start_link_library() {
    console_printf(" Size:%d\n ", static_cast<int>(sizeof(setup_block_type)));
    // The program is linked against the library already; this load by its
    // absolute path beside the executable never searches anywhere else.
    char path[4096];
    // A path that cannot be built or a load that fails does not stop the start-up; the result of
    // Init4Win decides which message appears.
    if (link_library_path(path, sizeof path)) (void)::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    int result = Init4Win();
    if (result == -1) put_console_text("Init failure !! - is Facemon running ?\n");
    else if (result == 0) put_console_text("Init OK - we're good to go Tavo\n");
    // The palette goes out whatever the result was, unlike in reach_panel_again, which sends it
    // only on success.
    send_palette();
}

// Every nonzero result counts as no panel and returns without a message, so the key wait can call
// this once a second without filling the console.
bool reach_panel_again() {
    if (Init4Win() != 0) return false;
    put_console_text("Init OK - we're good to go Tavo\n");
    send_palette();
    return true;
}

void board_init_hook() {}

// Acquisition is switched off before the event index and the record store are reset, and comes
// back on only after accumulators, triggers, scales and qos_init are done. A step that touches
// those belongs between the two calls.
void system_init() {
    observe_step("start_link_library");
    start_link_library();
    observe_step("board_init_hook");
    board_init_hook();
    observe_step("clear_error_counters");
    clear_error_counters();
    run_state.wizard_channel_mask = 127;
    run_state.start_menu_variant = 0;
    run_state.event_beep_request = 0;
    run_state.timestamp_debug = 0;
    observe_step("acq_service_off");
    acq_service_off();
    observe_step("reset_event_index");
    reset_event_index();
    observe_step("db_store_reset");
    db_store_reset();
    // What an earlier run, killed while it saved a template, left behind.
    remove_stale_template_temporaries();
    instrument_identity.instrument_type = 1;
    observe_step("check_version_defaults");
    check_version_defaults();
    run_state.samples_per_cycle = 256;
    run_state.samples_per_half_cycle = 128;
    // In metering mode 1 both counts are 32, so the half-cycle count cannot be derived by halving
    // the cycle count.
    if (setup_block.metering_mode == 1) {
        run_state.samples_per_cycle = 32;
        run_state.samples_per_half_cycle = 32;
    }
    setup_block.fast_board_word = 1;
    put_console_text("\n\n  System Init ");
    observe_step("load_system_settings");
    load_system_settings();
    // Needs the instrument type set above and the saved language, so it stays behind
    // load_system_settings.
    language_index = language_for_instrument(instrument_identity.instrument_type, system_setup_record.saved_language);
    observe_step("select_softkey_skin");
    select_softkey_skin();
    observe_step("init_event_trig_ctrl");
    init_event_trig_ctrl();
    observe_step("isr_state_reset");
    isr_state_reset();
    // A restart of the service keeps the stamps' clock; a start-up takes
    // it from the real-time clock again, as at power-up.
    std::memset(&simulated_clock, 0, sizeof simulated_clock);
    observe_step("init_interval_accumulators");
    init_interval_accumulators();
    observe_step("reset_acquisition");
    reset_acquisition();
    observe_step("init_event_trig_ctrl");
    init_event_trig_ctrl();
    confirmed_frequency = setup_block.nominal_frequency;
    setup_block.monitoring_on = 0;
    observe_step("sim_dsp_init");
    sim_dsp_init();
    service_features_word = 1;
    // card_figures takes a nonzero last_record_index as a card that contains a file; clearing it
    // here lets the card show as empty after a start.
    setup_block.last_record_index = 0;
    for (int c = 0; c < category_count; ++c) setup_block.journal_counters[c] = 0;
    setup_block.cycles_saved = 0;
    setup_block.events_saved = 0;
    observe_step("set_multipoint_cal");
    set_multipoint_cal(1);
    observe_step("update_channel_scales");
    update_channel_scales();
    // The week's report is dated from the clock: read it now, not as the
    // last run of the program left it.
    rtc_read_pc_clock();
    observe_step("qos_init");
    qos_init();
    observe_step("acq_service_on");
    acq_service_on();
    observe_step("backlight_on");
    backlight_on();
    observe_step("status_panel_init");
    status_panel_init();
}

// Runs again after every key, even one the filter has dropped, so the home screen comes back
// whatever a screen or prompt left on the display.
void home_outer_pass(home_loop_state* state) {
    calendar_type now;
    rtc_get(&now);
    draw_home_background();
    state->previous_second = 0;
}

// The test is for a different second, not a later one, so the step from 59 to 0 redraws too, and
// many key waits within one second cost a single redraw.
key_code home_inner_step(home_loop_state* state) {
    calendar_type now;
    rtc_get(&now);
    if (now.second != state->previous_second) {
        state->previous_second = now.second;
        draw_home_clock_and_status(now);
    }
    return wait_key();
}

// With a warning set, keys 6, 12, 13 and 14 first bring up prompt 1, and key 6 prompt 2 as well.
// The fatal flag is read again after the prompts, and only key 6 can be dropped: with it still
// set, 6 becomes 0, while 13 goes on to the event display.
key_code home_filter_card_warnings(key_code key) {
    if (!setup_block.card_fatal_warning && !setup_block.card_overrun_warning) return key;
    if (key == 6 || key == 12 || key == 13 || key == 14) {
        bad_card_prompt(1);
        if (key == 6) {
            bad_card_prompt(2);
            if (setup_block.card_fatal_warning) key = 0;
        }
    }
    return key;
}

// Key 0 and unlisted keys open nothing. The scope screen gets a pointer into the loop's state, so
// the mask lasts from one visit to the next.
void home_dispatch(key_code key, home_loop_state* state) {
    switch (key) {
    case 6:
        if (setup_block.monitoring_on) {
            observe_step("monitoring_control_menu");
            monitoring_control_menu();
        } else {
            observe_step("start_menu");
            start_menu();
        }
        break;
    case 8:
        observe_step("scope_screen");
        scope_screen(&state->scope_channel_mask, 1);
        break;
    case 9:
        observe_step("meter_screen");
        meter_screen();
        break;
    case 10:
        observe_step("harmonics_screen");
        harmonics_screen();
        break;
    case 11:
        observe_step("phasor_screen");
        phasor_screen(1);
        break;
    case 12:
        observe_step("trend_screen");
        trend_screen();
        break;
    case 13:
        observe_step("event_display_screen");
        event_display_screen();
        break;
    case 14:
        observe_step("reports_menu");
        reports_menu();
        break;
    case 15:
        observe_step("instrument_settings_menu");
        instrument_settings_menu();
        break;
    default: break;
    }
}

void home_screen_loop() {
    home_loop_state state = {255, 0};
    system_init();
    for (;;) {
        home_outer_pass(&state);
        key_code key;
        do {
            key = home_inner_step(&state);
        } while (key == 0);
        key = home_filter_card_warnings(key);
        home_dispatch(key, &state);
    }
}

// Returns the key pressed in the pop-up, not one from the screen it opened; keys other than 8 and
// 9 just close it.
key_code reports_menu() {
    draw_reports_menu();
    key_code key = wait_for_key();
    if (key == 8) {
        observe_step("en50160_report_screen");
        en50160_report_screen();
    } else if (key == 9) {
        uint16_t type = instrument_identity.instrument_type;
        // Type 1 with major version 2 gets the status panel; type 4 with the same version, or type
        // 1 with version 1, gets pq_status_screen.
        if (setup_block.version_stamp.major >= 2 && type != 3 && type != 4 && type != 5) {
            observe_step("status_panel_screen");
            status_panel_screen();
        } else {
            observe_step("pq_status_screen");
            pq_status_screen();
        }
    }
    return key;
}
