/*
 * Moves a row's 32-bit flag word in and out of its float field by memcpy, without numeric
 * conversion.
 */
#include "measure/hc_block.h"

#include <cstring>

uint32_t hc_row_flags(const hc_channel_row_type& row) {
    uint32_t flags;
    std::memcpy(&flags, &row.field[row_flags], sizeof flags);
    return flags;
}

void set_hc_row_flags(hc_channel_row_type& row, uint32_t flags) {
    std::memcpy(&row.field[row_flags], &flags, sizeof flags);
}

