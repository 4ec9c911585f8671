/*
 * Turns half-cycle measurements into trigger states and decides which half cycles are written to
 * the record store. event_trigger_cycle fills one ring slot per call, tests each parameter against
 * its limits and feeds the results to step_trigger_state, then marks earlier slots as pre-trigger
 * and judges the oldest waiting slot. Because a slot waits in the ring before it is judged, a
 * later event can still pull it into a recording. Time stamps live in a parallel ring under the
 * same index and are recomputed around recordings. init_event_trig_ctrl has to run first: it
 * clears the shared state and derives the limits and lengths used here.
 */
#include "events/trigger_control.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/error_counters.h"
#include "base/record_store.h"
#include "base/records.h"
#include "events/capture.h"
#include "measure/dsp_memory.h"

trig_ctrl_type event_trig_ctrl[trig_param_count];
trig_ctrl_state_type trig_ctrl_state;
// Shares its index with cycle_time_ring. Between calls trig_ctrl_state.ring_position names the
// slot that is filled next.
db_generic_type cycle_ring[cycle_ring_slots];
cycle_time_type cycle_time_ring[cycle_ring_slots];

namespace {

// Stands in for a high limit that is switched off, so the tests need no separate enable check. A
// low limit is switched off with 0, which a non-negative RMS cannot be below.
constexpr float limit_off = 1e30f;
constexpr float sqrt3 = 1.7320508f;
// Percent below a high limit at which its condition counts as gone.
constexpr float high_hysteresis[3] = {1.5f, 3.0f, 2.0f};
// A low condition ends 1.5 percent above its limit: a limit of 100 resets above 101.5.
constexpr float low_reset_factor = 1.015f;
// Parameters with a relative limit, in reference order.
constexpr int relative_params[6] = {0, 1, 2, 8, 9, 10};

// Parameter to processor input channel.
constexpr uint8_t channel_map_wye[trig_param_count] = {0, 2, 4, 6, 1, 3, 5, 7, 255, 255, 255};
// The first three entries have no channel in delta, matching the three low bits that
// valid_parameter_mask drops. Channels 0, 2 and 4 serve parameters 8 to 10 instead.
constexpr uint8_t channel_map_delta[trig_param_count] = {255, 255, 255, 6, 1, 3, 5, 7, 0, 2, 4};

// Waveform records are built here one at a time.
db_generic_type wave_record;
// The newest summary written, and whether the half cycle judged last was
// recorded (then the next one may still extend the newest stretch).
uint16_t judged_recorded = 0;
// Cleared by init_event_trig_ctrl, which leaves newest_written_tag alone. While this is 0,
// stretch_ended_at cannot match a tag kept from an earlier run.
uint16_t summary_written = 0;
uint16_t newest_written_tag = 0;

uint16_t slot_u16(const db_generic_type& slot, uint32_t offset) { return load_field<uint16_t>(slot.bytes, offset); }
void set_slot_u16(db_generic_type& slot, uint32_t offset, uint16_t v) { store_field<uint16_t>(slot.bytes, offset, v); }
// Sets bits without losing those that other parameters or tests have already put into the same
// field.
void or_slot_u16(db_generic_type& slot, uint32_t offset, uint16_t bits) {
    set_slot_u16(slot, offset, static_cast<uint16_t>(slot_u16(slot, offset) | bits));
}

// The ring size is added before subtracting so that slot 0 steps back to the last slot and not to
// a negative remainder.
uint16_t ring_before(uint16_t slot) { return static_cast<uint16_t>((slot + cycle_ring_slots - 1) % cycle_ring_slots); }
uint16_t ring_after(uint16_t slot) { return static_cast<uint16_t>((slot + 1) % cycle_ring_slots); }

// Whole microseconds of a span in seconds; spans that are not a finite
// non-negative number of seconds below an hour count as 0.
int64_t whole_microseconds(float seconds) {
    // Computed in double because a float cannot hold each whole microsecond above about 16.8
    // seconds. The fraction is cut off, so 0.0083333 s gives 8333.
    const double us = static_cast<double>(seconds) * 1000000.0;
    if (!std::isfinite(us) || us <= 0.0 || us >= 3.6e9) return 0;
    return static_cast<int64_t>(us);
}

// base + us, carrying once into the seconds; the tag is not touched.
void add_microseconds(timestamp_type& out, const timestamp_type& base, int64_t us) {
    // One carry is enough as long as both the base microseconds and us are below 1,000,000. For
    // example 995,000 + 8,333 = 1,003,333 becomes 3,333 with one second more.
    int64_t micro = static_cast<int64_t>(base.microseconds) + us;
    uint32_t seconds = base.seconds;
    if (micro >= 1000000) {
        micro -= 1000000;
        ++seconds;
    }
    out.seconds = seconds;
    out.microseconds = static_cast<uint32_t>(micro);
}

void beep_request() { run_state.event_beep_request = 1; }

// Keeps a gap between the low and high reset values; without it no RMS could lie inside the band
// and clear the flags. With a high reset of 100 and a low reset of 101.5, the high reset moves to
// about 102.5 and the high limit to about 104.1. Limits that are off pass unchanged, as 1e30 is
// above 0.
void set_limit_pair_fixup(trig_ctrl_type& t) {
    if (!(t.high_reset[0] > t.low_reset[0])) {
        t.high_reset[0] = 1.01f * t.low_reset[0];
        t.high_limit[0] = (1.0f + high_hysteresis[0] / 100.0f) * t.high_reset[0];
    }
}

float row_value(const hc_channel_row_type& row, int field) { return row.field[field]; }

// Flags raised while warming up (the processor's first blocks after a
// monitoring start can carry an RMS of 0) stand for no tested condition:
// clear them from the parameters and from the slots still in the ring, so
// that no event starts from them. The first warm call sets them afresh.
void end_warmup() {
    for (trig_ctrl_type& t : event_trig_ctrl) t.flags = 0;
    for (db_generic_type& slot : cycle_ring) {
        for (int i = 0; i < trig_param_count; ++i) set_slot_u16(slot, hc_sum_flags_offset(i), 0);
    }
}

// The four tests of one parameter (see event_trigger_cycle).
void run_parameter_tests(int i, const hc_channel_row_type& row, db_generic_type& slot, uint16_t tag, bool warm) {
    trig_ctrl_type& t = event_trig_ctrl[i];
    trig_ctrl_state_type& s = trig_ctrl_state;

    // RMS high and low.
    const float v = row_value(row, row_rms);
    t.values[0] = v;
    uint16_t result;
    // With the low limit off nothing is below the band, so an RMS of 0
    // still clears a "Hi" left by a swell.
    const bool above_low = t.low_limit[0] == 0.0f || t.low_reset[0] < v;
    // Order matters: inside the band clears both flags, then the high limit is tried, then the low
    // one. What remains is the gap between a limit and its reset value, where flags and result
    // stay as they were. With a high limit of 110 and a reset of 108.35, a reading of 109 stays
    // high after 111 but stays normal after 108.
    if (above_low && v < t.high_reset[0]) {
        t.flags &= static_cast<uint16_t>(~(TRIG_FLAG_LO | TRIG_FLAG_HI));
        result = 0;
    } else if (v >= t.high_limit[0]) {
        result = 1;
        t.flags = static_cast<uint16_t>((t.flags & ~TRIG_FLAG_LO) | TRIG_FLAG_HI);
    } else if (v < t.low_limit[0]) {
        result = 1;
        t.flags = static_cast<uint16_t>((t.flags & ~TRIG_FLAG_HI) | TRIG_FLAG_LO);
    } else {
        result = t.last_result[0];
    }
    // During warm-up the flags move but neither the last result nor the state machine does, so the
    // first warm call starts from the cleared state of init_event_trig_ctrl.
    if (warm) {
        t.last_result[0] = result;
        step_trigger_state(result, &slot, t.state_rms, t.count_rms, s.out_cycles, s.return_cycles, s.wave_limit,
                           t.wave_mask);
    }

    // RMS very low. Its condition is gone once the RMS is back above the
    // very-low reset value, wherever it lands: an RMS that returns straight
    // above the low limit must end the interruption too, or no RMS event
    // built from these flags would ever end.
    if (t.low_reset[1] < v) {
        t.flags &= static_cast<uint16_t>(~TRIG_FLAG_VL);
        result = 0;
    } else if (v < t.low_limit[1]) {
        result = 1;
        // Very low implies low, so both flags are set and a leftover high flag goes.
        t.flags = static_cast<uint16_t>((t.flags & ~TRIG_FLAG_HI) | TRIG_FLAG_VL | TRIG_FLAG_LO);
    } else {
        result = t.last_result[1];
    }
    if (warm) {
        t.last_result[1] = result;
        // This machine has its own state but steps the same count_rms as the high and low test, so
        // a transition in either one restarts the count for both.
        step_trigger_state(result, &slot, t.state_very_low, t.count_rms, s.out_cycles, s.return_cycles,
                           s.wave_limit, t.wave_mask);
    }

    // Shape: crest, waveform difference and the processor's flag.
    const float x = std::fabs(row_value(row, row_peak));
    t.values[1] = x;
    result = 0;
    if (x < t.high_reset[1]) {
        t.flags &= static_cast<uint16_t>(~TRIG_FLAG_CR);
    } else if (x >= t.high_limit[1]) {
        result = 1;
        t.flags |= TRIG_FLAG_CR;
    } else {
        result = t.last_result[2];
    }
    const float d = row_value(row, row_wave_change);
    t.values[2] = d;
    if (d < t.high_reset[2]) {
        t.flags &= static_cast<uint16_t>(~TRIG_FLAG_WS);
    } else if (d >= t.high_limit[2]) {
        result = 1;
        t.flags |= TRIG_FLAG_WS;
    } else {
        result = t.last_result[2];
    }
    // A non-zero row flag makes the shape result 1 whatever the crest and waveform difference say.
    // It has no hysteresis: the flag bit follows the row on each call.
    if (hc_row_flags(row) != 0) {
        result = 1;
        t.flags |= TRIG_FLAG_BW;
    } else {
        t.flags &= static_cast<uint16_t>(~TRIG_FLAG_BW);
    }
    if (warm) {
        t.last_result[2] = result;
        step_trigger_state(result, &slot, t.state_shape, t.count_shape, s.shape_cycles, s.shape_cycles,
                           s.shape_wave_limit, t.wave_mask);
    }

    // Snapshot tag.
    if (warm) {
        // In this mode a tag latches: a later tag of 0 clears the flag bits but keeps the last
        // result, so the result stays 1 until the next initialisation. The lengths of 0xFFFFFFFE
        // keep the out phase from timing out in practice, since counting that many half cycles
        // takes over a year.
        if (setup_block.monitoring_mode == mode_motor_quality) {
            if (tag == 0) {
                t.flags &= static_cast<uint16_t>(~(TRIG_FLAG_T | TRIG_FLAG_SN));
                result = t.last_result[3];
            } else {
                result = 1;
                t.flags |= TRIG_FLAG_SN;
            }
            t.last_result[3] = result;
            step_trigger_state(result, &slot, t.state_tag, t.count_shape, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu,
                               t.wave_mask);
        } else if (t.wave_mask != 0) {
            // Outside that mode the state machine is bypassed. A tag sets the transition state
            // directly, which makes mark_pretrigger_cycles reach back tag_cycles slots, and its
            // bits go straight into the flags. With a tag of 0 the state is 0 and adds nothing to
            // the slot's combined code.
            if (tag == 0) {
                t.flags &= static_cast<uint16_t>(~(TRIG_FLAG_T | TRIG_FLAG_SN));
                t.state_tag = 0;
            } else {
                t.state_tag = TRIG_OUT_TO_IN;
                t.flags |= tag;
            }
        }
    }

    t.values[3] = 0.0f;
    t.values[4] = row_value(row, row_phase);
}

// The samples of one input of the half-cycle block `count`, or zeros when
// the processor's ring no longer holds that block.
void fetch_wave_samples(uint16_t count, uint16_t channel, int16_t* samples) {
    // The samples are fetched long after the half cycle was measured, so the processor may have
    // reused the place. The block count held there is compared first; on a mismatch the caller
    // gets 128 zeros and an error is counted, not samples from another half cycle.
    const uint16_t mode = setup_block.metering_mode == 1 ? 1 : 0;
    const hc_ring_place_type place = hc_ring_place(count, mode);
    uint16_t held = 0;
    dsp_read_words(&held, place.word, place.space, sizeof held);
    if (held != count) {
        std::memset(samples, 0, 128 * sizeof(int16_t));
        count_error(11);
        return;
    }
    if (mode == 1) {
        read_hc_channel_samples_400(count, channel, samples);
    } else {
        read_hc_channel_samples(count, channel, samples);
    }
}

// Judges the slot filled 62 calls ago; answers whether user_forced_off was 2.
bool judge_departing_slot(const hc_header_type* header) {
    trig_ctrl_state_type& s = trig_ctrl_state;
    // ring_position has already advanced and its slot was judged on the previous call, so the one
    // after it is the oldest slot still waiting.
    const uint16_t d = ring_after(s.ring_position);
    db_generic_type& slot = cycle_ring[d];
    const bool forced = setup_block.user_forced_off == 2;

    bool record = false;
    for (int i = 0; i < trig_param_count; ++i) {
        if (slot_u16(slot, hc_sum_state_offset(i)) & trig_record_mask) record = true;
    }
    const uint16_t hf_bits = slot_u16(slot, hc_sum_hf_bits_offset);
    for (int i = 0; i < trig_param_count; ++i) {
        trig_ctrl_type& t = event_trig_ctrl[i];
        const uint16_t b = static_cast<uint16_t>(1u << i);
        // A captured half cycle sets 2 further down, so the next slot to be judged is recorded as
        // well. This check must come before the capture bits are read, or the 2 would be used up
        // on the captured slot itself.
        if (t.hf_follow == 2) {
            t.hf_follow = 1;
            record = true;
            or_slot_u16(slot, hc_sum_wave_bits_offset, b);
            // Only an idle or waiting state is replaced, so the code of an RMS or shape event
            // running at the same time survives.
            if (slot_u16(slot, hc_sum_state_offset(i)) & (TRIG_IN | TRIG_WAITING)) {
                set_slot_u16(slot, hc_sum_state_offset(i), TRIG_END);
            }
        }
        if (hf_bits & b) {
            record = true;
            t.hf_follow = 2;
            or_slot_u16(slot, hc_sum_wave_bits_offset, b);
            or_slot_u16(slot, hc_sum_flags_offset(i), TRIG_FLAG_HF);
            if (slot_u16(slot, hc_sum_state_offset(i)) & (TRIG_IN | TRIG_WAITING)) {
                set_slot_u16(slot, hc_sum_state_offset(i), TRIG_PRETRIG);
            }
        }
    }
    judged_recorded = record ? 1 : 0;
    if (!record) return forced;

    const cycle_time_type& e = cycle_time_ring[d];
    put_console_text("T");
    set_slot_u16(slot, hc_sum_valid_bits_offset, valid_parameter_mask());
    beep_request();
    setup_block.cycles_saved += 1;
    // The time is copied only now because stamping may rewrite the ring's entry while the slot
    // waits; event_trigger_cycle left this field zeroed.
    std::memcpy(slot.bytes + offsetof(db_header_type, time), &e.cycle_time, sizeof(timestamp_type));
    db_write_record(&slot);
    summary_written = 1;
    newest_written_tag = e.cycle_time.tag;

    const uint16_t wave_bits = slot_u16(slot, hc_sum_wave_bits_offset);
    for (int i = 0; i < trig_param_count; ++i) {
        if (!(wave_bits & (1u << i))) continue;
        std::memset(&wave_record, 0, sizeof wave_record);
        store_field<uint16_t>(wave_record.bytes, offsetof(db_header_type, record_type), DB_HC_WAVE);
        std::memcpy(wave_record.bytes + offsetof(db_header_type, time), &e.wave_time, sizeof(timestamp_type));
        store_field<uint16_t>(wave_record.bytes, offsetof(half_cycle_waveform_type, input), static_cast<uint16_t>(i));
        store_field<float>(wave_record.bytes, offsetof(half_cycle_waveform_type, sample_period), e.sample_interval);
        const uint16_t ch = trigger_param_channel(static_cast<uint16_t>(i));
        // A parameter without a channel still gets its waveform record, with the scale and samples
        // left at zero by the memset above.
        if (ch != no_trigger_channel) {
            store_field<float>(wave_record.bytes, offsetof(half_cycle_waveform_type, sample_scale),
                               header->gains[ch]);
            int16_t samples[128];
            fetch_wave_samples(e.cycle_time.tag, ch, samples);
            std::memcpy(wave_record.bytes + offsetof(half_cycle_waveform_type, samples), samples, sizeof samples);
        }
        beep_request();
        db_write_record(&wave_record);
    }
    // Refilling the slot does not reset this field, so it is cleared here; otherwise
    // capture_summary_pending would keep reporting a capture that has been written.
    set_slot_u16(slot, hc_sum_hf_bits_offset, 0);
    // Forward stamping follows every recording.
    s.stamp_countdown = stamp_forward_calls;
    return forced;
}

}  // namespace

