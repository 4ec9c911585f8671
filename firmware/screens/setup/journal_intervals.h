#pragma once

// How often the journals record: the power values, demand, harmonics and
// flicker intervals and the periodic waveform snapshot. The dialogs edit the
// working setup in place; the caller decides what a Cancel of the whole
// setup means.
#include <cstdint>

// 5 "5=Finish" or 6 "6=Cancel"; the dialogs' changes stay either way.
uint8_t journal_intervals_menu();

// Seconds as whole hours (unit 0 "HRS", from 3600), whole minutes (1
// "MINS", from 60) or seconds (2 "SECS"); the division truncates.
void split_interval_units(uint16_t* value, uint16_t* unit);

// The four dialogs: 5 choices stored, 6 nothing stored.
uint8_t power_interval_dialog(uint16_t* snapshot_on);
uint8_t demand_interval_dialog();
uint8_t harmonics_interval_dialog();
uint8_t flicker_interval_dialog();
