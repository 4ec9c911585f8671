// The flicker chain's steps on given samples, and the host's statistics on
// given window blocks: percentiles and Pst against a closed-form
// computation, the Pst and Plt periods, their journal records and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_program.h"
#include "measure/flicker.h"
#include "measure/registers.h"

namespace {

// The text lives in a function-local static, so it outlasts each test and has to be cleared before
// a search that must not find earlier output.
std::string& trace() {
    static std::string text;
    return text;
}
void sink(const char* data, std::size_t n) { trace().append(data, n); }

// ---- processor steps -------------------------------------------------------

void processor_for(uint16_t system_frequency) {
    // The setup words are written before the two calls below because the filters depend on them:
    // 50 Hz and 60 Hz give different tap counts.
    std::memset(&dsp_state.setup, 0, sizeof dsp_state.setup);
    dsp_state.setup.words[setup_system_frequency] = system_frequency;
    dsp_state.setup.words[setup_flicker_length] = system_frequency == 60 ? 384 : 320;
    dsp_state.setup.words[setup_metering_mode] = 0;
    flicker_init();
    flicker_scale_fir();
}

TEST(FlickerChain, ClassBoundsAndClassification) {
    // The bounds are geometric, 10^(-2.5 + 5.5 k / 256). Class 0 starts at 10^-2.5 = 0.00316, and
    // each step multiplies by 10^(5.5 / 256) = 1.0507.
    EXPECT_NEAR(flicker_class_bound(0), 0.00316228f, 1e-8);
    EXPECT_NEAR(flicker_class_bound(255), 951.734f, 0.01);
    EXPECT_NEAR(flicker_class_bound(101) / flicker_class_bound(100), 1.0507136f, 1e-6);
    // A bound belongs to the class it opens: bound 137 gives 137 and the next float below it gives
    // 136. Values under the first bound and NaN go to class 0, values past the top to class 255.
    struct {
        float p;
        uint16_t cls;
    } cases[] = {{0.0f, 0},
                 {-1.0f, 0},
                 {flicker_class_bound(0), 0},
                 {flicker_class_bound(1), 1},
                 {flicker_class_bound(137), 137},
                 {std::nextafter(flicker_class_bound(137), 0.0f), 136},
                 {2000.0f, 255},
                 {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(flicker_classify_value(c.p), c.cls) << c.p;
}

TEST(FlickerChain, DecimationFiltersScaleToTheirLargestTap) {
    struct {
        uint16_t system;
        uint16_t taps1;
        uint16_t taps2;
    } cases[] = {{50, 19, 70}, {60, 16, 34}};
    for (const auto& c : cases) {
        processor_for(c.system);
        uint16_t t1 = 0;
        uint16_t t2 = 0;
        // Both filters lie in one array, the second starting at index t1. The largest tap is
        // therefore sought over the two together, by magnitude.
        const int16_t* fir = flicker_fir_coefficients(&t1, &t2);
        EXPECT_EQ(t1, c.taps1);
        EXPECT_EQ(t2, c.taps2);
        int largest = 0;
        for (int i = 0; i < t1 + t2; ++i) largest = std::max(largest, std::abs(static_cast<int>(fir[i])));
        EXPECT_EQ(largest, 32700);
        for (int i = 0; i < t1 / 2; ++i) EXPECT_EQ(fir[i], fir[t1 - 1 - i]);  // linear phase
        for (int i = 0; i < t2 / 2; ++i) EXPECT_EQ(fir[t1 + i], fir[t1 + t2 - 1 - i]);
    }
}

TEST(FlickerChain, DecimationHoldsTheSixteenBitRange) {
    const int16_t coefficients[4] = {32700, 32700, 32700, 32700};
    int16_t delay[4] = {0, 0, 0, 0};
    const int16_t source[8] = {32767, 32767, 32767, 32767, -32767, -32767, -32767, -32767};
    int16_t out[2];
    // Four products of 32700 * 32767 over 65536 come to about 65398, so both outputs clamp. Eight
    // samples go twice round the four-entry line, which brings the position back to 0.
    const uint16_t position = fir_decimate(source, delay, 0, coefficients, out, 2, 4, 4);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    // Products of the oldest entry first, rounded half away from zero.
    const int16_t c2[2] = {2, 0};
    int16_t d2[2] = {0, 0};
    const int16_t s2[2] = {-16384, 0};
    // The oldest sample, -16384, meets the coefficient 2: -32768 / 65536 = -0.5, which rounds to
    // -1. In the reverse order the sum would be 0.
    fir_decimate(s2, d2, 0, c2, out, 1, 2, 2);
    EXPECT_EQ(out[0], -1);
}

TEST(FlickerChain, FirstWindowTakesItsOwnLevelAndZeroInputStaysFinite) {
    processor_for(50);
    std::vector<int16_t> samples(320);
    double sum = 0.0;
    for (int i = 0; i < 320; ++i) {
        // A period is 32 samples, so the window holds ten whole periods and its mean square is
        // about 10000^2 / 2 = 5e7, the level expected from the first window.
        samples[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * i / 32.0)));
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    flicker_block_type block{};
    flicker_chain(samples.data(), &block, 0);
    float level = 0.0f;
    std::memcpy(&level, &block.level, sizeof level);
    EXPECT_NEAR(level, sum / 320.0, sum / 320.0 * 1e-5);

    // A phase that starts at 0 V has no level to normalise to; its chain
    // stays finite and measures once a voltage appears.
    std::vector<int16_t> zeros(320, 0);
    // Starting the processor state again makes the zero window the first one its phase sees.
    processor_for(50);
    flicker_chain(zeros.data(), &block, 1);
    EXPECT_EQ(flicker_phase_level(1), 0.0f);
    float maximum = 0.0f;
    std::memcpy(&maximum, &block.maximum, sizeof maximum);
    EXPECT_TRUE(std::isfinite(maximum));
    for (int w = 0; w < 50; ++w) flicker_chain(samples.data(), &block, 1);
    std::memcpy(&maximum, &block.maximum, sizeof maximum);
    EXPECT_TRUE(std::isfinite(maximum));
    EXPECT_GT(flicker_phase_level(1), 0.0f);
}

// ---- host statistics -------------------------------------------------------

// Levels of host bin positions.
double level_at(double x) { return std::pow(10.0, (x - 116.36364) / 46.545456); }

// Pst from percentile levels P(f), the IEC formula.
double pst_of(double (*P)(double)) {
    // P(f) is the level exceeded for the fraction f of the time, so a small f lies near the
    // maximum. The smoothed percentiles average neighbouring fractions.
    const double smooth1 = (P(0.007) + P(0.01) + P(0.015)) / 3.0;
    const double smooth3 = (P(0.022) + P(0.03) + P(0.04)) / 3.0;
    const double smooth10 = (P(0.06) + P(0.08) + P(0.10) + P(0.13) + P(0.17)) / 5.0;
    const double smooth50 = (P(0.30) + P(0.50) + P(0.80)) / 3.0;
    // The weights add up to 0.5096. If every percentile has the same level L, the result is
    // sqrt(0.5096 L), which the edge cases below use.
    return std::sqrt(0.0314 * P(0.001) + 0.0525 * smooth1 + 0.0657 * smooth3 + 0.28 * smooth10 + 0.08 * smooth50);
}

// Pinst spread evenly over the bins 100..179 (log-uniform): the percentile f
// lies at position 180 - 80 f.
double log_uniform(double f) { return level_at(180.0 - 80.0 * f); }

TEST(FlickerStatistics, PstOfALogUniformDistribution) {
    uint32_t bins[256] = {};
    for (int i = 100; i < 180; ++i) bins[i] = 1000;
    // 80 bins of 1000 make the total of 80000, and the maximum passed in is the upper edge of bin
    // 179, the last one filled.
    const float pst = pst_from_histogram(bins, 80000, static_cast<float>(level_at(180.0)));
    EXPECT_NEAR(pst, pst_of(log_uniform), pst_of(log_uniform) * 0.005);
}

TEST(FlickerStatistics, PstEdgeCases) {
    uint32_t bins[256] = {};
    // Every percentile at Pinst 1.0: the counts lie above the maximum's bin.
    bins[117] = 5000;
    // Level 1.0 lies at position 116.36, below bin 117, so the percentiles are held at the maximum
    // and the result is sqrt(0.5096) = 0.714.
    EXPECT_NEAR(pst_from_histogram(bins, 5000, 1.0f), std::sqrt(0.5096), 1e-4);
    // All counts in the top bin: no position beyond the maximum's.
    std::memset(bins, 0, sizeof bins);
    bins[255] = 3000;
    // Level 1000 lies at position 256, the upper edge of the top bin, so no percentile may exceed
    // 1000. The factor 1.0001 leaves room for float rounding.
    EXPECT_LE(pst_from_histogram(bins, 3000, 1000.0f), std::sqrt(0.5096 * 1000.0) * 1.0001);
    // No window in the period.
    std::memset(bins, 0, sizeof bins);
    EXPECT_EQ(pst_from_histogram(bins, 0, 0.0f), 0.0f);
}

struct stored_journal {
    uint16_t category;
    uint16_t value_kind;
    uint32_t seconds;
    float values[6];
};

std::vector<stored_journal> journals() {
    std::vector<stored_journal> out;
    // The loop below includes its last index, so without this return it would still try record 0
    // of an empty store.
    if (db_store.next_record_index == 0) return out;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0 || r == nullptr) continue;
        journal_data_type j;
        // The record is copied out of its raw bytes before its type is checked, which avoids
        // reading fields through a possibly unaligned pointer.
        std::memcpy(&j, r->bytes, sizeof j);
        if (j.header.record_type != DB_JOURNAL) continue;
        stored_journal s{j.journal_kind, j.value_kind, j.header.time.seconds, {}};
        std::memcpy(s.values, j.values, sizeof s.values);
        out.push_back(s);
    }
    return out;
}

