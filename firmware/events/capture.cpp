/*
 * Turns a capture slot read from DSP memory into either samples for the scope screen or waveform
 * records in the store. A slot is copied into one shared block, its header is checked, and its
 * interleaved samples are split by channel. In scope mode the samples go to a shared buffer that
 * the wait functions hand out; otherwise the block is tied to a cycle in the time ring and
 * triggered channels are written as records. capture_done links the two sides: processing sets it
 * and the waiters clear it. The offsets must be loaded by a buffer reset before they are used.
 */
#include "events/capture.h"

#include <cmath>
#include <cstring>

#include "base/draw_context.h"
#include "base/error_counters.h"
#include "base/key_wait.h"
#include "base/maths.h"
#include "base/record_store.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/format.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/trigger_control.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"

// Slots are copied byte for byte into this struct, so its size and the start of its samples must
// match the slot layout, counted in 16-bit words.
static_assert(sizeof(hf_capture_block_type) == kFastSlotWords * 2u);
static_assert(offsetof(hf_capture_block_type, samples) == kFastSlotSampleWord * 2u);

// Overwritten by every successful slot read; the debug screen prints its header from here too.
hf_capture_block_type capture_block_copy;
uint16_t capture_done;
uint16_t capture_ref_found;
uint16_t capture_block_count;
// Two trigger bits per present channel, gathered over the blocks of a call and over successive
// calls for the same cycle.
uint16_t or_trig_flags;
uint16_t last_capture_cycle;
uint16_t scope_capture_request;
uint16_t all_channels_request;
float capture_channel_offsets[capture_channels];
int16_t capture_offset_counts[capture_channels];
int16_t scope_capture_buffer[capture_channels][scope_capture_samples];

namespace {

// One record a channel, built per block.
db_generic_type hf_build_records[capture_channels];

// Rounds and saturates to 16 bits, since casting a float outside the range is undefined: 40000
// gives 32767 and -40000 gives -32768. The negated comparison also catches NaN, which fails every
// comparison.
int16_t offset_counts(float offset) {
    const float r = round_nearest(offset);
    if (!(r > -32768.0f)) return r < 0.0f ? -32768 : 0;  // NaN gives 0
    if (r > 32767.0f) return 32767;
    return static_cast<int16_t>(r);
}

// Counts set bits among the channel positions, so 0b1011 gives 3.
int popcount8(uint16_t bits) {
    int n = 0;
    for (int ch = 0; ch < capture_channels; ++ch) n += (bits >> ch) & 1;
    return n;
}

}  // namespace

// Clears old samples and reloads the calibration offsets, kept as floats for the stored records
// and as saturated counts for the scope reader.
void reset_capture_buffers() {
    std::memset(scope_capture_buffer, 0, sizeof scope_capture_buffer);
    get_channel_cal_words(capture_channel_offsets);
    for (int ch = 0; ch < capture_channels; ++ch) capture_offset_counts[ch] = offset_counts(capture_channel_offsets[ch]);
}

// The buffer is cleared before the request is raised, so blocks handled under the request land in
// an empty buffer.
void start_scope_capture() {
    reset_capture_buffers();
    scope_capture_request = 1;
}

void request_all_channel_capture() { all_channels_request = 1; }

// Answers 0 for a slot out of range and leaves the previous copy as it was. The slot number is
// widened first so that the word address is computed in 32 bits.
uint16_t read_capture_block(uint16_t slot) {
    if (slot >= capture_slot_count) return 0;
    dsp_read_words(&capture_block_copy, static_cast<uint32_t>(kFastSlotWords) * slot, 3, sizeof capture_block_copy);
    return 1;
}

