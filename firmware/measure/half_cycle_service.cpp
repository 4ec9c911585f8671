/*
 * Runs the host's periodic service over the metering processor's block ring. A tick reads the
 * status records, acknowledges error flags and, when a pair of blocks is posted, checks its count,
 * stamps both blocks from a simulated clock and passes them to event detection and then to the
 * accumulators, which need the flags detection returns. Window latches and phase hooks follow once
 * both blocks are done, and a pending waveform capture is handled last. The ring slot, expected
 * count and window counters carry over from tick to tick in one shared state record.
 */
#include "measure/half_cycle_service.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "base/records.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_setup.h"
#include "measure/flicker.h"
#include "measure/harmonics.h"
#include "measure/interval.h"
#include "measure/measure_links.h"

half_cycle_service_state hc_service;
simulated_clock_type simulated_clock;
cycle_stamp_type cycle_stamp;
uint16_t pending_capture;
realtime_wave_record_type realtime_wave_record;

namespace {

constexpr uint16_t window_flag_word = kDspWindowFlagWord;
hc_block_observer_fn block_observer = nullptr;

// Goes by the mode the processor reports in its status record, which the service reads again at
// the start of each run.
bool processor_mode_400() { return host_dsp_status.metering_mode == 1; }

// Offsets and lengths are in bytes but the mailbox is addressed in 16-bit words, so an offset must
// be even: byte 500 is word 250 of the block.
void read_block_part(uint16_t slot, uint32_t byte_offset, void* out, uint32_t bytes) {
    // A slot number is its own count within the ring.
    const hc_ring_place_type p = hc_ring_place(slot, processor_mode_400() ? 1 : 0);
    dsp_read_words(out, static_cast<uint16_t>(p.word + byte_offset / 2), p.space, bytes);
}

}  // namespace

// At 50 Hz a half-cycle block gives 0.01 s, but the float lies just below that, so truncation
// leaves 9999999 ns and 9999 us. At 60 Hz it is 8333333 ns and 8333 us, and at 400 Hz exactly
// 2500000 ns and 2500 us.
block_timing_type block_timing(float frequency, uint16_t metering_mode) {
    const double f = safe_nominal_frequency(frequency);
    block_timing_type t;
    if (metering_mode == 1) {
        // The 400 Hz board posts one whole-cycle block a cycle: each block
        // stands for a period, so a window of 80 blocks spans 200 ms. The
        // single-precision period lies just below 2.5 ms and would close
        // every second one block late; this mode paces exactly.
        t.period = static_cast<float>(1.0 / f);
        t.duration_ns = static_cast<uint32_t>(1e9 / f);
        t.step_us = static_cast<uint32_t>(1e6 / f);
        return t;
    }
    // In 50/60 Hz systems a block is a half cycle. The clock and the stamps
    // advance by the same step, so a second of measurement is a second of
    // simulated cycles.
    t.period = static_cast<float>(1.0 / (2.0 * f));
    t.duration_ns = static_cast<uint32_t>(1000000000.0 * static_cast<double>(t.period));
    t.step_us = static_cast<uint32_t>(1000000.0 * static_cast<double>(t.period));
    return t;
}

void set_hc_block_observer(hc_block_observer_fn observer) { block_observer = observer; }

void isr_tick() {
    if (acquisition_on) {
        half_cycle_service();
    } else {
        rtc_read_pc_clock();
    }
    dsp_hook_end_service();
}

// Leaves the simulated clock running. With last_second back at 0, the next block opens a new
// second if the clock has started. The expected count also restarts at 0, so a processor count
// that did not restart is reported once and then adopted.
void isr_state_reset() {
    std::memset(&hc_service, 0, sizeof hc_service);
    std::memset(&cycle_stamp, 0, sizeof cycle_stamp);
}

void request_snapshot() { hc_service.snapshot_request = 1; }


// Call repeatedly until it answers 1. The first call places the request, a later service fills the
// record, and the call that finds it ready takes it and returns to idle, so the record stays
// unchanged until it is requested again.
uint16_t poll_realtime_wave() {
    if (hc_service.realtime_wave_state == 2) {
        hc_service.realtime_wave_state = 0;
        return 1;
    }
    hc_service.realtime_wave_state = 1;
    return 0;
}