class FlickerHost : public ::testing::Test {
protected:
    // The intervals and the nominal frequency are set before flicker_host_init, which derives the
    // Psts per Plt and the samples per window from them. Later changes to these need another call
    // of it.
    void SetUp() override {
        set_console_sink(sink);
        trace().clear();
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.nominal_frequency = 50.0f;
        setup_block.journal_intervals[7] = 600;
        setup_block.journal_intervals[8] = 7200;
        setup_block.monitoring_on = 1;
        db_store_reset();
        flicker_host_init();
        // Windows of 320 values spread over the classes 100..179.
        std::memset(&block, 0, sizeof block);
        // 80 classes of 4 counts make 320 values, the window size at the 50 Hz set above.
        for (int i = 100; i < 180; ++i) block.counts[i] = 4;
        block.maximum = static_cast<float>(level_at(180.0));
    }
    void TearDown() override {
        db_store_reset();
        set_console_sink(nullptr);
    }
    void post_blocks() {
        for (int k = 0; k < 3; ++k)
            std::memcpy(&dsp_memory.space0[kDspFlickerWord + kDspFlickerBlockWords * k], &block, sizeof block);
    }
    // Five windows stamped within second s, then the one-second steps.
    void second(uint32_t s) {
        // One posting serves all five windows, as each fetch reads the same blocks again. Each
        // latched time is fetched before the next is latched, since two latches in a row count as
        // an overrun.
        post_blocks();
        for (uint32_t w = 0; w < 5; ++w) {
            const timestamp_type stamp{s, 200000 * w, 0};
            flicker_latch_time(&stamp);
            EXPECT_EQ(flicker_block_ready(), 1u);
        }
        flicker_ten_minute();
        flicker_background_step();
    }
    flicker_block_type block;
};

