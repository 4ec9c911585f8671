/*
 * Keeps the calibration block in memory, derives a row of gains, offsets and curve points for each
 * of the eight channels, and runs the steps that measure a new record. Even channels are voltages
 * and odd ones currents, so ch & 1 picks the column of points and references. A procedure gathers
 * readings in a scratch record: step 0 takes the offsets, step 1 the readings against known
 * values, and step 2 copies the record into the block and derives the rows again. Step 2 leaves
 * the flash alone; save_calibration writes it, and restore_calibration puts an earlier block back.
 */
#include "measure/calibration.h"

#include <cmath>
#include <cstring>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "display/date_print.h"
#include "display/format.h"
#include "display/text.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/measure_links.h"
#include "measure/registers.h"

cal_block_type cal_block;
channel_cal_row_type channel_cal_rows[8];

namespace {

// Step data of a calibration in progress; it reaches the block only when
// the procedure finishes, so a cancelled step never leaves a half-made record.
lf_cal_record_type lf_scratch;
// LF step 0 and HF step 0 for type 0 clear their scratch record, so a procedure has to begin there
// or it inherits readings from the one before.
hf_cal_record_type hf_scratch;

constexpr float cal_setup_frequency = 60.0f;
calibration_wait_fn measuring_wait = nullptr;

uint8_t wait_for_values() { return measuring_wait ? measuring_wait() : wait_key_or_data(); }

// Either source is enough: bit 2 of the identity's option bits, or a setup word of exactly 1.
bool fast_board_present() {
    return (instrument_identity.option_bits & 4u) != 0 || setup_block.fast_board_word == 1;
}

// Calibration times carry whole seconds; the fraction and the tag are zero.
timestamp_type now_stamp() {
    timestamp_type t;
    t.seconds = current_time_seconds();
    t.microseconds = 0;
    t.tag = 0;
    return t;
}

// Derives the eight rows from the block; 0 when a gain could not be formed.
uint16_t derive_calibration_rows(bool with_hf) {
    uint16_t ok = 1;
    // Clearing first leaves 0 in curve entries past the last set point, and in both HF fields when
    // with_hf is false.
    std::memset(channel_cal_rows, 0, sizeof channel_cal_rows);
    const lf_cal_record_type& lf = cal_block.lf;
    const hf_cal_record_type& hf = cal_block.hf;
    for (int ch = 0; ch < 8; ++ch) {
        const int t = ch & 1;
        channel_cal_row_type& row = channel_cal_rows[ch];
        if (with_hf) {
            // A zero HF count gives a gain of 0 and does not change the result, which reports on
            // the LF gains alone.
            const float counts = hf.counts[ch];
            row.hf_gain = counts != 0.0f ? hf.reference[t] / counts : 0.0f;
            row.hf_offset = hf.offsets[ch];
        }
        // The gain comes from one chosen point of the curve. The clamp keeps a stored index above
        // 4 inside the five-point tables.
        uint16_t k = lf.reference_point[t];
        if (k > 4) k = 4;
        const float reference_counts = lf.counts[k][ch];
        // Units per count at the reference point: 120 V read as 3500 counts gives about 0.0343.
        row.lf_gain = reference_counts != 0.0f ? lf.points[k][t] / reference_counts : 0.0f;
        // Catches a zero reading, a reference point that was not set, and a record holding values
        // that are not finite. The gain becomes 0, which also forces this channel's ratios to 0
        // below.
        if (row.lf_gain == 0.0f || !std::isfinite(row.lf_gain)) {
            row.lf_gain = 0.0f;
            ok = 0;
        }
        for (int j = 0; j < 5; ++j) {
            const float point = lf.points[j][t];
            row.points[j] = point;
            // A point of 0 ends the curve, and whatever the record holds after it is ignored.
            // Points must therefore be filled from index 0 without gaps.
            if (point == 0.0f) break;
            const float counts = lf.counts[j][ch];
            // A point without a reading is a point that is not set.
            row.ratios[j] = (counts != 0.0f && row.lf_gain != 0.0f) ? (point / counts) / row.lf_gain : 0.0f;
        }
        // The ratios above state how far each point departs from the reference gain, which itself
        // has ratio 1. With 120 V at 3500 counts as reference, 240 V at 7070 counts gives 0.03395
        // / 0.03429, about 0.990.
        row.lf_offset = lf.offsets[ch];
    }
    return ok;
}

// The unity-gain block the LF steps measure with.
dsp_setup_type calibration_setup_block() {
    dsp_setup_type b;
    std::memset(&b, 0, sizeof b);
    // Each processor input k is fed from input k, with a first curve factor of 1. The offsets stay
    // 0 from the memset, so readings come out uncorrected unless the caller fills them in.
    for (int k = 0; k < 8; ++k) {
        b.words[setup_inputs + k] = static_cast<uint16_t>(k);
        set_dsp_setup_float(b, dsp_curve_word(k, 0), 1.0f);
    }
    b.words[setup_window_cycles] = 12;
    b.words[setup_flicker_length] = 384;
    set_dsp_setup_float(b, setup_nominal_frequency, cal_setup_frequency);
    set_dsp_setup_float(b, setup_tracking_min, 44.9f);
    set_dsp_setup_float(b, setup_tracking_max, 65.1f);
    set_dsp_setup_float(b, setup_sync_scale, 294.11765f);
    b.words[setup_tracking_mode] = 2;
    b.words[setup_system_frequency] = 60;
    b.words[setup_word_214] = 120;
    set_dsp_setup_float(b, setup_nominal_volts, 120.0f);
    b.words[setup_fft_rows] = 6;
    b.words[setup_circuit_type] = 3;
    return b;
}

// The processor goes back to the working setup's block after every
// calibration procedure, finished or not.
void restore_working_block() { update_channel_scales(); }

// Waits for a newer set of metered values, then takes five samples of each
// channel's value and stores their means. 0 when the user cancels (key 6).
uint16_t measure_channels(bool dc, float* out) {
    // Discards values that may predate the step: keys other than 6 are ignored until the wait
    // answers 0 for new data. On a cancel here or below, out is left untouched.
    for (;;) {
        const uint8_t key = wait_for_values();
        if (key == 6) return 0;
        if (key == 0) break;
    }
    double sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int quantity = dc ? q_dc : q_rms;
    for (int sample = 0; sample < 5; ++sample) {
        if (wait_for_values() == 6) return 0;
        for (int p = 0; p < 4; ++p) {
            // Voltages and currents are interleaved in the sums, phase p landing in 2p and 2p + 1.
            // This is the channel order of the records, so callers can copy the result straight
            // in.
            sums[2 * p] += parameter_value(static_cast<uint16_t>(7 * quantity + p), VOLTS);
            sums[2 * p + 1] += parameter_value(static_cast<uint16_t>(4 * quantity + p), AMPS);
        }
    }
    for (int ch = 0; ch < 8; ++ch) out[ch] = static_cast<float>(sums[ch] / 5.0);
    return 1;
}

}  // namespace