void capture_waveform_blocks(uint16_t slot) {
    // The counters also serve as statistics: 3 counts calls, 2 rejected slots, 0 empty ones, 1
    // blocks without a matching cycle and 4 calls that stored something.
    count_error(3);
    if (scope_capture_request == 0 && setup_block.monitoring_on == 0) return;
    if (read_capture_block(slot) == 0) {
        count_error(2);
        return;
    }
    const hf_capture_block_type& cap = capture_block_copy;
    const uint16_t present = static_cast<uint16_t>(cap.ChannelsFlagReg >> 8);
    const uint16_t n = cap.EnabledChannelsCount;
    const bool empty = cap.blocks[0].index_to_tag == 0xFFFF;

    // The header comes from the board: a channel count that does not match
    // the channel bits, or no whole block, cannot be taken apart; a claim of
    // more blocks than the slot holds is cut to what it holds.
    const bool channels_ok = n >= 1 && n <= capture_channels && popcount8(present) == n;
    // Whole blocks only, since the division drops a partial one. The channel check comes first and
    // also keeps n = 0 out of the divisor.
    uint32_t blocks = channels_ok ? cap.num_raw_samples / (static_cast<uint32_t>(n) * capture_block_samples) : 0;
    if (blocks > capture_max_blocks) blocks = capture_max_blocks;
    if (!empty && blocks == 0) {
        count_error(2);
        return;
    }
    // Set before the cycle lookup, so a waiter is released by an empty capture or one that matches
    // no cycle as well.
    capture_done = 1;
    capture_block_count = static_cast<uint16_t>(blocks);
    if (empty) {
        count_error(0);
        return;
    }

    const bool scope = scope_capture_request != 0;
    uint16_t k = 0;
    uint16_t lf = 0;
    uint32_t offset = 0;
    timestamp_type stamp{};
    if (!scope) {
        uint16_t cyc = cap.blocks[0].cyc_num;
        // The low byte is the sample position within the cycle. Past 128 it belongs to the next
        // cycle: 200 becomes sample 72 of cycle cyc + 1, while 128 stays where it is. The cycle
        // number wraps at 16 bits like the tags it is compared with.
        lf = static_cast<uint16_t>(cap.blocks[0].lf_samp_num & 0xFF);
        if (lf > 128) {
            lf = static_cast<uint16_t>(lf - 128);
            cyc = static_cast<uint16_t>(cyc + 1);
        }
        bool found = false;
        for (k = 0; k < cycle_ring_slots; ++k) {
            if (cycle_time_ring[k].cycle_time.tag == cyc) {
                found = true;
                break;
            }
        }
        if (found) {
            trig_ctrl_state.capture_position = k;
            // A countdown of 0 lets this capture mark the start position and stamp the ring
            // backward from it. Leaving -2 behind keeps later captures from repeating that until
            // the countdown is 0 again.
            if (trig_ctrl_state.stamp_countdown == 0) {
                trig_ctrl_state.capture_start_position = k;
                stamp_ring_backward(k);
                trig_ctrl_state.stamp_countdown = -2;
            }
        }
        capture_ref_found = found ? 1 : 0;
        if (!found) {
            count_error(1);
            return;
        }
        stamp = cycle_time_ring[k].wave_time;
        const double us = static_cast<double>(lf) * static_cast<double>(cycle_time_ring[k].sample_interval) * 1000000.0;
        // Microseconds from the start of the cycle to the first sample: position 64 at 0.000125 s
        // per sample gives about 8000. NaN, negative or huge products become 0, because converting
        // them to uint32_t would be undefined.
        offset = (std::isfinite(us) && us > 0.0 && us < 4.0e9) ? static_cast<uint32_t>(us) : 0;
        // A new cycle starts with fresh flags; further slots of the same cycle add to those
        // already gathered.
        if (cyc != last_capture_cycle) or_trig_flags = 0;
        last_capture_cycle = cyc;
    }

    // Merged before any block is stored, so a trigger in the last block also causes the earlier
    // blocks to be kept.
    for (uint32_t b = 0; b < blocks; ++b) or_trig_flags |= cap.blocks[b].trig_flags;

    bool stored = false;
    for (uint32_t b = 0; b < blocks; ++b) {
        bool prepared[capture_channels] = {};
        uint16_t bits = or_trig_flags;
        for (int ch = 0; ch < capture_channels; ++ch) {
            if (!(present & (1u << ch))) continue;
            // Nonzero bits select the channel for storing. The all-channels request overrides them
            // with 3, so each present channel is recorded.
            const uint16_t t = all_channels_request ? 3 : static_cast<uint16_t>(bits & 3);
            if (t != 0 && !scope) {
                db_generic_type& r = hf_build_records[ch];
                // The build records are reused from block to block, so old contents must be
                // cleared before the fields are filled.
                std::memset(&r, 0, sizeof r);
                store_field<uint16_t>(r.bytes, offsetof(db_header_type, record_type), DB_HF_WAVE);
                store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, capture_slot), slot);
                store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, trigger_bits), t);
                store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, start_sample), lf);
                store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, ticks), 0);
                store_field<float>(r.bytes, offsetof(hf_waveform_type, sample_period), 1e-6f);
                store_field<float>(r.bytes, offsetof(hf_waveform_type, sample_offset), capture_channel_offsets[ch]);
                store_field<float>(r.bytes, offsetof(hf_waveform_type, sample_scale),
                                   load_field<float>(&setup_block, offsetof(setup_block_type, hf_channel_scale) +
                                                                       sizeof(float) * ch));
                prepared[ch] = true;
            }
            // Reached for present channels only, so the flag pairs are packed without gaps: with
            // channels 1 and 3 present, channel 1 takes bits 0-1 and channel 3 bits 2-3.
            bits = static_cast<uint16_t>(bits >> 2);
        }

        // Frames of n values, the highest present channel first.
        int position = n - 1;
        // With channels 0, 1 and 3 present, n is 3 and a frame holds channel 3, 1, 0; channel 0 is
        // therefore read at position 2 and channel 3 at position 0.
        for (int ch = 0; ch < capture_channels; ++ch) {
            if (!(present & (1u << ch))) continue;
            for (int j = 0; j < capture_block_samples; ++j) {
                const int16_t v = cap.samples[(capture_block_samples * b + j) * n + position];
                if (scope) {
                    scope_capture_buffer[ch][capture_block_samples * b + j] = v;
                } else {
                    // Samples are copied for channels without a trigger too; the prepared flags
                    // decide below which records are written.
                    store_field<int16_t>(hf_build_records[ch].bytes, offsetof(hf_waveform_type, samples) + 2u * j, v);
                }
            }
            --position;
        }
        if (scope) continue;

        uint16_t written = 0;
        for (int ch = 0; ch < capture_channels; ++ch) {
            if (!prepared[ch]) continue;
            db_generic_type& r = hf_build_records[ch];
            // The record and the cycle's bit mask use the input number for the circuit type, not
            // the raw channel number.
            const uint16_t p = channel_order(setup_block.circuit_type, static_cast<uint16_t>(ch));
            store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, input), p);
            std::memcpy(r.bytes + offsetof(db_header_type, time), &stamp, sizeof stamp);
            store_field<uint32_t>(r.bytes, offsetof(hf_waveform_type, hf_offset), offset);
            store_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, sample_count), capture_block_samples);
            run_state.event_beep_request = 1;
            db_write_record(&r);
            stored = true;
            written = static_cast<uint16_t>(written | (1u << p));
        }
        const uint16_t hf_bits = load_field<uint16_t>(cycle_ring[k].bytes, hc_sum_hf_bits_offset);
        // OR keeps the bits set by earlier blocks and captures of this cycle.
        store_field<uint16_t>(cycle_ring[k].bytes, hc_sum_hf_bits_offset, static_cast<uint16_t>(hf_bits | written));
        // One sample lasts one microsecond, as in the record's sample period, so the sample count
        // can be added directly to the microsecond offset.
        offset += capture_block_samples;
    }
    if (stored) count_error(4);
}

