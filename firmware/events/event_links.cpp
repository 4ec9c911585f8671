// The events layer's entries of the measurement engine's table of calls up.
#include "events/capture.h"
#include "events/en50160.h"
#include "events/trigger_control.h"
#include "measure/measure_links.h"

namespace {

// Fills the shared measure_links table from a lambda that runs during static initialisation, so
// the entries are in place before main starts and no set-up call is needed. Another file's static
// initialiser may run earlier and must not call through the table. The value of filled is unused;
// it exists to make the lambda run.
[[maybe_unused]] const bool filled = [] {
    measure_links.event_trigger_cycle = event_trigger_cycle;
    measure_links.trigger_param_channel = trigger_param_channel;
    measure_links.update_trigger_reference = update_trigger_reference;
    measure_links.capture_waveform_blocks = capture_waveform_blocks;
    measure_links.start_scope_capture = start_scope_capture;
    measure_links.wait_captured_scope = wait_captured_scope;
    measure_links.qos_check_voltage_avg = qos_check_voltage_avg;
    measure_links.qos_check_voltage_max = qos_check_voltage_max;
    measure_links.qos_check_voltage_min = qos_check_voltage_min;
    measure_links.qos_check_flicker = qos_check_flicker;
    measure_links.qos_check_harmonics = qos_check_harmonics;
    measure_links.qos_check_distortion = qos_check_distortion;
    measure_links.qos_check_frequency = qos_check_frequency;
    return true;
}();

}  // namespace
