#pragma once

// Touch-zone and soft-key services of the user-interface toolkit that the
// capture-registers screen uses. Until the toolkit's touch zones arrive they
// are weak stand-ins with no effect; the toolkit's own definitions replace
// them.
void clear_touch_zones();
void draw_softkeys(const char* keys);

// The progress box of the toolkit's dialogs.
#include <cstdint>
void open_progress_dialog(uint32_t first, uint32_t count, const char* title, uint16_t cancellable,
                          uint16_t direction);
uint8_t update_progress_dialog(uint32_t value);
void close_progress_dialog();