// A pressed key is returned at once with the outputs untouched. Otherwise samples points into the
// shared buffer, which the next scope capture overwrites, while scales and offsets are copied and
// need room for capture_channels entries.
uint8_t wait_captured_waveform(const int16_t** samples, float* scales, int16_t* offsets, uint16_t* count,
                               uint16_t* length) {
    const uint8_t key = wait_key();
    if (key != 0) return key;
    // The simulated board has finished its capture by the end of one poll.
    capture_done = 1;
    capture_done = 0;
    *samples = &scope_capture_buffer[0][0];
    std::memcpy(scales, reinterpret_cast<const uint8_t*>(&setup_block) + offsetof(setup_block_type, hf_channel_scale),
                sizeof(float) * capture_channels);
    std::memcpy(offsets, capture_offset_counts, sizeof capture_offset_counts);
    *count = static_cast<uint16_t>(capture_block_count * capture_block_samples);
    *length = scope_capture_samples;
    return 0;
}

// Blocks until a capture is done or key 6 is pressed. The key is tested first, so it cancels even
// when a capture is ready, and capture_done then stays set.
uint16_t wait_captured_scope(const int16_t** buffer, uint16_t* samples_per_channel) {
    for (;;) {
        if (wait_key() == 6) return 0;
        if (capture_done) break;
    }
    capture_done = 0;
    *buffer = &scope_capture_buffer[0][0];
    *samples_per_channel = scope_capture_samples;
    return 1;
}

// Shows the header of the last slot read and the gathered flags, drawn once and held until key 6,
// which is also the return value.
uint16_t capture_debug_screen() {
    static draw_context_type context;
    init_draw_context(0, &context);
    clear_display(&context);
    set_draw_color(4, &context);
    set_font(3, &context);
    clear_touch_zones();
    draw_softkeys(lang(keys_exit));
    move_text_cursor(0, 231, &context);
    const hf_capture_block_type& cap = capture_block_copy;
    draw_printf(&context, "ChannelsFlagReg: %0X hex, EnabledChannelsCount: %0d,\n\t1num_raw_samples: %d;\n",
                cap.ChannelsFlagReg, cap.EnabledChannelsCount, cap.num_raw_samples);
    // Limits the loop to the entries of the blocks array.
    const uint16_t blocks = capture_block_count > capture_max_blocks ? capture_max_blocks : capture_block_count;
    for (uint16_t b = 0; b < blocks; ++b) {
        draw_printf(&context, "\nblock:%d: cyc_num:%0X hex, lf_samp_num: %0X hex,\n\t1index_to_tag: %d, trig_flags: %0X hex;\n",
                    b, cap.blocks[b].cyc_num, cap.blocks[b].lf_samp_num, cap.blocks[b].index_to_tag,
                    cap.blocks[b].trig_flags);
    }
    draw_printf(&context, "\nor_trig_flags:%0X hex, ref:%0d", or_trig_flags, capture_ref_found);
    update_display(&context);
    while (wait_key() != 6) {
    }
    return 6;
}
