#pragma once

// The wizard page on which the user picks the circuit type from its wiring
// diagram while the live check shows whether the inputs agree.
#include <cstdint>

struct draw_context_type;

// 4 Prev, 5 Next (selection stored in *circuit_type), 6 Cancel.
uint8_t circuit_type_screen(uint16_t* circuit_type, uint16_t first_time);
// The wiring picture of a type at (x, y) and its name right-aligned to x 314 at y 222.
void draw_circuit_diagram(uint32_t x, uint32_t y, uint16_t type, draw_context_type* context);