void set_calibration_wait(calibration_wait_fn wait) { measuring_wait = wait; }

uint16_t calibration_write_enabled() { return 1; }

void cal_hook() {}

// Writes the whole block, so the LF and HF records are stored together even when just one has
// changed.
uint16_t save_calibration() { return write_calibration_flash(&cal_block); }

// Fills in a placeholder LF record with a single point per channel, 120 V and 1 A, and stores it.
// The memset leaves reference_point at 0, which selects that point, and points[1] at 0, which ends
// the curve.
uint16_t fake_lf_calibration() {
    if (!calibration_write_enabled()) return 0;
    std::memset(&cal_block.lf, 0, sizeof cal_block.lf);
    // Nine bytes are the eight letters and the terminating zero, filling cal_text exactly.
    std::memcpy(cal_block.lf.cal_text, "Fake Cal", 9);
    cal_block.lf.points[0][0] = 120.0f;
    cal_block.lf.points[0][1] = 1.0f;
    for (int ch = 0; ch < 8; ++ch) cal_block.lf.counts[0][ch] = (ch & 1) ? 120.0f : 3500.0f;
    cal_block.lf.cal_time = now_stamp();
    cal_block.lf_magic = cal_magic;
    // Version 0 marks a placeholder. check_calibration_records answers 0 for it, while a measured
    // record gets version 1.
    cal_block.lf_version = 0;
    const uint16_t saved = save_calibration();
    // The flag is raised only after a successful write; a failed one still leaves the placeholder
    // in memory.
    if (saved) run_state.not_calibrated = 1;
    return saved;
}

