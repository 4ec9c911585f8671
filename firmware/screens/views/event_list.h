#pragma once

// The two pop-ups of the event display's overview: the channels of each of
// the four plots, and the list of recorded events to pick from.
#include <cstdint>

// Edits a copy of level 0's four channel sets; 5 stores them, 6 cancels.
uint8_t plot_options_dialog();
// 5 with the picked event in *event_number, or 6 with it unchanged.
uint8_t event_list_picker(uint32_t* event_number);