uint16_t valid_parameter_mask() {
    // 2040 drops bits 0 to 2, and 0xF0F drops bits 4 to 7. Delta without currents leaves 0x708,
    // which is parameters 3, 8, 9 and 10.
    uint16_t mask = setup_block.circuit_type == circuit_delta ? 2040 : 2047;
    if (setup_block.currents_enabled == 0) mask &= 0xF0F;
    return mask;
}

uint16_t trigger_param_channel(uint16_t parameter) {
    if (parameter >= trig_param_count) return no_trigger_channel;
    return setup_block.circuit_type == circuit_delta ? channel_map_delta[parameter] : channel_map_wye[parameter];
}

// The weights add up to 1, so a steady input leaves the reference where it is. From 100, a value
// of 110 moves it to 100.033.
float smooth_reference(float value, float old) { return 0.9967f * old + 0.0033f * value; }

void load_trigger_references(float va, float vb, float vc, float vab, float vbc, float vca) {
    // The order has to match relative_params: the last three references serve parameters 8 to 10,
    // not 3 to 5.
    float* r = trig_ctrl_state.reference;
    r[0] = va;
    r[1] = vb;
    r[2] = vc;
    r[3] = vab;
    r[4] = vbc;
    r[5] = vca;
}

void update_trigger_reference(const float* values) {
    for (int k = 0; k < 6; ++k) {
        trig_ctrl_state.reference[k] = smooth_reference(values[k], trig_ctrl_state.reference[k]);
    }
    // The limits are not touched here; the next event_trigger_cycle that gets past its monitoring
    // check recomputes them before its tests, so one call judges all parameters against the same
    // limits.
    trig_ctrl_state.limits_update_request = 1;
}

