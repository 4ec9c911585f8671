// The half-cycle waveforms around one event, gathered for the direction and
// capacitor-switching analyses, and the small codes the event text view
// prints from their answers.
#include <cstring>

#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/event_analysis.h"

// Collects the half-cycle sample blocks recorded around one event into this shared area, one slot
// per channel, and runs the direction or capacitor-switching analysis on them. Both analyses start
// with gather_event_cycles, which clears and refills the area, so their calls must not overlap.
// They then take the shortest non-empty voltage slot as the common length, hand slots 0 to 2 and 4
// to 6 to the analysis and turn its numeric answer into a code.
event_analysis_slot event_analysis_area[event_analysis_channels];

namespace {

// The smallest non-zero half-cycle count of the three voltage slots; 0 when
// none holds samples.
uint32_t voltage_half_cycles() {
    // Zero doubles as "none yet", so an empty slot cannot win: counts of 12, 0 and 10 give 10.
    uint32_t n = 0;
    for (int p = 0; p < 3; ++p) {
        const uint32_t h = event_analysis_area[p].half_cycles;
        if (h != 0 && (n == 0 || h < n)) n = h;
    }
    return n;
}

}  // namespace

// A result of 0 does not promise samples, so callers must also check the voltage half-cycle count.
// After a 1 the area may hold an earlier event or a partial gathering.
uint16_t gather_event_cycles(const db_generic_type* event) {
    uint32_t first = 0, last = 0, lead_in = 0;
    const uint16_t type = record_type(*event);
    if (type == DB_LF_EVENT) {
        first = load_field<uint32_t>(event->bytes, offsetof(lf_event_type, first_record));
        last = load_field<uint32_t>(event->bytes, offsetof(lf_event_type, last_record));
        lead_in = 4;
    } else if (type == DB_TR_CHAR) {
        first = load_field<uint32_t>(event->bytes, offsetof(trans_char_type, related_record));
        // This record type names no last record, so the scan may run to the end of the store and
        // relies on the tag-distance break below to stop sooner.
        last = setup_block.last_record_index;
        lead_in = 2;
    } else {
        return 1;
    }
    db_generic_type* r = nullptr;
    if (db_read_record(first, &r) != 0) return 1;
    const uint16_t first_tag = record_tag(*r);
    std::memset(event_analysis_area, 0, sizeof event_analysis_area);

    // Back over the lead-in summaries, which must follow one another.
    uint16_t expected = static_cast<uint16_t>(first_tag - 1);
    // With a lead-in of 4 and a first tag of 500, the summaries met going backwards must carry
    // 499, 498, 497 and 496, and from becomes the index of the last. A gap fails the gathering.
    // The 16-bit arithmetic lets 65535 precede 0.
    uint32_t from = first;
    uint32_t counted = 0;
    for (uint32_t i = first; i-- > 0;) {
        if (db_read_record(i, &r) != 0) return 1;
        if (record_type(*r) != DB_HC_SUM) continue;
        if (record_tag(*r) != expected) return 1;
        if (++counted == lead_in) {
            from = i;
            break;
        }
        expected = static_cast<uint16_t>(record_tag(*r) - 1);
    }
    // The area is already zeroed here, so callers notice this case by voltage_half_cycles giving
    // 0.
    if (counted < lead_in) return 0;  // too near the start: nothing gathered

    bool started[event_analysis_channels] = {};
    uint16_t next_tag[event_analysis_channels] = {};
    for (uint32_t i = from; i <= last; ++i) {
        if (db_read_record(i, &r) != 0) return 1;
        if (record_type(*r) != DB_HC_WAVE) continue;
        uint16_t ch = load_field<uint16_t>(r->bytes, offsetof(half_cycle_waveform_type, input));
        // Inputs from 8 up share the slots of the lower ones, so input 9 lands in slot 1.
        if (ch >= 8) ch = static_cast<uint16_t>(ch - 8);
        if (ch >= event_analysis_channels || ch == 3 || ch == 7) continue;
        const uint16_t tag = record_tag(*r);
        // A channel's first block starts its tag sequence. A later tag 100 or more ahead ends the
        // scan for all channels; the signed difference holds across wrap-around, so 94 after an
        // expected 65530 counts as 100 ahead.
        if (!started[ch]) {
            started[ch] = true;
            next_tag[ch] = tag;
        } else if (static_cast<int16_t>(static_cast<uint16_t>(tag - next_tag[ch])) >= 100) {
            break;  // a later event's waveforms
        }
        // Repeats and blocks after a gap are skipped, so a slot holds one unbroken run of samples.
        if (tag != next_tag[ch]) continue;
        next_tag[ch] = static_cast<uint16_t>(tag + 1);
        event_analysis_slot& slot = event_analysis_area[ch];
        if (slot.half_cycles < event_analysis_half_cycles) {
            std::memcpy(slot.samples + 128 * slot.half_cycles,
                        r->bytes + offsetof(half_cycle_waveform_type, samples), 128 * sizeof(int16_t));
            slot.half_cycles += 1;
        }
    }
    return 0;
}

