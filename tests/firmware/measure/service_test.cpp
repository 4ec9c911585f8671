// The host's half-cycle service: counts, simulated time, snapshot tags, the
// live-scope copy and the capture hand-over.
#include <gtest/gtest.h>

#include <vector>

#include "base/error_counters.h"
#include "engine_fixture.h"

namespace {

using engine_test::engine;

// Plain copies of the packed stamp fields.
struct seen_stamp {
    uint32_t seconds;
    uint32_t microseconds;
    // Carries the block's count, unlike the tag of seen_block, which marks snapshots.
    uint16_t tag;
};

struct seen_block {
    uint16_t count;
    seen_stamp stamp;
    uint16_t tag;
};

// The observer is a plain function with no context argument, so the blocks it records reach the
// tests through this shared list. It outlives each test, and start() empties it.
std::vector<seen_block>& seen() {
    static std::vector<seen_block> blocks;
    return blocks;
}

// Copies the fields during the call instead of keeping the pointers.
void observe(const hc_header_type* header, const timestamp_type* stamp, uint16_t tag) {
    seen().push_back({header->count, {stamp->seconds, stamp->microseconds, stamp->tag}, tag});
}

class Service : public ::testing::Test {
protected:
    engine e;
    // The list is emptied before the observer is installed, so a test sees only blocks serviced
    // after its own start. Clearing the error counters here lets tests compare them with absolute
    // numbers.
    void start(float nominal = 60.0f, uint16_t mode = 0, uint32_t first_second = 800000000u) {
        engine::default_setup(3, nominal, mode);
        clear_error_counters();
        e.start(first_second);
        e.inputs[0] = {120.0, 0.0};
        seen().clear();
        set_hc_block_observer(observe);
    }
    // The observer hook is global and would otherwise go on recording in later tests.
    void TearDown() override { set_hc_block_observer(nullptr); }
};

TEST(ServiceTime, PeriodDurationAndStepFromTheSinglePrecisionPeriod) {
    struct time_case {
        float frequency;
        uint16_t mode;
        uint32_t duration_ns;
        uint32_t step_us;
    };
    // Durations are cut down, not rounded, from the single-precision period. At 50 Hz the nearest
    // float to 0.01 lies just below it, so the duration is 9999999 ns and the step 9999 us.
    const time_case cases[] = {
        {60.0f, 0, 8333333, 8333},
        {50.0f, 0, 9999999, 9999},
        {16.67f, 2, 29994001, 29994},
        {400.0f, 0, 1249999, 1249},   // f32 1/800 lies just below 0.00125
        {400.0f, 1, 2500000, 2500},   // a whole-cycle block a period, paced exactly
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.frequency);
        const block_timing_type t = block_timing(c.frequency, c.mode);
        // Mode 1 has one block for a whole cycle; the other modes have one for each half cycle.
        const double blocks_per_period = c.mode == 1 ? 1.0 : 2.0;
        EXPECT_EQ(t.period, static_cast<float>(1.0 / (blocks_per_period * c.frequency)));
        EXPECT_EQ(t.duration_ns, c.duration_ns);
        EXPECT_EQ(t.step_us, c.step_us);
    }
    EXPECT_EQ(block_timing(50.0f, 0).period, 0.0099999998f);
}

struct stamp_case {
    float frequency;
    unsigned blocks_per_second;
    uint32_t step_ns;
    // Stamp of the last block in a second: 119 steps of 8333333 ns are 991666 us at 60 Hz, and 99
    // steps of 9999999 ns are 989999 us at 50 Hz.
    uint32_t last_us;
};