// Loads absolute limits, where 0 in the setup means off. A first high limit of 120 gets a reset
// value of 118.2, 1.5 percent below it.
void set_trigger_limits() {
    for (int i = 0; i < trig_param_count; ++i) {
        trig_ctrl_type& t = event_trig_ctrl[i];
        float r[10];
        std::memcpy(r, &setup_block.trigger_limits[i], sizeof r);
        for (int s = 0; s < 3; ++s) {
            t.high_limit[s] = t.high_reset[s] = limit_off;
            if (r[s] != 0.0f) {
                t.high_limit[s] = r[s];
                t.high_reset[s] = (1.0f - high_hysteresis[s] / 100.0f) * r[s];
            }
        }
        for (int s = 0; s < 2; ++s) {
            t.low_limit[s] = t.low_reset[s] = 0.0f;
            if (r[trig_rms_low + s] != 0.0f) {
                t.low_limit[s] = r[trig_rms_low + s];
                t.low_reset[s] = low_reset_factor * t.low_limit[s];
            }
        }
        set_limit_pair_fixup(t);
    }
}

// Replaces the RMS and crest limits of six parameters by percentages of their references. With a
// reference of 120, 110 percent gives a high limit of 132 resetting at 130.02, and 90 percent a
// low limit of 108 resetting at 109.62. The waveform difference limit and the other parameters
// keep what set_trigger_limits gave them, so that has to run first.
void set_relative_trigger_limits() {
    float p[4];
    std::memcpy(p, reinterpret_cast<const uint8_t*>(&setup_block) + offsetof(setup_block_type, relative_limit_percent),
                sizeof p);
    for (int k = 0; k < 6; ++k) {
        trig_ctrl_type& t = event_trig_ctrl[relative_params[k]];
        const float r = trig_ctrl_state.reference[k];
        for (int s = 0; s < 2; ++s) {
            t.high_limit[s] = t.high_reset[s] = limit_off;
            if (p[s] != 0.0f) {
                t.high_limit[s] = r * 0.01f * p[s];
                t.high_reset[s] = (1.0f - high_hysteresis[s] / 100.0f) * t.high_limit[s];
            }
        }
        for (int s = 0; s < 2; ++s) {
            t.low_limit[s] = t.low_reset[s] = 0.0f;
            if (p[2 + s] != 0.0f) {
                t.low_limit[s] = r * 0.01f * p[2 + s];
                t.low_reset[s] = low_reset_factor * t.low_limit[s];
            }
        }
        set_limit_pair_fixup(t);
    }
}

