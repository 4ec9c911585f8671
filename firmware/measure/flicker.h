#pragma once
// Flickermeter: the processor's flicker chain and the host's flicker
// statistics. The chain and the statistics are built by a later stage; these
// entry points keep their callers' contracts and have no effect yet.

#include <cstdint>

#include "core/records.h"

// Processor side.
void flicker_init();
void flicker_scale_decimation();

// Host side.
void flicker_host_init();
void flicker_block_ready();
void flicker_ten_minute();
void flicker_background_step();
void flicker_latch_time(const timestamp_type* stamp);
void flicker_copy_results();
void set_pst_limit(const float* definition, uint16_t index);
void set_plt_limit(const float* definition, uint16_t index);
