// Power-frequency intervals and mains signalling: 10-second values against
// the ranges, the COMPL journal record of each frequency interval and the
// signalling windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/en50160.h"
#include "measure/power_frequency.h"

namespace {

std::string& trace() {
    static std::string text;
    return text;
}
void sink(const char* data, std::size_t n) { trace().append(data, n); }

class PowerFrequency : public ::testing::Test {
protected:
    void SetUp() override {
        set_console_sink(sink);
        trace().clear();
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.circuit_type = 3;
        setup_block.window_cycles = 10;
        db_store_reset();
    }
    void TearDown() override {
        db_store_reset();
        set_console_sink(nullptr);
    }
    // One-second values f for the seconds first..last.
    static void seconds(uint32_t first, uint32_t last, float f) {
        for (uint32_t s = first; s <= last; ++s) {
            const timestamp_type stamp{s, 0, 0};
            accumulate_frequency(f, &stamp);
        }
    }
    static std::vector<journal_data_type> compl_records() {
        std::vector<journal_data_type> out;
        if (db_store.next_record_index == 0) return out;
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            if (db_read_record(i, &r) != 0 || r == nullptr) continue;
            journal_data_type j;
            std::memcpy(&j, r->bytes, sizeof j);
            if (j.header.record_type == DB_JOURNAL && j.journal_kind == COMPL) out.push_back(j);
        }
        return out;
    }
};

TEST_F(PowerFrequency, TenSecondValuesAgainstTheRanges) {
    struct {
        uint16_t island;
        float f;
        uint16_t range1;
        uint16_t range2;
    } cases[] = {{0, 49.6f, 1, 1}, {0, 49.4f, 0, 1}, {0, 46.9f, 0, 0}, {1, 49.4f, 1, 1},
                 {0, 50.5f, 0, 1}, {0, 52.0f, 0, 0}, {1, 57.4f, 0, 1}, {1, 42.4f, 0, 0}};
    for (const auto& c : cases) {
        reset_frequency_state(c.island, 600, 50.0f);
        seconds(1000, 1010, c.f);  // 1000 starts the accumulation
        const frequency_interval_state* s = frequency_state(current_frequency_bank());
        EXPECT_EQ(s->count, 1u) << c.f;
        EXPECT_EQ(s->range1, c.range1) << c.f << " island " << c.island;
        EXPECT_EQ(s->range2, c.range2) << c.f << " island " << c.island;
        EXPECT_EQ(s->sum, 0.0f);
    }
}

TEST_F(PowerFrequency, IntervalRecordsAfterTheFirst) {
    reset_frequency_state(0, 60, 50.0f);
    seconds(1000, 1020, 50.0f);  // 1020 closes the first (partial) interval
    close_frequency_interval();
    EXPECT_TRUE(compl_records().empty());
    EXPECT_NE(trace().find(" Fr_10 "), std::string::npos);
    seconds(1021, 1070, 50.0f);
    seconds(1071, 1080, 49.4f);
    close_frequency_interval();
    auto records = compl_records();
    ASSERT_EQ(records.size(), 1u);
    const journal_data_type& r = records[0];
    const uint32_t stamp_seconds = r.header.time.seconds;
    const uint16_t value_kind = r.value_kind;
    EXPECT_EQ(stamp_seconds, 1080u);
    EXPECT_EQ(value_kind, VALUE_PRS);
    float v[5];
    std::memcpy(v, r.values, sizeof v);
    EXPECT_EQ(v[0], 5.0f);  // range 1
    EXPECT_EQ(v[1], 6.0f);  // range 2
    EXPECT_EQ(v[2], 6.0f);  // measured
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[4], 0.0f);
    // The record's counts became the EN 50160 marks.
    EXPECT_EQ(qos_flags.frequency_counts[0], 6u);
    EXPECT_EQ(qos_flags.frequency_counts[1], 5u);

    // A close that finds the previous record unwritten warns and writes once.
    seconds(1081, 1200, 50.0f);
    EXPECT_NE(trace().find(" Frq_10_ovrun "), std::string::npos);
    close_frequency_interval();
    EXPECT_EQ(compl_records().size(), 2u);
}