void init_event_trig_ctrl() {
    put_console_text(" init_event_trig_ctrl ");
    // Zeroing the state also restarts the warm-up count, moves the ring back to slot 0 and leaves
    // no stamping in progress.
    std::memset(&trig_ctrl_state, 0, sizeof trig_ctrl_state);
    std::memset(event_trig_ctrl, 0, sizeof event_trig_ctrl);
    std::memset(cycle_ring, 0, sizeof cycle_ring);
    judged_recorded = 0;
    summary_written = 0;

    const capture_setup_type cs = setup_block.capture_setup;
    for (int i = 0; i < trig_param_count; ++i) event_trig_ctrl[i].wave_mask = cs.trigger_channel_masks[i];

    set_trigger_limits();

    if (setup_block.relative_limits_on != 0) {
        // The nominal voltage is phase to neutral in wye and line to line in delta; the other one
        // follows by the square root of 3. In wye 120 gives about 207.8 line to line, in delta 208
        // gives about 120.1 phase to neutral.
        float pn = setup_block.nominal_volts;
        float ll = pn * sqrt3;
        if (setup_block.circuit_type == circuit_delta) {
            ll = setup_block.nominal_volts;
            pn = setup_block.nominal_volts / sqrt3;
        }
        load_trigger_references(pn, pn, pn, ll, ll, ll);
        set_relative_trigger_limits();
    }

    trig_ctrl_state_type& s = trig_ctrl_state;
    // The setup counts full cycles while the state machines step once per half cycle, hence the
    // factor 2.
    s.out_cycles = 2u * cs.rms_post_start_cycles;
    s.return_cycles = 2u * cs.rms_post_end_cycles;
    s.wave_limit = 2u * cs.wave_post_cycles + 1u;
    // The walk includes the slot of the transition itself, which keeps its state, so 3 cycles give
    // a walk of 8 and mark 7 earlier slots. The cap of 61 keeps the walk within slots that have
    // not been judged yet.
    s.pretrig_rms = 2u * cs.rms_pre_cycles + 2u;
    if (s.pretrig_rms > 61) s.pretrig_rms = 61;
    uint32_t rms_wave = 2u * cs.wave_pre_cycles + 1u;
    if (rms_wave > 61) rms_wave = 61;
    s.pretrig_rms_wave = static_cast<uint16_t>(rms_wave);
    if (cs.transient_same_as_rms != 0) {
        s.pretrig_shape_wave = s.pretrig_rms_wave;
        s.shape_wave_limit = s.wave_limit;
    } else {
        // Without the shared setting, shape events keep a short window: the transition and one
        // half cycle before it, and counts up to 2 after it.
        s.pretrig_shape_wave = 2;
        s.shape_wave_limit = 2;
    }
    s.pretrig_shape = s.pretrig_shape_wave;
    s.shape_cycles = s.shape_wave_limit;

    if (setup_block.monitoring_mode == mode_motor_quality) {
        s.tag_cycles = 61;
        // Lifts the waveform limit for the RMS tests; the shape limit was copied above and keeps
        // its normal value.
        s.wave_limit = 0xFFFFFFFFu;
    } else {
        const float f = setup_block.nominal_frequency;
        // Both choices span 200 ms: 20 half cycles at 50 Hz or 24 at 60 Hz.
        s.tag_cycles = (f >= 45.0f && f <= 55.0f) ? 20 : 24;
    }

    reset_capture_buffers();
}

