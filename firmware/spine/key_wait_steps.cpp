// The steps of one key wait and of one simulated cycle, in the order they
// run, and where the calibration hook's stimulus goes. The key wait, the
// panel poll and the hooks sit in the lowest layer and call nothing above
// it; this is the one place that lists what they run, and it registers the
// lists while the program starts, before main.
#include <cstdint>
#include <ctime>

#include "base/date_time.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/touch_keys.h"
#include "events/en50160.h"
#include "measure/dsp_window.h"
#include "measure/half_cycle_service.h"
#include "measure/registers.h"
#include "screens/background_service.h"
#include "screens/reports/status_panel.h"
#include "sim/board.h"
#include "sim/calibrator.h"
#include "spine/startup.h"
#include "storage/card_info.h"

namespace {

// ---------------------------------------------------------------- the key wait

// The interval and block handlers of the measurement engine, with the
// recording they feed.
key_code measurement_service(key_code key) {
    observe_step("background_step");
    background_step();
    return key;
}

// A full record block waiting in memory goes to the card.
key_code card_writer(key_code key) {
    observe_step("FakeCardWrite");
    FakeCardWrite();
    return key;
}

key_code en50160_timer(key_code key) {
    observe_step("qos_tick");
    qos_tick();
    return key;
}

// The timed start and stop; no schedule runs while a fatal card error
// waits for the user's answer.
key_code timed_start_and_stop(key_code key) {
    if (!setup_block.card_fatal_warning) {
        observe_step("control_monitoring");
        control_monitoring();
    }
    return key;
}

// However a run ended (stop, schedule, full or failed card), the status
// panel takes in the rest of what it recorded.
key_code status_after_run(key_code key) {
    static uint16_t monitoring_seen = 0;
    if (monitoring_seen && !setup_block.monitoring_on) status_panel_scan_after_stop();
    monitoring_seen = setup_block.monitoring_on;
    return key;
}

// A firmware without a panel makes no cycles and has nothing to poll: it
// looks for a panel once a second, so that one started after it (or one
// that can take it now) is found without a restart, and paced, each key
// wait meanwhile lasts a cycle's time instead of spinning. Once a panel
// takes it, the cycles catch up with the computer's clock.
key_code panel_search(key_code key) {
    static int64_t last_search_s = -1;
    if (!panel_missing()) return key;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (last_search_s < 0 || now.tv_sec - last_search_s >= 1) {
        last_search_s = now.tv_sec;
        if (reach_panel_again()) return key;
    }
    if (current_clock_pacing() == clock_pacing::paced) {
        const timespec cycle = {0, 20000000};
        nanosleep(&cycle, nullptr);
    }
    return key;
}

key_code panel_key(key_code) {
    observe_step("poll_touch_word");
    return touch_to_key(poll_touch_word());
}

key_code aux_input(key_code key) {
    if (service_features_word && key == 0) {
        observe_step("poll_aux_input");
        key = poll_aux_input(key);
    }
    return key;
}

key_code key_filter(key_code key) {
    observe_step("filter_key");
    return filter_key(key, (service_features_word && key != 0) ? 1 : 0);
}

key_code card_default(key_code key) {
    observe_step("card_info_default");
    card_info_default();
    return key;
}

const key_wait_step key_wait_steps[] = {
    measurement_service,
    card_writer,
    en50160_timer,
    timed_start_and_stop,
    status_after_run,
    panel_search,
    panel_key,
    aux_input,
    key_filter,
    card_default,
};

// ---------------------------------------------------------------- one simulated cycle

// A screen that polls the panel itself (following the pen, a list or a
// view waiting for a touch) makes cycles without the key wait: the
// recording steps of the key wait go with each of its cycles, so that the
// one-second intervals, the card writer and the EN 50160 ticks keep up
// with the cycles however long the screen polls.
void recording_outside_key_wait() {
    if (inside_key_wait()) return;
    background_step();
    FakeCardWrite();
    qos_tick();
}

void simulated_inputs() {
    recording_outside_key_wait();
    observe_step("sim_tick");
    sim_tick();
}

void processor_window() {
    observe_step("dsp_window_process");
    dsp_window_process();
}

void half_cycle_interrupt() {
    if (half_cycle_pending) {
        observe_step("isr_tick");
        isr_tick();
        half_cycle_pending = 0;
    }
}

const cycle_step cycle_steps[] = {
    simulated_inputs,
    processor_window,
    half_cycle_interrupt,
};

// ---------------------------------------------------------------- hooks

// The simulated inputs have a calibrator of their own.
void simulated_calibrator(uint16_t kind, float volts, float amps) {
    static_assert(uint16_t(stimulus_ac) == uint16_t(calibrator_ac) && uint16_t(stimulus_dc) == uint16_t(calibrator_dc));
    set_calibrator(kind, volts, amps);
}

[[maybe_unused]] const bool registered = [] {
    register_key_wait({key_wait_steps, sizeof key_wait_steps / sizeof key_wait_steps[0], publish_metered_values,
                       poll_realtime_wave});
    register_cycle_steps(cycle_steps, sizeof cycle_steps / sizeof cycle_steps[0]);
    register_calibration_stimulus(simulated_calibrator);
    return true;
}();

}  // namespace
