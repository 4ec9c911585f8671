// The flickermeter through the processor program and the host side:
// amplitude-modulated phase voltages go through the half-cycle metering,
// the window's decimation and flicker chain and the host's per-second and
// short-term statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "firmware/measure/engine_fixture.h"
#include "measure/flicker.h"
#include "measure/registers.h"

using engine_test::engine;

namespace {

// Carrier of the three phases, modulated by 1 + d/2 sin(2 pi fm t), where
// d is the relative voltage change (peak to peak).
struct modulated_engine : engine {
    double fm = 0.0;
    double depth = 0.0;
    double peak = 16000.0;
    long cycle_number = 0;
    double nominal = 50.0;
    bool rectangular = false;
    bool pst_evaluated = false;  // the last second ended a short-term period
    long dead_cycles = 0;        // cycles at 0 V before the supply arrives

    void synthesise_modulated() {
        const int n = samples_per_cycle;
        std::memset(sample_block, 0, sizeof sample_block);
        for (int k = 0; k < n; ++k) {
            const double t = (static_cast<double>(cycle_number) * n + k) / (n * nominal);
            double m = std::sin(2.0 * M_PI * fm * t);
            if (rectangular) m = m >= 0.0 ? 1.0 : -1.0;
            const double envelope = cycle_number < dead_cycles ? 0.0 : peak * (1.0 + 0.5 * depth * m);
            for (int ph = 0; ph < 3; ++ph) {
                const double v = envelope * std::sin(2.0 * M_PI * k / n - ph * 2.0 * M_PI / 3.0);
                sample_block[8 * k + 2 * ph] = static_cast<int16_t>(std::lround(v));
            }
        }
        ++cycle_number;
    }

