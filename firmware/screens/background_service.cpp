/*
 * Drives the measuring work between screens and starts and stops recording runs. background_step
 * services the flicker and harmonic blocks on each pass, and at an interval end updates the
 * registers and, while monitoring, thresholds, energy and demand. control_monitoring compares the
 * clock with the window in setup_block and moves monitoring_on and recording_done; a start goes
 * through reset_acquisition before monitoring_on is raised. Both paths meet only in setup_block
 * and the measuring state, so the order in which those flags change matters.
 */
#include "screens/background_service.h"

#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "base/hw_hooks.h"
#include "base/preference_hooks.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "events/en50160.h"
#include "events/event_index.h"
#include "events/trigger_control.h"
#include "measure/dsp_setup.h"
#include "measure/flicker.h"
#include "measure/half_cycle_service.h"
#include "measure/harmonics.h"
#include "measure/interval.h"
#include "measure/journal_recording.h"
#include "measure/power_frequency.h"
#include "measure/registers.h"
#include "screens/reports/report_screens.h"
#include "storage/card_info.h"
#include "storage/data_files.h"

// Nonzero while control_monitoring is at work, including while its message boxes are up, so a
// nested call returns at once. Each exit taken after setting it must clear it, or monitoring could
// no longer start or stop.
uint16_t monitoring_guard = 0;

namespace {

const lang_text text_card_removed = {{"Memory Card Removed while Monitoring!"}};
const lang_text text_please_wait = {{"Please Wait..."}};
const lang_text text_card_write_error = {{"Memory Card Write Error!"}};
const lang_text text_card_too_slow = {{"Card Error: Memory card does not meet the minimum speed requirement."}};
const lang_text text_bad_card_notice = {
    {"Last monitoring session used BAD memory card and monitoring was terminated!"}};
const lang_text text_new_card_question = {{"Are you using a NEW card now?"}};

// The length of a repeating window; the next window follows the old stop,
// and a window that has already passed is skipped whole.
void rearm_repeat(uint32_t now) {
    uint32_t start = setup_block.start_time;
    uint32_t stop = setup_block.stop_time;
    uint32_t length = stop - start;
    // control_monitoring has just set this flag; clearing it lets the start test pass again, even
    // within the same call if the new window is already open.
    setup_block.recording_done = 0;
    uint32_t next_start = stop;
    uint32_t next_stop = stop + length;
    // For a window of 100 to 200 and now at 450, the next stop of 300 has passed, so skip is 150 /
    // 100 + 1 = 2 and the window becomes 400 to 500. The length test also guards the division
    // against zero.
    if (length > 0 && next_stop <= now) {
        uint32_t skip = (now - next_stop) / length + 1;
        next_start += skip * length;
        next_stop += skip * length;
    }
    setup_block.start_time = next_start;
    setup_block.stop_time = next_stop;
}

}  // namespace

// Puts the accumulators, registers, limits and intervals back to the working setup, so that a new
// run carries nothing over from the measuring before it. control_monitoring calls it while
// monitoring_on is still 0.
void reset_acquisition() {
    flicker_host_init();
    clear_harmonic_accumulators();
    clear_energy_state();
    clear_demand_totals();
    clear_journal_registers();
    set_std_jrnl_period(setup_block.journal_intervals[0]);
    init_limit_records();
    reset_frequency_state(setup_block.en50160_options & 1, setup_block.journal_intervals[9],
                          setup_block.nominal_frequency);
    uint32_t signalling[5];
    std::memcpy(signalling, setup_block.signalling_frequencies, sizeof signalling);
    setup_signalling_bins(signalling);
    set_demand_interval(setup_block.journal_intervals[4], setup_block.demand_subintervals);
}

void background_monitoring_step() {
    flicker_background_step();
    // Flicker is serviced whether or not a run is active; closing harmonics and frequency
    // intervals and the quality tick belong to a run.
    if (setup_block.monitoring_on) {
        close_background_harmonics();
        close_frequency_interval();
        qos_tick();
    }
}

void background_step() {
    flicker_block_ready();
    service_harmonic_block();
    // Everything inside waits for the end of an interval; the block services above and the event
    // work below run on every pass.
    if (process_interval_end() != 0) {
        observe_step("interval_end");
        update_journal_registers();
        flicker_ten_minute();
        service_harmonic_10cycle();
        background_monitoring_step();
        if (setup_block.monitoring_on) {
            // Several requests within one interval give a single beep, and a request raised
            // outside a run stays pending until monitoring is on.
            if (run_state.event_beep_request) {
                beep_on_threshold();
                run_state.event_beep_request = 0;
            }
            check_std_regs();
            // Energy needs the current inputs, and demand needs its journal enabled as well. The
            // result n is zero when there is nothing to write, otherwise it is handed on to the
            // energy record.
            if (setup_block.currents_enabled) {
                accumulate_energy(setup_block.circuit_type);
                if (setup_block.journal_enabled[DMD]) {
                    average_demand_values();
                    uint16_t n = update_demand_subinterval();
                    if (n) {
                        put_console_text(" DmdSubInt ");
                        write_energy_record(n);
                    }
                }
            }
        }
    }
    // Recorded disturbances become events a few seconds after they end,
    // whatever screen waits here.
    background_event_characterisation();
    hw_hook_service();
}