// Advances one test by one half cycle. The count restarts at each transition and measures how long
// the present phase has been recorded. The local record flag decides only about waveform bits;
// whether the summary is stored depends on the state that judge_departing_slot finds in the slot.
void step_trigger_state(uint16_t result, db_generic_type* slot, uint32_t& state, uint32_t& count,
                        uint32_t out_length, uint32_t return_length, uint32_t wave_limit, uint16_t wave_mask) {
    bool record = false;
    bool beep = false;
    auto transition = [&](uint32_t next) {
        state = next;
        count = 0;
        record = true;
        beep = true;
    };
    // Records out_length half cycles after the transition, then reports one timeout. With a length
    // of 4 the state is TRIG_OUT for four calls and TRIG_TIMEOUT on the fifth; if the condition
    // still lasts, it then waits without flagging waveforms.
    auto out_phase = [&] {
        if (count < out_length) {
            ++count;
            state = TRIG_OUT;
            record = true;
        } else if (count == out_length) {
            state = TRIG_TIMEOUT;
            ++count;
        } else {
            state = TRIG_OUT;
        }
    };
    // Mirrors the out phase after the condition has gone: return_length calls of TRIG_FIXED_LEN,
    // one TRIG_END, then idle.
    auto return_phase = [&] {
        if (count < return_length) {
            ++count;
            state = TRIG_FIXED_LEN;
            record = true;
        } else if (count == return_length) {
            state = TRIG_END;
            ++count;
        } else {
            state = TRIG_IN;
        }
    };

    const bool present = result != 0;
    switch (state) {
        // The first step only adopts the present condition, so one that already exists at the
        // start is not counted as a transition.
        case TRIG_NONE:
            state = present ? TRIG_OUT : TRIG_IN;
            break;
        case TRIG_IN:
            if (present) transition(TRIG_IN_TO_OUT);
            break;
        case TRIG_IN_TO_OUT:
        case TRIG_OUT:
            if (present) {
                out_phase();
            } else {
                transition(TRIG_OUT_TO_IN);
            }
            break;
        case TRIG_OUT_TO_IN:
        case TRIG_FIXED_LEN:
            if (present) {
                transition(TRIG_IN_TO_OUT);
            } else {
                return_phase();
            }
            break;
        case TRIG_TIMEOUT:
            if (present) {
                state = TRIG_WAITING;
                count = 0;
            } else {
                transition(TRIG_OUT_TO_IN);
            }
            break;
        case TRIG_WAITING:
            if (!present) transition(TRIG_OUT_TO_IN);
            break;
        case TRIG_END:
            if (present) {
                state = TRIG_OUT;
            } else {
                state = TRIG_IN;
                count = 0;
            }
            break;
        default:
            break;
    }
    // The transition has count 0, so a limit of 5 allows up to six half cycles of waveform: the
    // transition and counts 1 to 5.
    if (record && count <= wave_limit && slot != nullptr) {
        or_slot_u16(*slot, hc_sum_wave_bits_offset, static_cast<uint16_t>(wave_mask & trig_all_params));
    }
    if (beep) beep_request();
}