    // One key poll: a cycle through the processor, its window step, the
    // host's service and the background flicker steps. Answers 1 at the
    // end of a one-second interval.
    int flicker_cycle() {
        synthesise_modulated();
        const uint16_t ready = 1;
        dsp_write_words(&ready, kDspDataReadyWord, 0, sizeof ready);
        dsp_half_cycle();
        dsp_half_cycle();
        if (dsp_state.window_pending) {
            // The spectrum of the window is not looked at here.
            harmonic_skip_count = 1;
            dsp_window_process();
            // Until the window processing runs the flicker window itself.
            if (!(dsp_state.status.window_bits & 1)) {
                dsp_flicker_window();
                dsp_state.status.window_bits |= 1;
            }
        }
        if (half_cycle_pending) {
            isr_tick();
            half_cycle_pending = 0;
        }
        flicker_block_ready();
        if (process_interval_end()) {
            update_journal_registers();
            pst_evaluated = flicker_ten_minute() != 0;
            flicker_background_step();
            return 1;
        }
        return 0;
    }
};

void prepare(modulated_engine& e, float nominal, uint16_t pst_seconds, uint16_t plt_seconds) {
    engine::default_setup(3, nominal);
    setup_block.journal_intervals[7] = pst_seconds;
    setup_block.journal_intervals[8] = plt_seconds;
    e.nominal = nominal;
    e.start(800000000u);  // a multiple of 600 s
    flicker_host_init();
}

struct sine_point {
    float nominal;
    uint16_t index;  // position in the board's test table
};

class SinusoidalPoints : public ::testing::TestWithParam<sine_point> {};

// Each test point's depth gives a largest instantaneous flicker sensation of
// 1.00 (tolerance 8 %), on all three phases, once the filters have settled.
TEST_P(SinusoidalPoints, LargestPinstIsOne) {
    const sine_point point = GetParam();
    modulated_engine e;
    prepare(e, point.nominal, 600, 7200);
    clear_flicker_test();
    for (uint16_t i = 0; i <= point.index; ++i) flicker_test_step();
    e.fm = flicker_test_frequency;
    e.depth = flicker_test_depth;

    // The averaged level forgets the first window's own mean slowly (time
    // constant 60 s), and the first window reaches back before the start.
    const int settle_seconds = 100;
    const int measure_seconds = e.fm < 1.0 ? 8 : 4;
    int seconds = 0;
    float largest[3] = {0, 0, 0};
    for (long guard = 0; guard < 200000 && seconds < settle_seconds + measure_seconds; ++guard) {
        if (!e.flicker_cycle()) continue;
        ++seconds;
        if (seconds <= settle_seconds) continue;
        for (int ph = 0; ph < 3; ++ph) largest[ph] = std::max(largest[ph], flicker_pinst_values()[ph]);
    }
    for (int ph = 0; ph < 3; ++ph)
        EXPECT_NEAR(largest[ph], 1.0, 0.08) << "fm " << e.fm << " Hz, depth " << e.depth << ", phase " << ph;
}

INSTANTIATE_TEST_SUITE_P(Flicker, SinusoidalPoints,
                         ::testing::Values(sine_point{50.0f, 1}, sine_point{50.0f, 16}, sine_point{50.0f, 36},
                                           sine_point{60.0f, 1}, sine_point{60.0f, 16}, sine_point{60.0f, 35}));

// Rectangular changes of the depth that the standard's table gives for a
// short-term severity of 1.00 (tolerance 5 %), from the third one-minute
// period, once the averaged level has settled: 110 a minute for both lamps,
// and 4,800 a minute (a 40 Hz modulation, far up the eye's slope) for the
// 120 V lamp.
TEST(Flicker, RectangularChangesGivePstOne) {
    struct point {
        float nominal;
        double changes_per_minute;
        double depth;
    };
    for (const point p : {point{50.0f, 110.0, 0.00725}, point{60.0f, 110.0, 0.00841}, point{60.0f, 4800.0, 0.04837}}) {
        SCOPED_TRACE(p.changes_per_minute);
        modulated_engine e;
        prepare(e, p.nominal, 60, 120);
        e.rectangular = true;
        e.fm = p.changes_per_minute / 120.0;
        e.depth = p.depth;
        int seconds = 0;
        for (long guard = 0; guard < 200000 && seconds < 181; ++guard) seconds += e.flicker_cycle();
        ASSERT_EQ(flicker_pst_valid(), 1u);
        for (int ph = 0; ph < 3; ++ph)
            EXPECT_NEAR(flicker_pst_state(ph)->pst, 1.0, 0.05) << p.nominal << " Hz, phase " << ph;
    }
}

// A steady sine gives no flicker once the high-pass has settled: every
// window's values fall into class 0 and the short-term severity is ~0.
TEST(Flicker, SteadySineGivesNoFlicker) {
    modulated_engine e;
    prepare(e, 60.0f, 10, 20);
    e.depth = 0.0;
    int seconds = 0;
    for (long guard = 0; guard < 100000 && seconds < 35; ++guard) seconds += e.flicker_cycle();
    flicker_block_type block;
    dsp_read_words(&block, kDspFlickerWord, 0, sizeof block);
    EXPECT_EQ(engine_test::val(block.counts[0]), 384u);
    EXPECT_LT(engine_test::val(block.maximum), 0.01f);
    EXPECT_EQ(flicker_pst_valid(), 1u);
    EXPECT_LT(flicker_pst_state(0)->pst, 0.05f);
}

// From the moment the processor starts, a steady sine gives no flicker:
// the chain does not ring at its start, so neither the first, partial
// period's Pst (published, and in the long-term window) nor any later Pst
// or sliding Plt shows any. A modulated supply reads its true severity from
// the first whole period on. Both for a start just before a period boundary
// and one well inside a period, and for a supply that arrives only after
// the processor's first windows, the first of them part-way through.
TEST(Flicker, StartUpShowsNoFlickerThatIsNotThere) {
    struct point {
        float nominal;
        double peak;
    };
    struct timing {
        uint32_t start;
        long dead_cycles;
    };
    for (const point p : {point{50.0f, 16000.0}, point{60.0f, 12000.0}})
        for (const timing t : {timing{800000000u, 0}, timing{800000040u, 0}, timing{800000040u, 27}}) {
            for (const bool modulated : {false, true}) {
                SCOPED_TRACE(testing::Message() << p.nominal << " Hz, start " << t.start << ", 0 V for "
                                                << t.dead_cycles << " cycles, modulated " << modulated);
                modulated_engine e;
                e.dead_cycles = t.dead_cycles;
                engine::default_setup(3, p.nominal);
                setup_block.journal_intervals[7] = 60;
                setup_block.journal_intervals[8] = 720;
                e.nominal = p.nominal;
                e.peak = p.peak;
                if (modulated) {
                    e.rectangular = true;
                    e.fm = 110.0 / 120.0;
                    e.depth = p.nominal == 50.0f ? 0.00725 : 0.00841;
                }
                e.start(t.start);
                flicker_host_init();
                // The modulated supply needs no long-term window.
                const int periods = modulated ? 3 : 14;
                int evaluations = 0;
                int slides = 0;
                for (long guard = 0; guard < 400000 && evaluations < periods; ++guard) {
                    if (!e.flicker_cycle() || !e.pst_evaluated) continue;
                    ++evaluations;
                    for (int ph = 0; ph < 3; ++ph) {
                        const pst_state_type& st = *flicker_pst_state(ph);
                        if (!modulated) {
                            EXPECT_LT(st.pst, 0.02f) << "evaluation " << evaluations << ", phase " << ph;
                            EXPECT_LT(st.plt_slide, 0.02f) << "evaluation " << evaluations << ", phase " << ph;
                        } else if (evaluations > 1) {
                            EXPECT_NEAR(st.pst, 1.0, 0.05) << "evaluation " << evaluations << ", phase " << ph;
                        }
                    }
                    if (flicker_pst_state(0)->plt_slide > 0.0f) ++slides;
                }
                EXPECT_EQ(evaluations, periods);
                if (modulated) continue;
                // The sliding Plt was evaluated from the twelfth Pst on.
                EXPECT_EQ(slides, 3);
            }
        }
}

// Window sizes: the block carries 384 values at 60 Hz and 320 at 50 Hz,
// five windows a second, with the processor's block count.
TEST(Flicker, WindowSizesAndBlockCounts) {
    for (float nominal : {50.0f, 60.0f}) {
        modulated_engine e;
        prepare(e, nominal, 600, 7200);
        int seconds = 0;
        for (long guard = 0; guard < 100000 && seconds < 3; ++guard) seconds += e.flicker_cycle();
        flicker_block_type block[3];
        dsp_read_words(block, kDspFlickerWord, 0, sizeof block);
        for (int ph = 0; ph < 3; ++ph) {
            uint32_t total = 0;
            for (int c = 0; c < 256; ++c) total += engine_test::val(block[ph].counts[c]);
            EXPECT_EQ(total, nominal == 60.0f ? 384u : 320u);
            EXPECT_EQ(engine_test::val(block[ph].count), dsp_state.flicker_block_count - 1u);
        }
        EXPECT_EQ(flicker_samples_per_block(), nominal == 60.0f ? 384u : 320u);
        EXPECT_GE(dsp_state.flicker_block_count, 8u);
        EXPECT_LE(dsp_state.flicker_block_count, 16u);
    }
}

}  // namespace