TEST_F(FlickerHost, PeriodsRecordsAndLongTermSeverity) {
    EXPECT_EQ(flicker_psts_per_plt(), 12u);
    // Start right after a Pst boundary that is not a Plt boundary.
    const uint32_t s0 = 799999200u + 600u;
    int evaluations = 0;
    for (uint32_t s = s0 + 1; s <= s0 + 600u * 23; ++s) {
        second(s);
        if (s % 600 == 0) ++evaluations;
    }
    EXPECT_EQ(evaluations, 23);
    const auto records = journals();
    std::vector<stored_journal> st;
    std::vector<stored_journal> lt;
    // Everything that is not short-term lands in lt, so its size of 1 also rules out stray journal
    // records.
    for (const auto& r : records) (r.category == FlkrST ? st : lt).push_back(r);
    // The first Pst after a reset is published, not recorded.
    ASSERT_EQ(st.size(), 22u);
    for (size_t i = 0; i < st.size(); ++i) {
        // Evaluation 1 has no record, so index 0 belongs to evaluation 2.
        const int evaluation = static_cast<int>(i) + 2;
        EXPECT_EQ(st[i].value_kind, VALUE_PRS);
        EXPECT_EQ(st[i].seconds % 600, 0u);
        EXPECT_NEAR(st[i].values[0], pst_of(log_uniform), 0.01) << evaluation;
        // values[3] is the sliding Plt, zero until twelve Psts exist. From then on it equals the
        // Pst, because all the Psts averaged are the same.
        if (evaluation < 12) EXPECT_EQ(st[i].values[3], 0.0f) << evaluation;
        else EXPECT_NEAR(st[i].values[3], st[i].values[0], 1e-4) << evaluation;
    }
    // The first Plt comes at the first Plt boundary from the 12th Pst on.
    ASSERT_EQ(lt.size(), 1u);
    EXPECT_EQ(lt[0].category, FlkrLT);
    EXPECT_EQ(lt[0].seconds, s0 + 600u * 23);
    EXPECT_EQ(lt[0].seconds % 7200, 0u);
    EXPECT_NEAR(lt[0].values[0], pst_of(log_uniform), 0.01);
    EXPECT_NE(trace().find(" Fl_10 "), std::string::npos);
    EXPECT_NE(trace().find(" bgFl_Time "), std::string::npos);

    // Published: Pst, PltSlide and Plt, and the Pinst values of the second.
    flicker_copy_results();
    EXPECT_NEAR(metered_values.values[metered_flkr_st], pst_of(log_uniform), 0.01);
    EXPECT_NEAR(metered_values.values[metered_flkr_lt + 2], pst_of(log_uniform), 0.01);
    EXPECT_NEAR(metered_values.values[metered_flkr_i], level_at(180.0), 1e-3);
    // The entries from 6 on hold the square root of half the Pinst: level_at(180.0) is about 23.3,
    // which gives about 3.41.
    EXPECT_NEAR(metered_values.values[metered_flkr_i + 6], std::sqrt(level_at(180.0) / 2.0), 1e-3);
}