// Called for each test on each warm call but acts only on the call of a transition. The position
// must be the slot after the newest one: step 0 is then the transition's own slot, which gets the
// waveform bit but keeps its state, and the steps after it become pre-trigger.
void mark_pretrigger_cycles(int parameter, uint32_t walk, uint32_t wave_count, uint16_t position, uint32_t state) {
    if (state != TRIG_IN_TO_OUT && state != TRIG_OUT_TO_IN) return;
    if (parameter < 0 || parameter >= trig_param_count) return;
    const uint16_t mask = static_cast<uint16_t>(event_trig_ctrl[parameter].wave_mask & trig_all_params);
    uint16_t p = static_cast<uint16_t>(position % cycle_ring_slots);
    for (uint32_t k = 0; k < walk; ++k) {
        p = ring_before(p);
        db_generic_type& slot = cycle_ring[p];
        if (k >= 1) set_slot_u16(slot, hc_sum_state_offset(parameter), TRIG_PRETRIG);
        if (k < wave_count) or_slot_u16(slot, hc_sum_wave_bits_offset, mask);
    }
}

// Chains times from the accumulator, so consecutive half cycles join without gaps. The half cycle
// ends one duration after the previous end and its first sample lies one sample interval after it.
// This replaces the measured time but keeps the slot's tag.
void stamp_ring_forward(uint16_t slot) {
    cycle_time_type& e = cycle_time_ring[slot % cycle_ring_slots];
    trig_ctrl_state_type& s = trig_ctrl_state;
    const int64_t d = whole_microseconds(e.duration);
    const int64_t si = whole_microseconds(e.sample_interval);
    add_microseconds(e.wave_time, s.stamp_accumulator, si);
    add_microseconds(e.cycle_time, s.stamp_accumulator, d);
    s.stamp_accumulator.seconds = e.cycle_time.seconds;
    s.stamp_accumulator.microseconds = e.cycle_time.microseconds;
    e.wave_time.tag = e.cycle_time.tag;
}

