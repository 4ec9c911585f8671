#include "measure/flicker.h"

void flicker_init() {}
void flicker_scale_decimation() {}
void flicker_host_init() {}
void flicker_block_ready() {}
void flicker_ten_minute() {}
void flicker_background_step() {}
void flicker_latch_time(const timestamp_type*) {}
void flicker_copy_results() {}
void set_pst_limit(const float*, uint16_t) {}
void set_plt_limit(const float*, uint16_t) {}
