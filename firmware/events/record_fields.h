#pragma once

// The fields every stored record begins with, read from a record held as
// bytes: its type, its time and the cycle tag the time carries. The bytes
// may come from a data file written elsewhere, so they are copied out, never
// bound in place.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/date_time.h"
#include "base/stored_records.h"

inline uint16_t record_type(const db_generic_type& r) {
    return load_field<uint16_t>(r.bytes, offsetof(db_header_type, record_type));
}

inline timestamp_type record_time(const db_generic_type& r) {
    timestamp_type t;
    std::memcpy(&t, r.bytes + offsetof(db_header_type, time), sizeof t);
    return t;
}

// The cycle counter of the record's time, which ties a capture's blocks to
// the summary of their half cycle.
inline uint16_t record_tag(const db_generic_type& r) { return record_time(r).tag; }