void control_monitoring() {
    // Read once, so every comparison and stored time in this call uses the same instant.
    uint32_t now = current_time_seconds();
    if (monitoring_guard) return;
    monitoring_guard = 1;
    bool forced = false;

    // Moving the stop to now makes the stop test below succeed in this call, and forced keeps a
    // repeating window from being rearmed. The value 2, set after a full card, is deliberately not
    // matched here.
    if (setup_block.user_forced_off == 1) {
        setup_block.user_forced_off = 0;
        setup_block.stop_time = now;
        forced = true;
        put_console_text(" user_force_off ");
    }
    // Start equal to now satisfies the start test further down in this same call, provided
    // recording_done is clear.
    if (setup_block.start_now) {
        setup_block.start_now = 0;
        setup_block.start_time = now;
        setup_block.stop_time = no_time;
    }

    if (setup_block.monitoring_on) {
        // With the card gone there is no block to close, so this path skips the normal stop. The
        // flags are set and saved before the box waits for a key, and user_forced_off makes the
        // next call pull the stop time to now.
        if (card_status_code() == 0) {
            observe_step("card_removed");
            setup_block.user_forced_off = 1;
            setup_block.monitoring_on = 0;
            setup_block.recording_done = 1;
            save_setup_image(0);
            put_console_text(" card_removed ");
            beep_warning();
            beep_warning();
            message_box(lang(text_card_removed), lang(keys_ok));
            monitoring_guard = 0;
            return;
        }
        card_hook_status_b();
        // A card down to the stop's reserve ends the run the way a stop
        // does, so that its last block and closing records still fit.
        const bool card_full = db_card_reserve_reached() != 0;
        if (card_full) forced = true;
        if (card_full || now >= setup_block.stop_time) {
            observe_step("stop_monitoring");
            put_console_text("\nStop Monitoring ");
            show_message(lang(text_please_wait));
            build_dsp_setups(0x900);
            setup_block.monitoring_on = 0;
            // Stays set after a forced or single run and blocks the start test, even if the window
            // is still open; only rearm_repeat clears it here.
            setup_block.recording_done = 1;
            db_close_block();
            FakeCardWrite();
            card_hook_status_a();
            if (card_full) {
                setup_block.recording_full = 1;
                setup_block.user_forced_off = 2;
            }
            save_setup_image(0);
            // A user stop or a full card ends the repetition too; only a run that reached its own
            // stop time gets a next window.
            if (setup_block.repeat_kind != 0 && !forced) rearm_repeat(now);
            close_message();
        }
    }

    // The window includes its start and excludes its stop. This follows the stop handling, so a
    // rearmed window that is already open begins without waiting for another call.
    if (!setup_block.monitoring_on && !setup_block.recording_done && setup_block.start_time <= now &&
        now < setup_block.stop_time) {
        if (card_present() == 1) {
            // Only the result 6 lets the run start; any other is reported as a write error.
            if (close_data_file_mode() == 6) {
                observe_step("start_monitoring");
                put_console_text("\nStart Monitoring! ");
                setup_block.card_write_retries = 0;
                setup_block.card_overrun_warning = 0;
                init_event_trig_ctrl();
                reset_acquisition();
                pq_status_init(1);
                build_dsp_setups(setup_block.fast_board_word == 1 ? 0x300 : 0x200);
                setup_block.cycles_saved = 0;
                setup_block.events_saved = 0;
                setup_block.last_record_index = 0;
                setup_block.recording_start.seconds = 0;
                // Counters restart with the run, so the journals of an earlier run do not add to
                // this one.
                for (int c = 0; c < category_count; ++c) setup_block.journal_counters[c] = 0;
                db_store_reset();
                // The run starts on an emptied card: an earlier FULL is over.
                setup_block.recording_full = 0;
                reset_event_index();
                save_setup_image(0);
                // Raised only after the resets, the emptied store and the save, because
                // background_step begins its monitoring work as soon as it sees this flag.
                setup_block.monitoring_on = 1;
                status_panel_init();
                status_panel_restart();
            } else {
                observe_step("cant_create_file");
                put_console_text(" cant_create_file ");
                // Marks the window as finished, so that the failure is reported once and not again
                // on each call until the stop time.
                setup_block.recording_done = 1;
                message_box(lang(text_card_write_error), lang(keys_ok));
            }
        } else {
            observe_step("card_too_slow");
            // Reached for any card_present result other than 1; the run is given up in the same
            // way as after a write error.
            setup_block.recording_done = 1;
            message_box(lang(text_card_too_slow), lang(keys_ok));
        }
    }
    monitoring_guard = 0;
}

// Kind 1 only informs, kind 2 asks, and any other kind returns 0 without showing a box.
key_code bad_card_prompt(uint16_t kind) {
    if (kind == 1) return message_box(lang(text_bad_card_notice), lang(keys_ok));
    if (kind == 2) {
        key_code key = message_box(lang(text_new_card_question), lang(keys_yes_no));
        // Only key code 5 clears the two card warnings; any other answer leaves them standing.
        if (key == 5) {
            setup_block.card_overrun_warning = 0;
            setup_block.card_fatal_warning = 0;
        }
        return key;
    }
    return 0;
}
