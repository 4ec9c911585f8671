#pragma once

// Record access, channel names and the name tables that the event display,
// its list, its text view and its characterised view share. Every table
// lookup is bounded: records can come from data files written elsewhere.
#include <cstddef>
#include <cstdint>

#include "base/date_time.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/common_texts.h"

namespace event_view {

constexpr int channel_count = 11;
constexpr uint32_t volts_bits = 0x70F;  // voltages and line-to-line
constexpr uint32_t amps_bits = 0xF0;

extern const char* const channel_names[channel_count];
extern const lang_text text_sample;
extern const lang_text text_cycles;
extern const lang_text text_agg;
extern const lang_text text_channel;
extern const lang_text text_secs;
extern const lang_text time_units[5];
extern const lang_text text_no_events;

// Copies record `index` out of the store's cache (which the next read
// reuses): 0, 1 beyond the last record, 3 unreadable.
uint16_t read_copy(uint32_t index, db_generic_type* dst);

// A stamp a record holds at offset (an event's start or end time, say).
inline timestamp_type rtime(const db_generic_type& r, size_t offset) {
    timestamp_type t;
    std::memcpy(&t, r.bytes + offset, sizeof t);
    return t;
}
template <class T>
T field(const db_generic_type& r, size_t offset) {
    return load_field<T>(r.bytes, offset);
}

// The channel's name, or "" for a number beyond the eleven.
const char* channel_name(uint32_t channel);
// The only channel of the mask, or -1.
int single_channel(uint32_t mask);
// Counted from the record time to the transient, whole microseconds.
timestamp_type transient_start(const db_generic_type& r);
// Adds microseconds to a stamp, carrying into the seconds.
timestamp_type add_microseconds(const timestamp_type& t, double microseconds);
// The setup's nominal frequency, 60 Hz when a data file brought none.
float nominal_hz();

// Name tables by record field; "" where the field has no name.
const char* ieee_name(uint16_t duration_class, uint16_t kind);
const char* iec_name(uint16_t kind);
const char* limit_name(uint16_t kind);
const char* category_name(uint16_t category);
const char* severity_name(uint16_t severity);
const char* polarity_name(uint16_t polarity);
const char* shape_name(uint16_t kind);
const char* duration_name(uint16_t duration_class);
// The limit-transition names stand for currents and a wye circuit's neutral.
bool uses_limit_names(uint16_t channel_mask);
// The classification an RMS event's title and details show.
const char* classification(const db_generic_type& lf_event);

}  // namespace event_view