TEST_F(Service, SimulatedSecondsHoldWholeCyclesAndStampsAdvanceByTheDuration) {
    const stamp_case cases[] = {
        {60.0f, 120, 8333333, 991666},
        {50.0f, 100, 9999999, 989999},
    };
    for (const stamp_case& c : cases) {
        SCOPED_TRACE(c.frequency);
        start(c.frequency, 0, 800000000u);
        for (int i = 0; i < 400; ++i) e.cycle();
        // Guards the indexing below, which skips the starting second, walks through the next one
        // and looks one block into the third.
        ASSERT_GT(seen().size(), 3 * c.blocks_per_second);
        // The very first block takes the clock's second with 0 us.
        EXPECT_EQ(seen()[0].stamp.seconds, 800000000u);
        EXPECT_EQ(seen()[0].stamp.microseconds, 0u);
        // Take the first whole second after the start.
        size_t first = 0;
        while (seen()[first].stamp.seconds == 800000000u) ++first;
        for (unsigned k = 0; k < c.blocks_per_second; ++k) {
            const seen_block& b = seen()[first + k];
            ASSERT_EQ(b.stamp.seconds, 800000001u) << k;
            // The offset is multiplied in nanoseconds and divided last. Adding up whole steps of
            // 8333 us would reach only 991627 us at block 119, not 991666.
            EXPECT_EQ(b.stamp.microseconds, static_cast<uint32_t>(uint64_t(k) * c.step_ns / 1000)) << k;
            EXPECT_EQ(b.stamp.tag, b.count);
        }
        EXPECT_EQ(seen()[first + c.blocks_per_second - 1].stamp.microseconds, c.last_us);
        // The next block opens a new second at 0 us instead of continuing to 999999 us, so the
        // truncated step never builds up across seconds.
        EXPECT_EQ(seen()[first + c.blocks_per_second].stamp.seconds, 800000002u);
        EXPECT_EQ(seen()[first + c.blocks_per_second].stamp.microseconds, 0u);
    }
}

TEST_F(Service, FirstServiceReportsOneMissedStatusThenFollows) {
    start();
    for (int i = 0; i < 100; ++i) e.cycle();
    const std::string& trace = engine_test::console_text();
    EXPECT_NE(trace.find(" misH:0-1B "), std::string::npos);
    // Searches again from just past the first match, which shows that the mismatch is reported
    // once and the count is followed from then on.
    EXPECT_EQ(trace.find(" misH:", trace.find(" misH:0-1B ") + 1), std::string::npos);
    EXPECT_EQ(trace.find(" misD:"), std::string::npos);
    EXPECT_EQ(error_counters[9], 1);
    EXPECT_EQ(error_counters[10], 0);
    // The same two numbers as in the trace text: 0 and, in hexadecimal, 1B.
    EXPECT_EQ(cycle_mismatch_words[0], 0);
    EXPECT_EQ(cycle_mismatch_words[1], 0x1B);
}

TEST_F(Service, ProcessorResetGivesOneMoreMismatch) {
    start();
    for (int i = 0; i < 50; ++i) e.cycle();
    // Drops the mismatch reported at the start, so that the search below finds only the one caused
    // by the reset.
    engine_test::console_text().clear();
    const uint16_t reset = 1;
    dsp_write_words(&reset, kDspCommandWord, 0, sizeof reset);
    for (int i = 0; i < 60; ++i) e.cycle();
    const std::string& trace = engine_test::console_text();
    const size_t first = trace.find(" misH:");
    ASSERT_NE(first, std::string::npos);
    // The number before the dash depends on where the count stood at the reset, so only the second
    // number is matched.
    EXPECT_NE(trace.find("-1B ", first), std::string::npos);
    EXPECT_EQ(trace.find(" misH:", first + 1), std::string::npos);
    // One mismatch from the start and one from the reset.
    EXPECT_EQ(error_counters[9], 2);
}

