#pragma once

// How much of the converter's range each input uses, drawn over the scope
// and refreshed on every fresh cycle until "5=OK".
#include <cstdint>

struct realtime_wave_record_type;

// Status of one channel slot: 0 not used, 1 under, 2 over, 3 clipped, 4 OK;
// level in whole percent of full scale.
struct input_range_status {
    uint16_t status;
    uint16_t level;
};
input_range_status input_range_of(const realtime_wave_record_type& wave, uint16_t slot);
// Returns 5; the caller's touch zones are kept.
uint8_t input_range_dialog();
