#pragma once

// Calls of the core into modules whose headers have not arrived yet. Each
// line goes once its module's own header is on the tree.
#include <cstdint>

// Others reached the processor setup block through this header before it landed.
#include "measure/dsp_setup.h"

// EN 50160 weekly statistics.
void qos_init();
void qos_tick();
void qos_set_limits(uint16_t level, uint16_t strict);

// Data files: leaves data-file mode; 6 when the card can be written.
uint16_t close_data_file_mode();