// The HF counterpart, again version 0. Its figures fall inside the limits of
// verify_hf_calibration: 400 / 14000 is about 0.0286 and 1 / 8550 about 0.000117, with offsets of
// -1700.
uint16_t fake_hf_calibration() {
    if (!calibration_write_enabled()) return 0;
    std::memset(&cal_block.hf, 0, sizeof cal_block.hf);
    std::memcpy(cal_block.hf.cal_text, "Fake Cal", 9);
    for (int ch = 0; ch < 8; ++ch) {
        cal_block.hf.offsets[ch] = -1700.0f;
        cal_block.hf.counts[ch] = (ch & 1) ? 8550.0f : 14000.0f;
    }
    cal_block.hf.reference[0] = 400.0f;
    cal_block.hf.reference[1] = 1.0f;
    cal_block.hf.cal_time = now_stamp();
    cal_block.hf_magic = cal_magic;
    cal_block.hf_version = 0;
    const uint16_t saved = save_calibration();
    if (saved) run_state.not_calibrated = 1;
    return saved;
}

// Loads the block at start and answers 1 only when the records are measured ones and all LF gains
// could be formed. A record without the magic number is replaced by a placeholder. The HF record
// counts only if the fast board is present.
uint16_t check_calibration_records() {
    const bool fast = fast_board_present();
    uint16_t result = 1;
    bool newer = false;
    if (read_calibration_flash(&cal_block) == 0) {
        fake_lf_calibration();
        fake_hf_calibration();
        result = 0;
    } else {
        if (cal_block.lf_magic == cal_magic) {
            if (cal_block.lf_version == 0) result = 0;
            if (cal_block.lf_version > 1) newer = true;
        } else {
            fake_lf_calibration();
            result = 0;
        }
        if (fast) {
            if (cal_block.hf_magic == cal_magic) {
                if (cal_block.hf_version == 0) result = 0;
                if (cal_block.hf_version > 1) newer = true;
            } else {
                fake_hf_calibration();
                result = 0;
            }
        }
    }
    // A version above 1 has a layout this code does not know, so the rows are not derived from it
    // and keep their earlier contents.
    if (newer) return 0;
    if (derive_calibration_rows(fast) == 0) result = 0;
    return result;
}

// Writes a single command word. The local variable is enough because dsp_write_chunked has
// finished with it by the time it returns.
void request_fast_scope() {
    const uint16_t command = 2;
    dsp_write_chunked(&command, dsp_command_word, 0, sizeof command);
}

