// Shared set-up of the trigger and capture tests: a working setup with
// monitoring on, an empty record store, cleared processor memory, and a
// feeder that hands synthetic half-cycle blocks to trigger control the way
// the half-cycle service does (and posts each block into the processor's
// ring, so that waveform records find their samples).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error_counters.h"
#include "base/record_store.h"
#include "base/records.h"
#include "events/capture.h"
#include "events/trigger_control.h"
#include "measure/dsp_memory.h"
#include "measure/hc_block.h"

namespace trigger_test {

template <class T>
T val(T v) {
    return v;
}

inline std::string& trace() {
    static std::string text;
    return text;
}
inline void trace_sink(const char* data, size_t n) { trace().append(data, n); }

constexpr float half_period_60 = 1.0f / 120.0f;  // 8,333 us
constexpr uint32_t first_second = 900000000u;

// A summary or waveform record read back from the store.
struct stored_record {
    db_generic_type r;
    uint16_t type() const { return load_field<uint16_t>(r.bytes, 4); }
    uint32_t index() const { return load_field<uint32_t>(r.bytes, 0); }
    timestamp_type time() const {
        timestamp_type t;
        std::memcpy(&t, r.bytes + 6, sizeof t);
        return t;
    }
    uint16_t u16(uint32_t offset) const { return load_field<uint16_t>(r.bytes, offset); }
    uint32_t u32(uint32_t offset) const { return load_field<uint32_t>(r.bytes, offset); }
    float f32(uint32_t offset) const { return load_field<float>(r.bytes, offset); }
    int16_t i16(uint32_t offset) const { return load_field<int16_t>(r.bytes, offset); }
    // Summary fields.
    uint16_t state(int i) const { return u16(hc_sum_state_offset(i)); }
    uint16_t flags(int i) const { return u16(hc_sum_flags_offset(i)); }
    uint16_t wave_bits() const { return u16(hc_sum_wave_bits_offset); }
    uint16_t valid_bits() const { return u16(hc_sum_valid_bits_offset); }
    uint16_t hf_bits() const { return u16(hc_sum_hf_bits_offset); }
    float value(int i, int k) const { return f32(hc_sum_entry_offset(i) + 4u * k); }
};

class TriggerTest : public ::testing::Test {
 protected:
    uint16_t count = 0x1000;  // half-cycle count of the next block
    timestamp_type next_stamp{};
    hc_results_type results{};
    hc_header_type header{};
    float duration = half_period_60;
    uint32_t step_us = 8333;

    void SetUp() override {
        set_console_sink(trace_sink);
        trace().clear();
        std::memset(&setup_block, 0, sizeof setup_block);
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        run_state.samples_per_half_cycle = 128;
        run_state.samples_per_cycle = 256;
        run_state.event_beep_request = 0;
        setup_block.monitoring_on = 1;
        setup_block.circuit_type = circuit_wye;
        setup_block.currents_enabled = 1;
        setup_block.nominal_frequency = 60.0f;
        setup_block.nominal_volts = 120.0f;
        for (int ch = 0; ch < 8; ++ch) header.gains[ch] = 0.01f * static_cast<float>(ch + 1);
        set_rms(120.0f);
        clear_error_counters();
        db_store_reset();
        next_stamp.seconds = first_second;
        next_stamp.microseconds = 0;
        std::memset(cycle_time_ring, 0, sizeof cycle_time_ring);
    }
    void TearDown() override {
        db_store_reset();
        set_console_sink(nullptr);
    }