TEST_F(Service, SnapshotTags) {
    struct snapshot_case {
        const char* name;
        uint16_t interval;
        int requests;
        uint32_t first_second;
        int expected_16;
        int expected_256;
    };
    // Tag 16 marks the periodic snapshots and 256 the requested ones. The run lasts 25.5 s, so
    // from second 800000005 it passes the multiples of ten at 10, 20 and 30, which gives three.
    const snapshot_case cases[] = {
        {"no interval, no request", 0, 0, 800000000u, 0, 0},
        {"every 10 s over 25 s", 10, 0, 800000005u, 3, 0},
        {"two requests give one snapshot", 0, 2, 800000005u, 0, 1},
    };
    for (const snapshot_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(60.0f, 0, c.first_second);
        setup_block.capture_setup.snapshot_interval = c.interval;
        // Half a second, so the requests arrive in mid-second. Their snapshot still has a stamp of
        // 0 us, because it waits for the next second to begin.
        for (int i = 0; i < 30; ++i) e.cycle();
        // Both requests come before another block is serviced, and so they share one snapshot.
        for (int r = 0; r < c.requests; ++r) request_snapshot();
        for (int i = 0; i < 60 * 25; ++i) e.cycle();
        int tags16 = 0;
        int tags256 = 0;
        for (const seen_block& b : seen()) {
            if (b.tag == 16) {
                ++tags16;
                EXPECT_EQ(b.stamp.seconds % 10, 0u);
                EXPECT_EQ(b.stamp.microseconds, 0u);
            }
            if (b.tag == 256) {
                ++tags256;
                EXPECT_EQ(b.stamp.microseconds, 0u);
            }
        }
        EXPECT_EQ(tags16, c.expected_16);
        EXPECT_EQ(tags256, c.expected_256);
    }
}

TEST_F(Service, FiveWindowsASecondAtSixtyAndFiftyHertz) {
    for (float f : {60.0f, 50.0f}) {
        SCOPED_TRACE(f);
        start(f);
        // Two seconds of running in before the windows are counted.
        for (int i = 0; i < 2 * static_cast<int>(f); ++i) e.cycle();
        e.window_flags = 0;
        const int services = 10 * static_cast<int>(f);
        for (int i = 0; i < services; ++i) e.cycle();
        // Ten seconds at five windows each. The margin of one allows for the count starting or
        // ending part way through a window.
        EXPECT_NEAR(e.window_flags, 50, 1);
    }
}

TEST_F(Service, RestartKeepsTheClockAndFindsTheSecondAgain) {
    start();
    // 90 cycles are a second and a half, so the restart falls in mid-second and a stamp of 0 us
    // can only come from the restart.
    for (int i = 0; i < 90; ++i) e.cycle();
    const uint32_t seconds = simulated_clock.seconds;
    isr_state_reset();
    seen().clear();
    for (int i = 0; i < 5; ++i) e.cycle();
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen()[0].stamp.seconds, seconds);
    EXPECT_EQ(seen()[0].stamp.microseconds, 0u);   // a new second for the restarted service
    EXPECT_GE(simulated_clock.seconds, seconds);
}

TEST_F(Service, RealtimeWaveCopyOnRequest) {
    start();
    e.inputs[1] = {5.0, -30.0};
    e.inputs[2] = {121.0, -120.0};
    for (int i = 0; i < 40; ++i) e.cycle();
    EXPECT_EQ(poll_realtime_wave(), 0);   // arms the copy
    EXPECT_EQ(poll_realtime_wave(), 0);   // nothing serviced in between
    e.cycle();
    EXPECT_EQ(poll_realtime_wave(), 1);
    EXPECT_NEAR(realtime_wave_record.rms[0], 120.0f, 0.05f);
    EXPECT_NEAR(realtime_wave_record.rms[1], 121.0f, 0.05f);
    // The record puts the voltages first and the currents from index 4, while the inputs
    // alternate: input 1 is read back as rms[4] and input 2 as rms[1].
    EXPECT_NEAR(realtime_wave_record.rms[4], 5.0f, 0.01f);
    EXPECT_FLOAT_EQ(realtime_wave_record.gains[0], engine_test::val(setup_block.lf_channel_scale[0]));
    EXPECT_FLOAT_EQ(realtime_wave_record.frequency, 60.0f);
    // 256 samples of VA: the two half cycles of the serviced cycle, a whole sine.
    int positive = 0;
    for (int i = 0; i < 256; ++i) positive += realtime_wave_record.samples[0][i] > 0;
    // Of 256 samples of a whole sine, two can fall on the zero crossings, which leaves 127 above
    // zero. The margin covers other starting phases.
    EXPECT_NEAR(positive, 127, 2);
    // A copy is handed out once; with no cycle in between there is no new one.
    EXPECT_EQ(poll_realtime_wave(), 0);
}