// Does nothing unless a wave was requested, so a finished record is not overwritten before it is
// polled.
uint16_t copy_realtime_wave() {
    if (hc_service.realtime_wave_state != 1) return 0;
    const uint16_t slot = hc_service.ring_slot;
    const uint32_t n = 128;  // samples of one block in modes 0 and 2
    std::memset(realtime_wave_record.samples, 0, sizeof realtime_wave_record.samples);
    if (processor_mode_400()) {
        // At 400 Hz a single block holds the whole cycle in 32 samples per channel; the other 224
        // places keep the zeros written above.
        for (int k = 0; k < 8; ++k)
            read_block_part(slot, 500 + 64 * k, realtime_wave_record.samples[k], 32 * 2);
    } else {
        // Two half-cycle blocks make the cycle: the first fills samples 0 to 127 of each channel,
        // the second 128 to 255.
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 8; ++k)
                read_block_part(static_cast<uint16_t>(slot + b), 500 + 256 * k, &realtime_wave_record.samples[k][b * n],
                                n * 2);
    }
    hc_results_type results;
    hc_header_type header;
    read_block_part(slot, 48, &results, sizeof results);
    read_block_part(slot, 0, &header, sizeof header);
    const bool delta = header.circuit_type == 2;
    // For circuit type 2 the first three voltages come from rows 8 to 10 instead of 0 to 2; the
    // fourth is row 3 in either case.
    const int volt_rows[4] = {delta ? 8 : 0, delta ? 9 : 1, delta ? 10 : 2, 3};
    for (int p = 0; p < 4; ++p) {
        realtime_wave_record.rms[p] = results.rows[volt_rows[p]].field[row_rms];
        realtime_wave_record.rms[4 + p] = results.rows[4 + p].field[row_rms];
    }
    for (int k = 0; k < 8; ++k) realtime_wave_record.gains[k] = header.gains[k];
    realtime_wave_record.frequency = header.interval_frequency;
    realtime_wave_record.timing_frequency = header.frequency;
    hc_service.realtime_wave_state = 2;
    return 1;
}

