// The instrument's two ways of keeping time, on an injected computer clock:
// paced, a cycle is due only once the monotonic clock has reached its time,
// and the wait is a short slice so that the key wait goes on polling; fast,
// nothing waits and the real-time clock follows the stamped cycle times.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "firmware/spine/spine_fixture.h"

namespace {

// Sunday 2026-12-27 10:00:00 UTC (the tests run with TZ=UTC).
constexpr std::time_t computer_start = 1798365600;
constexpr int64_t start_us = (static_cast<int64_t>(computer_start) - epoch_2000_unix) * 1000000;

// The computer: a monotonic clock that moves only when the firmware waits
// (the waits are recorded), and a wall clock that keeps step with it.
int64_t monotonic_ns = 0;
int64_t wall_set_s = 0;  // how far a test has set the wall clock
std::vector<int64_t> waits_ns;
int64_t fake_monotonic() { return monotonic_ns; }
void fake_wait(int64_t until_ns) {
    waits_ns.push_back(until_ns - monotonic_ns);
    if (until_ns > monotonic_ns) monotonic_ns = until_ns;
}
std::time_t fake_wall() { return computer_start + wall_set_s + static_cast<std::time_t>(monotonic_ns / 1000000000); }

class ClockPacing : public ::testing::Test {
protected:
    void SetUp() override {
        monotonic_ns = 0;
        wall_set_s = 0;
        waits_ns.clear();
        set_pc_clock_source(fake_wall);
        set_monotonic_clock(fake_monotonic, fake_wait);
    }
    void TearDown() override {
        set_clock_pacing(clock_pacing::fast);
        set_monotonic_clock(nullptr, nullptr);
        set_pc_clock_source(nullptr);
    }
    std::string console() const { return spine_test::console_text(); }
    spine_test::spine_capture capture;
};

}  // namespace

TEST_F(ClockPacing, PacedCycleIsDueOnlyAtItsTimeAndIsWaitedForUpToALimit) {
    set_clock_pacing(clock_pacing::paced);
    struct row {
        const char* what;
        int64_t monotonic_ns;  // where the computer's clock stands
        int64_t cycle_us;      // the cycle's time after the computer's start
        bool due;
        std::vector<int64_t> waits_ns;
    };
    const row rows[] = {
        {"at its time", 0, 0, true, {}},
        {"in the past", 5000000000, 4000000, true, {}},
        {"half a millisecond ahead: waits exactly that", 0, 500, true, {500000}},
        {"a cycle ahead: waits for it in one", 0, 16666, true, {16666000}},
        {"further than the limit: waits the limit, not yet due", 0, 200000, false, {pacing_wait_limit_ns}},
        {"the rest of the way", 150000000, 200000, true, {50000000}},
    };
    for (const row& r : rows) {
        monotonic_ns = r.monotonic_ns;
        waits_ns.clear();
        EXPECT_EQ(pace_cycle(start_us + r.cycle_us, true), r.due) << r.what;
        EXPECT_EQ(waits_ns, r.waits_ns) << r.what;
    }
    // No time known yet (the service has stamped nothing): due at once.
    monotonic_ns = 0;
    waits_ns.clear();
    EXPECT_TRUE(pace_cycle(0, false));
    EXPECT_TRUE(waits_ns.empty());
    EXPECT_EQ(console().find("Behind"), std::string::npos);
}

TEST_F(ClockPacing, PacedSaysOnceWhenMoreThanASecondBehindUntilCaughtUp) {
    set_clock_pacing(clock_pacing::paced);
    // The mapping starts at the first cycle; the stamps' first catching up
    // (they begin at the start of the second) goes unsaid.
    monotonic_ns = 3000000000;
    ASSERT_TRUE(pace_cycle(start_us - 2000000, true));
    EXPECT_EQ(console().find("Behind"), std::string::npos);
    monotonic_ns = 0;
    // On time once (a cycle waited for), then behind.
    EXPECT_FALSE(pace_cycle(start_us + 200000, true));
    const std::string behind = "Behind the computer's clock by 2 s, catching up";
    monotonic_ns = 1000000000;  // exactly a second: not more
    EXPECT_TRUE(pace_cycle(start_us, true));
    EXPECT_EQ(console().find("Behind"), std::string::npos);
    monotonic_ns = 2500000000;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pace_cycle(start_us + i * 16666, true));
    std::string out = console();
    ASSERT_NE(out.find(behind), std::string::npos) << out;
    EXPECT_EQ(out.find("Behind", out.find(behind) + 1), std::string::npos) << "said more than once: " << out;
    // Caught up (a cycle that had to wait), then behind again: said again.
    EXPECT_FALSE(pace_cycle(start_us + 3000000, true));
    monotonic_ns = 6000000000;
    EXPECT_TRUE(pace_cycle(start_us + 3500000, true));
    out = console();
    EXPECT_NE(out.find("Behind", out.find(behind) + 1), std::string::npos) << out;
}

TEST_F(ClockPacing, FastRealTimeClockFollowsTheStampsAndNothingWaits) {
    set_clock_pacing(clock_pacing::fast);
    rtc_read_pc_clock();
    const uint32_t start = current_time_seconds();
    EXPECT_EQ(start, static_cast<uint32_t>(start_us / 1000000));
    // Cycles whose times are not stamps (the service is off) leave it.
    EXPECT_TRUE(pace_cycle(start_us + 3000000000ll, false));
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), start);
    // The first stamp takes the clock's second; the clock then reads the
    // stamps, a simulated week after a week of them.
    EXPECT_TRUE(pace_cycle(start_us + 8333, true));
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), start);
    EXPECT_TRUE(pace_cycle(start_us + 604800ll * 1000000 + 8333, true));
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), start + 604800u);
    // Setting the computer's clock moves the instrument's by as much.
    wall_set_s = 60;
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), start + 604860u);
    EXPECT_TRUE(waits_ns.empty());
}

TEST_F(ClockPacing, FastClockStartsAtTheComputersWholeSecond) {
    // The real computer clock, whose second has a fraction.
    set_monotonic_clock(nullptr, nullptr);
    set_pc_clock_source(nullptr);
    set_clock_pacing(clock_pacing::fast);
    // Read as the firmware reads it: time() follows a coarser clock that can
    // still show the last second for a few milliseconds after it turned.
    auto realtime_seconds = [] {
        timespec ts = {};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    const std::time_t before = realtime_seconds();
    rtc_read_pc_clock();
    const uint32_t start = current_time_seconds();
    const std::time_t after = realtime_seconds();
    EXPECT_GE(start, static_cast<uint32_t>(before - epoch_2000_unix));
    EXPECT_LE(start, static_cast<uint32_t>(after - epoch_2000_unix));
    // A stamp at that second plus 0.99 s keeps the second.
    EXPECT_TRUE(pace_cycle(static_cast<int64_t>(start) * 1000000 + 8333, true));
    EXPECT_TRUE(pace_cycle(static_cast<int64_t>(start) * 1000000 + 990000, true));
    rtc_read_pc_clock();
    EXPECT_EQ(current_time_seconds(), start);
}