TEST_F(Service, CaptureHandOverFreesTheSlotAtTheProcessor) {
    start();
    for (int i = 0; i < 40; ++i) e.cycle();
    // Sets up by hand a slot whose release is still to be passed on: -1 in the host's book,
    // together with the pending flag.
    fast_slot_book.slot_state[0] = -1;
    pending_capture = 1;
    isr_tick();   // a service without a posted status still hands the capture over
    EXPECT_EQ(static_cast<int16_t>(dsp_memory.space0[kDspFastStatusWord]), -1);
    EXPECT_EQ(pending_capture, 0);
    // The tick only passes the -1 to the processor. It takes one more cycle for the processor to
    // clear its status word and for the host's book to show the slot free.
    e.cycle();
    EXPECT_EQ(fast_slot_book.slot_state[0], 0);
    EXPECT_EQ(dsp_memory.space0[kDspFastStatusWord], 0);
}

TEST_F(Service, FastErrorFlagsAreCountedAndAcknowledged) {
    start();
    for (int i = 0; i < 40; ++i) e.cycle();
    // Words 6 and 7 after the status word are error flags, counted in error_counters 5 and 6. The
    // host acknowledges each by writing 0 back.
    dsp_memory.space0[kDspFastStatusWord + 6] = 1;
    dsp_memory.space0[kDspFastStatusWord + 7] = 1;
    isr_tick();
    EXPECT_EQ(error_counters[5], 1);
    EXPECT_EQ(error_counters[6], 1);
    EXPECT_EQ(dsp_memory.space0[kDspFastStatusWord + 6], 0);
    EXPECT_EQ(dsp_memory.space0[kDspFastStatusWord + 7], 0);
}

TEST_F(Service, IdleTickOnlyRefreshesTheClock) {
    start();
    acq_service_off();
    for (int i = 0; i < 60; ++i) e.cycle();
    EXPECT_TRUE(seen().empty());
    // The service switch lies outside the fixture, so it is turned on again here for the tests
    // that follow.
    acq_service_on();
}

}  // namespace

namespace {

TEST_F(Service, FastThresholdCommandResynchronisesTheCount) {
    start();
    for (int i = 0; i < 50; ++i) e.cycle();
    // Taken as a baseline because the start has already counted a mismatch of its own.
    const uint16_t errors9 = error_counters[9];
    const uint16_t errors10 = error_counters[10];
    engine_test::console_text().clear();
    build_dsp_setups(0x300);
    for (int i = 0; i < 20; ++i) e.cycle();
    const std::string& t = engine_test::console_text();
    const size_t send = t.find(" setups_to_dsp: 768 ");
    ASSERT_NE(send, std::string::npos) << t;
    // Each search begins where the previous one matched, which proves the order: setups,
    // thresholds, resynchronisation, then the mismatch it causes.
    const size_t thresholds = t.find("Snd_F_Thrs ", send);
    ASSERT_NE(thresholds, std::string::npos) << t;
    const size_t resync = t.find("Snd_F_Resync ", thresholds);
    ASSERT_NE(resync, std::string::npos) << t;
    const size_t mis = t.find(" misH:", resync);
    ASSERT_NE(mis, std::string::npos) << t;
    EXPECT_NE(t.find("-FFFF ", mis), std::string::npos) << t;
    EXPECT_NE(t.find(" misD:FFFE "), std::string::npos) << t;
    // The resynchronisation costs exactly one mismatch in each of the two counters, unlike the
    // start, which raises only counter 9.
    EXPECT_EQ(error_counters[9], errors9 + 1);
    EXPECT_EQ(error_counters[10], errors10 + 1);
}

}  // namespace
