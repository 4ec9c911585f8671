#pragma once

// The setup wizard: eight pages in a fixed order with a column of step
// tabs, each page editing the working setup in place.
#include <cstdint>

// 5 finished, 6 cancelled, 8 finished as a basic meter.
uint8_t setup_wizard();
// 4 Prev, 5 Next, 6 Cancel.
uint8_t monitoring_mode_page();
uint8_t advanced_options_page();
// Also 8: "Use as a meter." chosen.
uint8_t basic_meter_page();
// 5 stored, 6 unchanged.
uint8_t characterizer_mode_dialog();
