#include "base/error_counters.h"

uint16_t error_counters[error_counter_count] = {};
uint16_t cycle_mismatch_words[4] = {};

const char* const error_counter_names[error_counter_count] = {
    "fast_index_FFFF",     "fast_ref_not_found", "fast_misc",           "fast_total_received",
    "fast_total_stored",   "fast_overflow",      "dsp_no_room_circ_buf", "bg_read_host",
    "bg_write_host",       "host_missed_dsp_cyc", "dsp_missed_dsp_cyc", "block_copy",
};

void clear_error_counters() {
    for (uint16_t& c : error_counters) c = 0;
}

void count_error(int n) {
    if (n < 0 || n >= error_counter_count) return;
    if (error_counters[n] < 65535) ++error_counters[n];
}