// Steps 0, 1 and 3 work on the scratch record and the processor; step 2 alone changes cal_block. A
// cancelled measurement gives the processor its working block back and returns 0. Steps that
// succeed, apart from 2, leave the calibration block loaded for the next one.
uint16_t run_lf_calibration_step(const float* values, uint16_t step, uint16_t point,
                                 const uint16_t* reference_points) {
    dsp_setup_type block = calibration_setup_block();
    if (point > 4) point = 4;
    switch (step) {
        case 0: {
            if (!calibration_write_enabled()) return 0;
            std::memset(&lf_scratch, 0, sizeof lf_scratch);
            block.words[setup_handshake] = 1;
            // The offsets in this block are all 0, so the DC means that follow are the channels'
            // own offsets.
            setups_to_dsp(block, dsp_cmd_reset);
            float offsets[8];
            if (!measure_channels(true, offsets)) {
                restore_working_block();
                return 0;
            }
            std::memcpy(lf_scratch.offsets, offsets, sizeof offsets);
            return 1;
        }
        case 1: {
            float counts[8];
            // No block is sent here: the counts are taken through whichever one was loaded last.
            // Step 3 has to come first if the offsets are to be removed from them.
            if (!measure_channels(false, counts)) {
                restore_working_block();
                return 0;
            }
            lf_scratch.points[point][0] = values[0];
            lf_scratch.points[point][1] = values[1];
            // The reference indexes are rewritten on each point, so those of the last step 1 call
            // count.
            for (int t = 0; t < 2; ++t) lf_scratch.reference_point[t] = reference_points[t] > 4 ? 4 : reference_points[t];
            std::memcpy(lf_scratch.counts[point], counts, sizeof counts);
            return 1;
        }
        case 2: {
            lf_scratch.cal_time = now_stamp();
            lf_scratch.cal_text[0] = 0;
            lf_scratch.first = 0.0f;
            cal_block.lf = lf_scratch;
            cal_block.lf_magic = cal_magic;
            cal_block.lf_version = 1;
            // The rows must follow the new block before the working setup is sent again, since the
            // processor's scales are derived from them.
            derive_calibration_rows(fast_board_present());
            restore_working_block();
            return 1;
        }
        case 3: {
            for (int ch = 0; ch < 8; ++ch) {
                const float o = lf_scratch.offsets[ch];
                // Rounds to a whole count and stores it as a two's complement word: -3.2 becomes
                // -3, held as 0xFFFD.
                block.words[setup_offsets + ch] =
                    static_cast<uint16_t>(static_cast<int16_t>(saturate_to_i32(std::nearbyint(o), 0)));
            }
            block.words[setup_handshake] = 1;
            setups_to_dsp(block, dsp_cmd_reset);
            return 1;
        }
        default:
            return 0;
    }
}

// Type selects the side, 0 for voltages and 1 for currents, and each measuring call fills four
// channels. Steps 4 and 2 need no capture and return early; the others capture a fast scope record
// first.
uint16_t run_hf_calibration_step(const float* values, uint16_t step, uint16_t type) {
    if (step == 4) {
        build_dsp_setups(dsp_cmd_fast_thresholds | dsp_cmd_thresholds_off);
        return 1;
    }
    if (step == 2) {
        hf_scratch.cal_time = now_stamp();
        cal_block.hf = hf_scratch;
        cal_block.hf_magic = cal_magic;
        cal_block.hf_version = 1;
        derive_calibration_rows(fast_board_present());
        restore_working_block();
        return 1;
    }
    measure_links.start_scope_capture();
    request_fast_scope();
    const int16_t* buffer = nullptr;
    uint16_t per_channel = 0;
    const uint16_t captured = measure_links.wait_captured_scope(&buffer, &per_channel);
    // Steps 0 and 1 cannot go on without samples and end the procedure. Other steps record
    // nothing, so a missing capture does not fail them.
    if (!captured || buffer == nullptr || per_channel == 0) {
        if (step == 0 || step == 1) {
            restore_working_block();
            return 0;
        }
        return 1;
    }
    // The buffer holds one channel after another, per_channel samples each, so channel 2 with 1000
    // samples starts at index 2000.
    auto mean = [&](int ch) {
        double s = 0.0;
        for (uint16_t i = 0; i < per_channel; ++i) s += buffer[ch * per_channel + i];
        return static_cast<float>(s / per_channel);
    };
    if (step == 0) {
        if (!calibration_write_enabled()) return 0;
        // The current side's offsets come after the voltage side's counts:
        // only the first side starts the record afresh, or the second would
        // erase what the first measured.
        const uint16_t t = type & 1;
        if (t == 0) std::memset(&hf_scratch, 0, sizeof hf_scratch);
        for (int ch = t; ch < 8; ch += 2) hf_scratch.offsets[ch] = mean(ch);
    } else if (step == 1) {
        const uint16_t t = type & 1;
        // The offset from step 0 is taken out here, so that side's step 0 must have run. A mean of
        // 12300 with an offset of -1700 gives 14000 counts.
        for (int ch = t; ch < 8; ch += 2) hf_scratch.counts[ch] = mean(ch) - hf_scratch.offsets[ch];
        hf_scratch.reference[t] = values[0];
    }
    return 1;
}

