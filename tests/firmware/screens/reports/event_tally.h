#pragma once
// What the event index holds after a recording, counted as the status
// panel's event tiles count it.
#include <cstddef>
#include <cstdint>

#include "base/stored_records.h"
#include "events/event_index.h"

namespace report_test {

// Sags (with interruptions), swells and transients as the event index holds them.
inline void index_counts(uint32_t* counts) {
    counts[0] = counts[1] = counts[2] = 0;
    static db_generic_type entry;
    for (uint32_t n = 0; UpdateDB(n, &entry) == 1; ++n) {
        const uint16_t type = load_field<uint16_t>(entry.bytes, 4);
        if (type == DB_TR_CHAR) {
            ++counts[2];
        } else if (type == DB_LF_EVENT) {
            const uint16_t kind = load_field<uint16_t>(entry.bytes, offsetof(lf_event_type, event_kind));
            if (kind == 1 || kind == 3) ++counts[0];
            if (kind == 2) ++counts[1];
        }
    }
}

}  // namespace report_test