uint16_t event_directivity(const db_generic_type* event) {
    int32_t delta;
    if (setup_block.circuit_type == circuit_delta) {
        delta = 1;
    } else if (setup_block.circuit_type == circuit_wye) {
        delta = 0;
    } else {
        return EVENT_DIRECTION_NOT_APPLICABLE;
    }
    if (gather_event_cycles(event) != 0) return EVENT_DIRECTION_UNKNOWN;
    const uint32_t halves = voltage_half_cycles();
    if (halves == 0) return EVENT_DIRECTION_UNKNOWN;
    float peaks = 0.0f;
    for (int p = 0; p < 3; ++p) {
        const event_analysis_slot& slot = event_analysis_area[p];
        int32_t peak = 0;
        for (uint32_t k = 0; k < 128 * slot.half_cycles; ++k) {
            // The negation is done in int, so -32768 becomes 32768 without overflow.
            const int32_t v = slot.samples[k] < 0 ? -slot.samples[k] : slot.samples[k];
            if (v > peak) peak = v;
        }
        peaks += static_cast<float>(peak);
    }
    const float average = peaks * 0.33333334f;
    int32_t valid = 0, direction = 0;
    analyze_disturbance_direction(delta, setup_block.nominal_frequency, static_cast<int32_t>(128 * halves), average,
                                  event_analysis_area[0].samples, event_analysis_area[1].samples,
                                  event_analysis_area[2].samples, event_analysis_area[4].samples,
                                  event_analysis_area[5].samples, event_analysis_area[6].samples, &valid, &direction);
    if (!valid) return EVENT_DIRECTION_UNKNOWN;
    if (direction == 1) return EVENT_DIRECTION_UPSTREAM;
    if (direction == -1) return EVENT_DIRECTION_DOWNSTREAM;
    return EVENT_DIRECTION_UNKNOWN;
}

// Both outputs get their "none" values first, so each early return leaves a valid answer.
void event_cap_switching(uint16_t* kind, uint16_t* direction, const db_generic_type* event) {
    *kind = EVENT_SWITCHING_NONE;
    *direction = EVENT_DIRECTION_NOT_APPLICABLE;
    if (gather_event_cycles(event) != 0) return;
    const uint32_t halves = voltage_half_cycles();
    if (halves == 0) return;
    cap_switch_result result;
    analyze_cap_switching(static_cast<int32_t>(128 * halves), setup_block.nominal_frequency,
                          event_analysis_area[0].samples, event_analysis_area[1].samples,
                          event_analysis_area[2].samples, event_analysis_area[4].samples,
                          event_analysis_area[5].samples, event_analysis_area[6].samples, &result);
    if (result.not_switching != 0 || result.detected == 0) return;
    *kind = result.oscillatory ? EVENT_SWITCHING_RESTRIKE : EVENT_SWITCHING_GENERAL;
    *direction = result.direction == 1    ? EVENT_DIRECTION_UPSTREAM
                 : result.direction == -1 ? EVENT_DIRECTION_DOWNSTREAM
                                          : EVENT_DIRECTION_UNKNOWN;
}