TEST_F(PowerFrequency, SignallingWindows) {
    reset_frequency_state(0, 600, 50.0f);
    const uint32_t frequencies[5] = {216, 3, 4000, 0, 1000};
    setup_signalling_bins(frequencies);
    ASSERT_EQ(signalling_bin_count(), 2u);  // bins past the spectrum and below 5 Hz are left out
    EXPECT_EQ(signalling_bin_list()[0], 43u);
    EXPECT_EQ(signalling_bin_list()[1], 200u);

    static int16_t re[3][kSpectrumBins];
    static int16_t im[3][kSpectrumBins];
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    const int16_t* rp[3] = {re[0], re[1], re[2]};
    const int16_t* ip[3] = {im[0], im[1], im[2]};
    for (int p = 0; p < 3; ++p) re[p][10] = 2000;
    re[2][43] = 10;  // exactly 0.5 % of the fundamental: not in range
    check_signalling_spectra(rp, ip);
    const signalling_counts* c = signalling_state(0);
    EXPECT_EQ(c->measured, 1u);
    EXPECT_EQ(c->in_range, 0u);
    re[2][43] = 9;
    im[1][200] = 9;
    check_signalling_spectra(rp, ip);
    EXPECT_EQ(c->measured, 2u);
    EXPECT_EQ(c->in_range, 1u);

    const uint32_t none[5] = {0, 0, 0, 0, 0};
    setup_signalling_bins(none);
    check_signalling_spectra(rp, ip);
    EXPECT_EQ(c->measured, 2u);
}

// In the 16 2/3 and 20 Hz mode ten cycles last 600 or 500 ms, so the bins
// are 1 2/3 or 2 Hz apart: a signalling frequency lies at f x 10 / nominal,
// not at f / 5, which would land on the fundamental (bin 10 for 50 Hz) or
// on the wrong harmonic. The window then measures the line itself.
TEST_F(PowerFrequency, SignallingBinsFollowTheLongerWindowOfTheLowFrequencyMode) {
    struct bins_case {
        float nominal;
        uint16_t metering_mode;
        uint32_t frequencies[5];
        std::vector<uint16_t> bins;
    };
    const bins_case cases[] = {
        {16.666667f, 2, {50, 175, 1300, 0, 0}, {30, 105}},  // 1300 Hz lies at bin 780, past the spectrum
        {20.0f, 2, {50, 175, 1600, 0, 0}, {25, 88}},  // 1600 Hz lies past the 768 bins
        {50.0f, 0, {50, 175, 0, 0, 0}, {10, 35}},
        {400.0f, 1, {50, 175, 0, 0, 0}, {10, 35}},
    };
    for (const bins_case& c : cases) {
        SCOPED_TRACE(c.nominal);
        setup_block.metering_mode = c.metering_mode;
        setup_block.nominal_frequency = c.nominal;
        setup_signalling_bins(c.frequencies);
        std::vector<uint16_t> expected;
        for (uint16_t b : c.bins)
            if (b != 0) expected.push_back(b);
        ASSERT_EQ(signalling_bin_count(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(signalling_bin_list()[i], expected[i]);
    }

    // 16 2/3 Hz, fundamental at bin 10, a 50 Hz signal of 0.4 % at bin 30.
    reset_frequency_state(0, 600, 16.666667f);
    setup_block.metering_mode = 2;
    setup_block.nominal_frequency = 16.666667f;
    const uint32_t frequencies[5] = {50, 0, 0, 0, 0};
    setup_signalling_bins(frequencies);
    static int16_t re[3][kSpectrumBins];
    static int16_t im[3][kSpectrumBins];
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    const int16_t* rp[3] = {re[0], re[1], re[2]};
    const int16_t* ip[3] = {im[0], im[1], im[2]};
    for (int p = 0; p < 3; ++p) re[p][10] = 2000;
    re[1][30] = 8;
    check_signalling_spectra(rp, ip);
    const signalling_counts* counts = signalling_state(0);
    EXPECT_EQ(counts->measured, 1u);
    EXPECT_EQ(counts->in_range, 1u);
    re[1][30] = 12;  // 0.6 %
    check_signalling_spectra(rp, ip);
    EXPECT_EQ(counts->measured, 2u);
    EXPECT_EQ(counts->in_range, 1u);
}

}  // namespace