TEST_F(FlickerHost, CrossedLimitWritesAnExceedanceAndStoppedMonitoringWritesNothing) {
    // The Pst here is about 2.8, far above the 0.1 in this definition, so each recorded evaluation
    // also crosses the limit.
    const float definition[7] = {1e30f, 0.1f, 0.0f, 0.0f, 1e30f, 1e30f, 0.0f};
    set_pst_limit(definition, 0);
    const uint32_t s0 = 799999200u;
    for (uint32_t s = s0 + 1; s <= s0 + 1200; ++s) second(s);
    auto records = journals();
    // Two periods end in these 1200 seconds. The first Pst is not recorded, and the second writes
    // its value and then the exceedance.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value_kind, VALUE_PRS);
    EXPECT_EQ(records[1].value_kind, VALUE_EXC);

    setup_block.monitoring_on = 0;
    for (uint32_t s = s0 + 1201; s <= s0 + 2400; ++s) second(s);
    EXPECT_EQ(journals().size(), 2u);
    // Stopping the monitoring stops the records only; the Pst stays valid.
    EXPECT_EQ(flicker_pst_valid(), 1u);
}

TEST_F(FlickerHost, OverrunsAndIntervalLimits) {
    // A second window latched before the first was fetched.
    const timestamp_type stamp{100, 0, 0};
    flicker_latch_time(&stamp);
    flicker_latch_time(&stamp);
    EXPECT_NE(trace().find(" F_S "), std::string::npos);

    // 7200 / 60 would be 120 Psts, which is held at 90 with a warning. A Plt interval shorter than
    // the Pst interval, or a Pst interval of 0, gives 1 without one.
    struct {
        uint16_t pst;
        uint16_t plt;
        uint16_t n;
        bool warned;
    } cases[] = {{600, 7200, 12, false}, {60, 7200, 90, true}, {600, 300, 1, false}, {0, 7200, 1, false}};
    for (const auto& c : cases) {
        // Clearing the trace ties the warning to this case's init alone.
        trace().clear();
        setup_block.journal_intervals[7] = c.pst;
        setup_block.journal_intervals[8] = c.plt;
        flicker_host_init();
        EXPECT_EQ(flicker_psts_per_plt(), c.n) << c.pst << "/" << c.plt;
        EXPECT_EQ(trace().find(" Plt/Pst int too large ") != std::string::npos, c.warned);
    }
    // Samples per window follow the processor's rule.
    for (float f : {50.0f, 60.0f, 59.0f}) {
        setup_block.nominal_frequency = f;
        flicker_host_init();
        // 59 Hz takes the 60 Hz window size of 384; of these three only 50 Hz gives 320.
        EXPECT_EQ(flicker_samples_per_block(), f == 50.0f ? 320u : 384u);
    }
}

}  // namespace