    void set_rms(float v) {
        for (int i = 0; i < trig_param_count; ++i) results.rows[i].field[row_rms] = v;
    }
    // RMS limits of one parameter's row: high, low, very low.
    static void rms_limits(int i, float high, float low, float very_low = 0.0f) {
        setup_block.trigger_limits[i].value[trig_rms_high] = high;
        setup_block.trigger_limits[i].value[trig_rms_low] = low;
        setup_block.trigger_limits[i].value[trig_rms_very_low] = very_low;
    }
    static void capture_counts(uint16_t rms_pre, uint16_t wave_pre, uint32_t post_start, uint32_t post_end,
                               uint32_t wave_post) {
        capture_setup_type cs = setup_block.capture_setup;
        cs.rms_pre_cycles = rms_pre;
        cs.wave_pre_cycles = wave_pre;
        cs.rms_post_start_cycles = post_start;
        cs.rms_post_end_cycles = post_end;
        cs.wave_post_cycles = wave_post;
        setup_block.capture_setup = cs;
    }
    static void wave_mask(int i, uint16_t mask) {
        capture_setup_type cs = setup_block.capture_setup;
        cs.trigger_channel_masks[i] = mask;
        setup_block.capture_setup = cs;
    }

    // Sample k of channel ch in the block of half-cycle count c.
    static int16_t sample_of(uint16_t c, int ch, int k) { return static_cast<int16_t>((c * 7 + ch * 1000 + k) & 0x3FFF); }

    // Posts the block of the next count into the processor's ring.
    void post_block() {
        const hc_ring_place_type place = hc_ring_place(count, setup_block.metering_mode == 1 ? 1 : 0);
        uint16_t* space = dsp_space(place.space);
        space[place.word] = count;
        const int n = setup_block.metering_mode == 1 ? 32 : 128;
        for (int ch = 0; ch < 8; ++ch) {
            for (int k = 0; k < n; ++k) {
                space[place.word + kHcSamplesWord + n * ch + k] = static_cast<uint16_t>(sample_of(count, ch, k));
            }
        }
    }

    // The stamp of the next block.
    timestamp_type stamp_now() const {
        timestamp_type t = next_stamp;
        t.tag = count;
        return t;
    }

    // One block through trigger control.
    uint16_t feed(uint16_t tag = 0) {
        post_block();
        header.count = count;
        const timestamp_type stamp = stamp_now();
        const uint16_t r = event_trigger_cycle(&results, &header, &stamp, duration, tag);
        ++count;
        next_stamp.microseconds += step_us;
        if (next_stamp.microseconds >= 1000000) {
            next_stamp.microseconds -= 1000000;
            ++next_stamp.seconds;
        }
        return r;
    }
    void feed_n(int n) {
        for (int k = 0; k < n; ++k) feed();
    }
    // The 200 warm-up calls.
    void warm_up() { feed_n(trig_warmup_calls); }

    // Every record in the store, in order.
    static std::vector<stored_record> records() {
        std::vector<stored_record> out;
        if (db_store.next_record_index == 0) return out;
        for (uint32_t i = 0; i < db_store.next_record_index; ++i) {
            db_generic_type* r = nullptr;
            EXPECT_EQ(db_read_record(i, &r), 0) << i;
            if (r == nullptr) break;
            stored_record s;
            s.r = *r;
            out.push_back(s);
        }
        return out;
    }
    static std::vector<stored_record> records_of(uint16_t type) {
        std::vector<stored_record> out;
        for (const stored_record& s : records()) {
            if (s.type() == type) out.push_back(s);
        }
        return out;
    }
    // The summary of half-cycle count c, if recorded.
    static const stored_record* summary_of(const std::vector<stored_record>& sums, uint16_t c) {
        for (const stored_record& s : sums) {
            if (s.time().tag == c) return &s;
        }
        return nullptr;
    }

    static uint16_t ring_before_slot(uint16_t slot) { return static_cast<uint16_t>((slot + 63) % 64); }

    // The stamp that the feeder gave count c (counts from `first` on).
    static timestamp_type stamp_of(uint16_t first, uint16_t c, uint32_t step) {
        uint64_t us = static_cast<uint64_t>(static_cast<uint16_t>(c - first)) * step;
        timestamp_type t;
        t.seconds = first_second + static_cast<uint32_t>(us / 1000000);
        t.microseconds = static_cast<uint32_t>(us % 1000000);
        t.tag = c;
        return t;
    }
};

}  // namespace trigger_test