void half_cycle_service() {
    dsp_read_words(&host_dsp_status, kDspStatusWord, 0, sizeof host_dsp_status);
    dsp_read_words(&host_fast_status, kDspFastStatusWord, 0, sizeof host_fast_status);

    if (host_fast_status.overflow != 0) {
        host_fast_status.overflow = 0;
        // Clears just this one word in the mailbox, leaving the rest of the status record alone,
        // so the same overflow is not counted again on the next tick.
        dsp_write_words(&host_fast_status.overflow, kDspFastStatusWord + 6, 0, 2);
        count_error(5);
    }
    if (host_fast_status.no_room != 0) {
        host_fast_status.no_room = 0;
        dsp_write_words(&host_fast_status.no_room, kDspFastStatusWord + 7, 0, 2);
        count_error(6);
    }

    if (host_dsp_status.posting != 0) {
        const uint16_t n = host_dsp_status.count;
        if (hc_service.expected_count != n) {
            console_printf(" misH:%0X-%0X ", hc_service.expected_count, n);
            count_error(9);
            cycle_mismatch_words[0] = hc_service.expected_count;
            cycle_mismatch_words[1] = n;
            // Taking over the processor's count means a gap is reported once instead of on every
            // later pair.
            hc_service.expected_count = n;
        }
        const bool m400 = processor_mode_400();
        hc_service.ring_slot = static_cast<uint16_t>((n & 0xFFFE) % (m400 ? hc_ring_slots_400 : hc_ring_slots));

        uint16_t window_length = setup_block.window_cycles;
        // A pair is one cycle at 50/60 Hz but two at 400 Hz, so a window of 80 cycles closes after
        // 40 pairs.
        if (m400) window_length /= 2;
        bool window_flag = false;
        if (++hc_service.window_counter == window_length) {
            hc_service.window_counter = 0;
            window_flag = true;
        }
        hc_service.expected_count = static_cast<uint16_t>(hc_service.expected_count + 2);

        uint16_t frequency_valid = 1;
        uint16_t expected_block = static_cast<uint16_t>(n & 0xFFFE);
        for (int b = 0; b < 2; ++b) {
            const uint16_t slot = static_cast<uint16_t>(hc_service.ring_slot + b);
            hc_results_type results;
            hc_header_type header;
            read_block_part(slot, 48, &results, sizeof results);
            read_block_part(slot, 0, &header, sizeof header);

            const block_timing_type timing = block_timing(header.frequency, setup_block.metering_mode);
            const float period = timing.period;
            const uint32_t duration = timing.duration_ns;
            rtc_read_pc_clock();

            bool new_second = false;
            const int64_t setting = take_clock_setting_s(simulated_clock.seconds == 0);
            if (simulated_clock.seconds == 0) {
                simulated_clock.seconds = current_time_seconds();
                simulated_clock.microseconds = 0;
            } else {
                // The computer's clock was set: the stamps step with it, and
                // so does the second they count from, so that a step back
                // does not hold the seconds until the old time comes round.
                if (setting != 0) {
                    // A step back works through unsigned wraparound: -3600 becomes 4294963696, and
                    // adding that to the seconds subtracts an hour.
                    const auto step = static_cast<uint32_t>(static_cast<int32_t>(setting));
                    simulated_clock.seconds += step;
                    hc_service.last_second += step;
                    cycle_stamp.stamp.seconds += step;
                }
                const uint32_t step = timing.step_us;
                simulated_clock.microseconds += step;
                // The half-step margin absorbs the truncated microseconds. At 50 Hz the limit is
                // 1000000 - 4999 = 995001: 99 steps reach 989901 and the 100th reaches 999900, so
                // the second closes after exactly 100 blocks.
                if (simulated_clock.microseconds >= 1000000 - step / 2) {
                    ++simulated_clock.seconds;
                    simulated_clock.microseconds = 0;
                }
            }
            // A new second restarts the stamps and the window count, which keeps windows aligned
            // to whole seconds. The window flag for this pair was decided before the loop and
            // survives the reset.
            if (simulated_clock.seconds > hc_service.last_second) {
                hc_service.window_index = 0;
                cycle_stamp.nanoseconds = 0;
                cycle_stamp.stamp.seconds = simulated_clock.seconds;
                hc_service.last_second = simulated_clock.seconds;
                hc_service.window_counter = 0;
                new_second = true;
            }
            if (cycle_stamp.nanoseconds >= 1000000000u) {
                cycle_stamp.nanoseconds -= 1000000000u;
                ++cycle_stamp.stamp.seconds;
            }
            // The stamp is taken before the duration is added, so it marks the start of the block:
            // the first block of a second gets 0 us and the next one, at 50 Hz, 9999 us.
            cycle_stamp.stamp.microseconds = cycle_stamp.nanoseconds / 1000;
            cycle_stamp.stamp.tag = header.count;
            cycle_stamp.nanoseconds += duration;

            if (header.count != expected_block) {
                count_error(10);
                cycle_mismatch_words[2] = header.count;
                cycle_mismatch_words[3] = expected_block;
                console_printf(" misD:%0X ", expected_block);
            }

            hc_service.snapshot_interval = setup_block.capture_setup.snapshot_interval;
            uint16_t tag = 0;
            if (new_second) {
                // Blocks are tagged only at the start of a second, and the interval comes first: a
                // manual request falling on the same second stays pending until a later second
                // that is not due by interval.
                if (hc_service.snapshot_interval != 0 &&
                    cycle_stamp.stamp.seconds % hc_service.snapshot_interval == 0) {
                    tag = 16;
                } else if (hc_service.snapshot_request) {
                    hc_service.snapshot_request = 0;
                    tag = 256;
                }
            }
            expected_block = static_cast<uint16_t>(expected_block + 1);

            if (block_observer) block_observer(&header, &cycle_stamp.stamp, tag);
            const uint16_t flags = measure_links.event_trigger_cycle(&results, &header, &cycle_stamp.stamp, period, tag);
            if (flags != 0) frequency_valid = 0;
            // Passes one frequency per cycle: both blocks at 400 Hz, otherwise the first of the
            // pair. Once a block raises flags, frequency_valid stays 0 for the rest of the pair.
            if (m400 || b == 0) accumulate_cycle_frequency(header.interval_frequency, frequency_valid);
            accumulate_cycle_values(&results, &header, flags, &cycle_stamp.stamp);
        }

        // Runs after the loop, so the latched time is the stamp of the pair's second block.
        if (host_dsp_status.window_bits & 1) flicker_latch_time(&cycle_stamp.stamp);
        if (host_dsp_status.window_bits & 2) latch_harmonic_start(&cycle_stamp.stamp);

        // Written for every pair, so the 1 of a closing window is replaced by 0 on the next pair.
        // It is in place before the phase hooks run.
        uint16_t flag_word = window_flag ? 1 : 0;
        dsp_write_words(&flag_word, window_flag_word, 0, sizeof flag_word);
        if (window_flag) {
            // The hooks alternate A, B, A, B over the first four windows since the index was
            // reset; a fifth, as with 10-cycle windows at 50 Hz, calls neither.
            if (hc_service.window_index == 0 || hc_service.window_index == 2) {
                dsp_hook_phase_a();
            } else if (hc_service.window_index == 1 || hc_service.window_index == 3) {
                dsp_hook_phase_b();
            }
            ++hc_service.window_index;
        }
        // Must come before the handover field is overwritten below, as it tests the value read
        // from the processor.
        if (host_fast_status.handover == 0) copy_realtime_wave();
    }

    // The pending number is one-based, with 0 for none: 3 captures index 2 and writes -3 back to
    // the processor. This runs even when no blocks were posted, and clearing the number afterwards
    // makes each request act once.
    host_fast_status.handover = static_cast<int16_t>(pending_capture);
    if (host_fast_status.handover > 0) {
        measure_links.capture_waveform_blocks(static_cast<uint16_t>(pending_capture - 1));
        host_fast_status.handover = static_cast<int16_t>(-host_fast_status.handover);
        dsp_write_words(&host_fast_status.handover, kDspFastStatusWord, 0, 2);
    }
    pending_capture = 0;
}
