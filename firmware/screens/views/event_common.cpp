/*
 * Gives the event views common access to records, times and names. Records are copied out of the
 * store before use, and their raw fields are read by offset. The name functions check the number
 * from the record before indexing a table, and answer an out-of-range one with an empty text, a
 * fixed text or a last table entry. The classification picks among three name tables by channel
 * mask and setup.
 */
#include "screens/views/event_common.h"

#include <cmath>
#include <cstring>

#include "base/record_store.h"
#include "display/common_texts.h"
#include "events/event_analysis.h"
#include "screens/screen_texts.h"

namespace event_view {

const char* const channel_names[channel_count] = {"AV", "BV", "CV", "DV", "AI", "BI", "CI", "DI",
                                                  line_to_line_names[0], line_to_line_names[1],
                                                  line_to_line_names[2]};
const lang_text text_sample = {{"Sample"}};
const lang_text text_cycles = {{"Cycles"}};
const lang_text text_agg = {{"Agg"}};
const lang_text text_channel = {{"Channel "}};
const lang_text time_units[5] = {{{"HRS"}}, {{"MINS"}}, {{"SECS"}}, {{"m SECS"}}, {{"u SECS"}}};
const lang_text text_secs = time_units[2];
const lang_text text_no_events = {{"Event Data Not Available!"}};

namespace {

const lang_text ieee_names[4][4] = {
    {{{"Snapshot"}}, {{"Instantaneous Sag"}}, {{"Instantaneous Swell"}}, {{"Momentary Interruption"}}},
    {{{" "}}, {{"Momentary Sag"}}, {{"Momentary Swell"}}, {{"Momentary Interruption"}}},
    {{{" "}}, {{"Temporary Sag"}}, {{"Temporary Swell"}}, {{"Temporary Interruption"}}},
    {{{" "}}, {{"Undervoltage"}}, {{"Overvoltage"}}, {{"Sustained Interruption"}}}};
const lang_text iec_names[4] = {{{"Snapshot"}}, {{"Dip"}}, {{"Swell"}}, {{"Interruption"}}};
const lang_text limit_names[4] = {{{"Snapshot"}}, {{"Norm to Low"}}, {{"Norm to High"}}, {{"Low to Very Low"}}};
const lang_text categories[8] = {{{"None"}},
                                 {{"Transient"}},
                                 {{"Short Duration"}},
                                 {{"Long Duration"}},
                                 {{"Voltage Imbalance"}},
                                 {{"Waveform Distortion"}},
                                 {{"Voltage Fluctuation"}},
                                 {{"Power Freq"}}};

}  // namespace

// On failure dst is left untouched, so callers must test the answer. A read that reports success
// without a record counts as unreadable, 3.
uint16_t read_copy(uint32_t index, db_generic_type* dst) {
    db_generic_type* p = nullptr;
    const uint16_t answer = db_read_record(index, &p);
    if (answer != 0 || p == nullptr) return answer == 0 ? 3 : answer;
    std::memcpy(dst, p, sizeof *dst);
    return 0;
}

const char* channel_name(uint32_t channel) { return channel < channel_count ? channel_names[channel] : ""; }

// Gives -1 for no channel as well as for two or more: 0x10 gives 4, 0x11 gives -1. Bits above the
// eleven are ignored.
int single_channel(uint32_t mask) {
    int found = -1;
    for (int ch = 0; ch < channel_count; ++ch) {
        if ((mask >> ch) & 1u) {
            if (found >= 0) return -1;
            found = ch;
        }
    }
    return found;
}

timestamp_type add_microseconds(const timestamp_type& t, double microseconds) {
    const double us = static_cast<double>(t.microseconds) + std::trunc(microseconds);
    // floor carries both ways: 100 microseconds plus -300 is -200, so the seconds drop by one and
    // 999800 remain. Truncating here would leave a negative remainder for an unsigned field.
    const double whole = std::floor(us / 1000000.0);
    timestamp_type out = t;
    out.seconds = static_cast<uint32_t>(static_cast<int64_t>(t.seconds) + static_cast<int64_t>(whole));
    out.microseconds = static_cast<uint32_t>(us - whole * 1000000.0);
    return out;
}

timestamp_type transient_start(const db_generic_type& r) {
    // A NaN or infinite offset counts as zero, because it cannot be converted to whole seconds;
    // the event is then placed at the record time.
    const float off = field<float>(r, offsetof(trans_char_type, time_offset_us));
    return add_microseconds(record_time(r), std::isfinite(off) ? static_cast<double>(off) : 0.0);
}

float nominal_hz() {
    const float f = setup_block.nominal_frequency;
    return (std::isfinite(f) && f > 0.0f) ? f : 60.0f;
}

const char* ieee_name(uint16_t cls, uint16_t kind) {
    // Rows are the duration class less one, columns the kind: class 2, kind 1 gives "Momentary
    // Sag".
    return (cls >= 1 && cls <= 4 && kind <= 3) ? lang(ieee_names[cls - 1][kind]) : "";
}
const char* iec_name(uint16_t kind) { return kind <= 3 ? lang(iec_names[kind]) : ""; }
const char* limit_name(uint16_t kind) { return kind <= 3 ? lang(limit_names[kind]) : ""; }
const char* category_name(uint16_t c) { return c <= 7 ? lang(categories[c]) : ""; }
const char* severity_name(uint16_t s) { return s <= 3 ? lang(transient_severity_texts[s]) : ""; }
const char* polarity_name(uint16_t p) { return p <= 2 ? lang(transient_polarity_texts[p]) : "BAD"; }
// Numbers above 21 share entry 21, and durations above 10 share entry 10, so these two return a
// table text for any input.
const char* shape_name(uint16_t k) { return lang(transient_kind_texts[k <= 21 ? k : 21]); }
const char* duration_name(uint16_t d) { return lang(transient_class_texts[d <= 10 ? d : 10]); }

bool uses_limit_names(uint16_t mask) {
    // The neutral's bit is enough on a wye circuit, whatever other channels the mask holds: 0x9
    // takes the limit names too.
    return (mask & volts_bits) == 0 || ((mask & 0x8) != 0 && setup_block.circuit_type == circuit_wye);
}

const char* classification(const db_generic_type& r) {
    const uint16_t mask = field<uint16_t>(r, offsetof(lf_event_type, channel_mask));
    const uint16_t kind = field<uint16_t>(r, offsetof(lf_event_type, event_kind));
    const uint16_t cls = field<uint16_t>(r, offsetof(lf_event_type, duration_class));
    // The mask is tested first, so the characterizer mode has no say for currents.
    if (uses_limit_names(mask)) return limit_name(kind);
    if (setup_block.characterizer_mode == 1) return ieee_name(cls, kind);
    if (setup_block.characterizer_mode == 2) return iec_name(kind);
    return "";
}

}  // namespace event_view
