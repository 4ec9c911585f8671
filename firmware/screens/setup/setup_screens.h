#pragma once

// The menus behind the home screen's START/SETUP button and the site-name
// entry. The Start Menu is the one place that protects the working setup as
// a whole: it copies the setup and the run-state words on entry and puts
// them back when a setup road is cancelled.
#include <cstdint>

// The Instrument Settings menu (the home screen's Preferences button).
void instrument_settings_menu();
// 6 Exit, 8 basic meter chosen in the wizard, 11 data file opened, or the
// Monitoring menu's answer.
uint8_t start_menu();
// 6 Exit, 8 stop requested, 9 aborted.
uint8_t monitoring_control_menu();
// Stops monitoring at once after confirmation and discards the recording.
void abort_monitoring();
// The on-screen keyboard on site_name: 5 stored, 6 unchanged.
uint8_t enter_site_name();
