#pragma once

// Whether each parameter of the journal catalogue is journalled, and its
// five limits, per channel; the user-frequency tab edits the harmonic list.
#include <cstdint>

// 5 "5=Finish" (changes kept) or 6 "6=Cancel" (the limits, the journal
// interval block and the harmonic list as they were on entry).
uint8_t journal_limits_menu();
// One catalogue tab, edited in place; returns 6 ("6=Exit").
uint8_t journal_limits_screen(uint16_t tab);
