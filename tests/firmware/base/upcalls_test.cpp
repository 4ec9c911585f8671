#include <gtest/gtest.h>

#include "base/upcalls.h"
#include "chess/chess.h"
#include "events/capture.h"
#include "events/en50160.h"
#include "events/event_index.h"
#include "events/trigger_control.h"
#include "measure/measure_links.h"
#include "screens/reports/report_screens.h"
#include "screens/setup/setup_screens.h"
#include "screens/views/view_screens.h"

// The layers above fill the table while the program starts: every entry
// is there before main and points at the screen it stands for, so a lower
// layer never meets a null entry or the wrong screen.
TEST(Upcalls, EveryEntryIsFilledWithItsScreenBeforeMain) {
    EXPECT_EQ(upcalls.chess_screen, &chess_screen);
    EXPECT_EQ(upcalls.init_event_display, &init_event_display);
    EXPECT_EQ(upcalls.trend_reset_params, &trend_reset_params);
    EXPECT_EQ(upcalls.show_characterized_event, &show_characterized_event);
    EXPECT_EQ(upcalls.enter_site_name, &enter_site_name);
    EXPECT_EQ(upcalls.status_panel_init, &status_panel_init);
    EXPECT_EQ(upcalls.status_panel_restart, &status_panel_restart);
    EXPECT_EQ(upcalls.force_event_characterisation, &force_event_characterisation);
    // The stop of the captures is the storage layer's own small function.
    EXPECT_NE(upcalls.stop_acquisition, nullptr);
}

// The events layer fills the measurement engine's calls up the same way.
TEST(Upcalls, TheMeasurementEnginesCallsUpAreFilledBeforeMain) {
    EXPECT_EQ(measure_links.event_trigger_cycle, &event_trigger_cycle);
    EXPECT_EQ(measure_links.trigger_param_channel, &trigger_param_channel);
    EXPECT_EQ(measure_links.update_trigger_reference, &update_trigger_reference);
    EXPECT_EQ(measure_links.capture_waveform_blocks, &capture_waveform_blocks);
    EXPECT_EQ(measure_links.start_scope_capture, &start_scope_capture);
    EXPECT_EQ(measure_links.wait_captured_scope, &wait_captured_scope);
    EXPECT_EQ(measure_links.qos_check_voltage_avg, &qos_check_voltage_avg);
    EXPECT_EQ(measure_links.qos_check_voltage_max, &qos_check_voltage_max);
    EXPECT_EQ(measure_links.qos_check_voltage_min, &qos_check_voltage_min);
    EXPECT_EQ(measure_links.qos_check_flicker, &qos_check_flicker);
    EXPECT_EQ(measure_links.qos_check_harmonics, &qos_check_harmonics);
    EXPECT_EQ(measure_links.qos_check_distortion, &qos_check_distortion);
    EXPECT_EQ(measure_links.qos_check_frequency, &qos_check_frequency);
}