// Takes the measured time of the given slot as anchor and works back through the waiting slots by
// their durations. The anchor also goes into the accumulator, so that forward stamping continues
// from it. Tags stay with their slots.
void stamp_ring_backward(uint16_t slot) {
    uint16_t l = static_cast<uint16_t>(slot % cycle_ring_slots);
    trig_ctrl_state.stamp_accumulator = cycle_time_ring[l].cycle_time;
    for (int step = 0; step < cycle_judge_delay; ++step) {
        const uint16_t p = ring_before(l);
        cycle_time_type& later = cycle_time_ring[l];
        cycle_time_type& earlier = cycle_time_ring[p];
        int64_t micro = static_cast<int64_t>(later.cycle_time.microseconds) - whole_microseconds(earlier.duration);
        uint32_t seconds = later.cycle_time.seconds;
        // Borrows one second when the subtraction goes below zero: 3,000 - 8,333 = -5,333 becomes
        // 994,667 in the second before.
        if (micro < 0) {
            micro += 1000000;
            --seconds;
        }
        earlier.cycle_time.seconds = seconds;
        earlier.cycle_time.microseconds = static_cast<uint32_t>(micro);
        add_microseconds(later.wave_time, earlier.cycle_time, whole_microseconds(later.sample_interval));
        later.wave_time.tag = later.cycle_time.tag;
        l = p;
    }
}

uint16_t stretch_ended_at(uint16_t tag) {
    // True only while the newest stored summary carries this tag and the half cycle judged last
    // was not recorded; until then the stretch could still grow.
    return summary_written && newest_written_tag == tag && !judged_recorded ? 1 : 0;
}

uint16_t capture_summary_pending() {
    for (int k = 0; k < cycle_ring_slots; ++k)
        if (slot_u16(cycle_ring[k], hc_sum_hf_bits_offset) != 0) return 1;
    return 0;
}

