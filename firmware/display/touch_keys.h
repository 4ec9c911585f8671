#pragma once

// Touch words to key codes and the soft-key skin. The zone table, pressed
// looks and skins come with the touch-zone toolkit; until then no touch
// selects a key.
#include <cstdint>

uint8_t touch_to_key(uint32_t touch_word);
void select_softkey_skin();
// 1 for the instrument types 1, 2 and 7.
uint16_t is_advanced_model();