void restore_calibration(const cal_block_type& kept) {
    cal_block = kept;
    derive_calibration_rows(fast_board_present());
    restore_working_block();
}

// Judges the record now in the block, after step 2 has put it there. Every set point must have a
// plausible gain and lie within 5 % of the reference gain, and each offset within 600 counts of
// zero.
uint16_t verify_lf_calibration() {
    derive_calibration_rows(fast_board_present());
    uint16_t ok = 1;
    const lf_cal_record_type& lf = cal_block.lf;
    for (int ch = 0; ch < 8; ++ch) {
        const int t = ch & 1;
        const float lo = t ? 0.00012f : 0.033f;
        const float hi = t ? 0.00015f : 0.035f;
        for (int j = 0; j < 5; ++j) {
            const float point = lf.points[j][t];
            if (point == 0.0f) break;
            const float counts = lf.counts[j][ch];
            const float r = counts != 0.0f ? point / counts : 0.0f;
            // Written as a negated range test so that NaN fails too. A set point without counts
            // gives r = 0 and is rejected the same way.
            if (!(r >= lo && r <= hi)) ok = 0;
            const float gain = channel_cal_rows[ch].lf_gain;
            const float rel = gain != 0.0f ? r / gain : 0.0f;
            if (!(rel >= 0.95f && rel <= 1.05f)) ok = 0;
        }
        if (!(lf.offsets[ch] >= -600.0f && lf.offsets[ch] <= 600.0f)) ok = 0;
    }
    return ok;
}

// Works from the block directly and needs no derived rows. A channel with zero counts gets the
// ratio 0, which is below both lower limits.
uint16_t verify_hf_calibration() {
    uint16_t ok = 1;
    const hf_cal_record_type& hf = cal_block.hf;
    for (int ch = 0; ch < 8; ++ch) {
        const int t = ch & 1;
        const float lo = t ? 0.0001f : 0.027f;
        const float hi = t ? 0.00013f : 0.032f;
        const float r = hf.counts[ch] != 0.0f ? hf.reference[t] / hf.counts[ch] : 0.0f;
        if (!(r >= lo && r <= hi)) ok = 0;
        if (!(hf.offsets[ch] >= -2200.0f && hf.offsets[ch] <= -1000.0f)) ok = 0;
    }
    return ok;
}

// The offsets come from the derived rows, so the HF column shows 0 when they were derived without
// a fast board. Points and counts come from the block itself.
void print_calibration_tables(draw_context_type* context) {
    set_draw_color(4, context);
    set_font(3, context);
    move_text_cursor(6, 231, context);
    const lf_cal_record_type& lf = cal_block.lf;
    const hf_cal_record_type& hf = cal_block.hf;
    draw_printf(context, "\nLF Offset, HF Offset");
    for (int ch = 0; ch < 8; ++ch)
        draw_printf(context, "\n%G,  %G", static_cast<double>(channel_cal_rows[ch].lf_offset),
                    static_cast<double>(channel_cal_rows[ch].hf_offset));
    draw_printf(context, "\n\nLF Cal Point, Counts, Ver:%d cal'd at: ", cal_block.lf_version);
    print_timestamp_datetime(lf.cal_time, context);
    for (int ch = 0; ch < 8; ++ch) {
        draw_printf(context, "\n");
        for (int j = 0; j < 5; ++j)
            draw_printf(context, "%G=%G; ", static_cast<double>(lf.points[j][ch & 1]),
                        static_cast<double>(lf.counts[j][ch]));
    }
    draw_printf(context, "\n\nHF Cal Point, Counts, Ver:%d cal'd at: ", cal_block.hf_version);
    print_timestamp_datetime(hf.cal_time, context);
    for (int ch = 0; ch < 8; ++ch)
        draw_printf(context, "\n%G=%G;", static_cast<double>(hf.reference[ch & 1]), static_cast<double>(hf.counts[ch]));
    draw_printf(context, "\nIdx: %d, %d;", lf.reference_point[0], lf.reference_point[1]);
}