uint16_t event_trigger_cycle(const hc_results_type* results, const hc_header_type* header,
                             const timestamp_type* stamp, float duration, uint16_t tag) {
    trig_ctrl_state_type& s = trig_ctrl_state;
    cycle_time_type& e = cycle_time_ring[s.ring_position];
    db_generic_type& slot = cycle_ring[s.ring_position];

    e.duration = duration;
    const uint32_t per_half = run_state.samples_per_half_cycle;
    e.sample_interval = per_half != 0 ? duration / static_cast<float>(per_half) : 0.0f;

    // A value of 2 still lets this call run to its end; 1 stops here, before the ring advances.
    if (setup_block.monitoring_on == 0 || setup_block.user_forced_off == 1) return 0;

    if (s.limits_update_request) {
        set_relative_trigger_limits();
        s.limits_update_request = 0;
    }
    setup_block.last_cycle_time = *stamp;

    set_slot_u16(slot, offsetof(db_header_type, record_type), DB_HC_SUM);
    std::memset(slot.bytes + offsetof(db_header_type, time), 0, sizeof(timestamp_type));
    // Must be cleared before the tests, which only add bits; otherwise bits from the slot's
    // previous half cycle would trigger waveform records.
    set_slot_u16(slot, hc_sum_wave_bits_offset, 0);
    store_field<float>(slot.bytes, offsetof(half_cycle_summary_type, cycle_length), duration);

    if (s.warmup == trig_warmup_calls) end_warmup();
    const bool warm = s.warmup >= trig_warmup_calls;
    uint16_t result = 0;
    for (int i = 0; i < trig_param_count; ++i) {
        run_parameter_tests(i, results->rows[i], slot, tag, warm);
        const trig_ctrl_type& t = event_trig_ctrl[i];
        std::memcpy(slot.bytes + hc_sum_entry_offset(i), t.values, sizeof t.values);
        set_slot_u16(slot, hc_sum_flags_offset(i), t.flags);
        // The four test states are merged into one code. The idle bit is dropped as soon as
        // another state is present, so a slot with one active test does not also read as idle.
        uint16_t code = static_cast<uint16_t>(t.state_rms | t.state_very_low | t.state_shape | t.state_tag);
        if (code != TRIG_IN) code &= static_cast<uint16_t>(~TRIG_IN);
        set_slot_u16(slot, hc_sum_state_offset(i), code);
        result |= code;
    }

    // The half cycle before a fast capture is pre-trigger of the captured inputs.
    const uint16_t a = static_cast<uint16_t>(s.capture_position % cycle_ring_slots);
    const uint16_t before = ring_before(a);
    const uint16_t captured = slot_u16(cycle_ring[a], hc_sum_hf_bits_offset);
    for (int i = 0; i < trig_param_count; ++i) {
        if (!(captured & (1u << i))) continue;
        set_slot_u16(cycle_ring[before], hc_sum_state_offset(i), TRIG_PRETRIG);
        or_slot_u16(cycle_ring[before], hc_sum_wave_bits_offset, static_cast<uint16_t>(1u << i));
    }

    e.cycle_time = *stamp;

    // The countdown steers the stamping. At 0 it is idle, and the first recordable state starts a
    // backward pass; positive values chain forward. The -1 set here skips the forward step for
    // this slot, which already has its anchor time, and the next call begins chaining.
    if ((result & trig_record_mask) && s.stamp_countdown == 0) {
        stamp_ring_backward(s.ring_position);
        s.stamp_countdown = -1;
    }
    if (s.stamp_countdown > 0) {
        stamp_ring_forward(s.ring_position);
        --s.stamp_countdown;
    } else if (s.stamp_countdown == -1) {
        s.stamp_countdown = stamp_forward_calls;
    } else if (s.stamp_countdown == -2) {
        s.stamp_countdown = stamp_forward_calls;
        // Restamps forward from the slot after the capture's start up to the current one,
        // continuing from the accumulator. The ring size bounds the loop.
        uint16_t k = static_cast<uint16_t>(s.capture_start_position % cycle_ring_slots);
        for (int n = 0; n < cycle_ring_slots; ++n) {
            k = ring_after(k);
            stamp_ring_forward(k);
            if (k == s.ring_position) break;
        }
    }

    // Advances before marking and judging, since both count back or ahead from the next slot to
    // fill.
    s.ring_position = ring_after(s.ring_position);

    bool forced = false;
    if (s.warmup >= trig_warmup_calls) {
        for (int i = 0; i < trig_param_count; ++i) {
            const trig_ctrl_type& t = event_trig_ctrl[i];
            mark_pretrigger_cycles(i, s.pretrig_rms, s.pretrig_rms_wave, s.ring_position, t.state_rms);
            mark_pretrigger_cycles(i, s.pretrig_rms, s.pretrig_rms_wave, s.ring_position, t.state_very_low);
            mark_pretrigger_cycles(i, s.pretrig_shape, s.pretrig_shape_wave, s.ring_position, t.state_shape);
            mark_pretrigger_cycles(i, s.tag_cycles, s.tag_cycles, s.ring_position, t.state_tag);
        }
        // Runs after the marking, so slots are judged with the pre-trigger marks of this call in
        // place.
        forced = judge_departing_slot(header);
    }
    if (s.warmup == trig_warmup_calls) setup_block.recording_start = *stamp;
    // Stops one past the threshold, so the equality checks for clearing the warm-up flags and for
    // the recording start hold on one call only.
    if (s.warmup <= trig_warmup_calls) ++s.warmup;
    // Turns the pending stop into a final one once a slot has been judged; during warm-up the
    // request stays at 2.
    if (forced) setup_block.user_forced_off = 1;

    return static_cast<uint16_t>(result & trig_result_mask);
}
