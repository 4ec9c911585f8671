// The firmware paced by the computer's clock, through the real start-up,
// the key wait and the Start and Stop menus, on the default inputs. The
// computer's clock is the test's: its monotonic clock moves only when the
// firmware waits for it, and its wall clock keeps step, so nothing sleeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/en50160.h"
#include "events/setup_defaults.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "measure/half_cycle_service.h"
#include "screens/setup/setup_screens.h"
#include "sim/inputs.h"
#include "spine/startup.h"

namespace {

using setup_test::script;
using spine_test::val;

// Sunday 2026-12-27 10:00:00 UTC.
constexpr std::time_t computer_start = 1798365600;
constexpr int64_t second_ns = 1000000000;

int64_t monotonic_ns = 0;
int64_t waited_ns = 0;
int64_t fake_monotonic() { return monotonic_ns; }
void fake_wait(int64_t until_ns) {
    if (until_ns <= monotonic_ns) return;
    waited_ns += until_ns - monotonic_ns;
    monotonic_ns = until_ns;
}
// Where the computer's wall clock began, and how far it has been set since.
std::time_t wall_start = computer_start;
std::time_t wall_set_s = 0;
std::time_t fake_wall() { return wall_start + wall_set_s + static_cast<std::time_t>(monotonic_ns / second_ns); }
// The computer's local time as seconds since 2000-01-01, as its calendar reads it.
int64_t local_now_s() {
    const std::time_t t = fake_wall();
    std::tm local = {};
    localtime_r(&t, &local);
    return static_cast<int64_t>(t) + local.tm_gmtoff - epoch_2000_unix;
}
// The computer's time in microseconds since 2000-01-01.
int64_t computer_us() { return (computer_start - epoch_2000_unix) * 1000000ll + monotonic_ns / 1000; }
int64_t stamp_us(const timestamp_type& t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

class PacedRun : public setup_test::SetupScreens {
protected:
    void SetUp() override {
        SetupScreens::SetUp();
        copy_default_inputs();
        start_computer(computer_start);
    }
    // The firmware starts afresh on a computer whose clock reads `start`.
    void start_computer(std::time_t start) {
        wall_start = start;
        wall_set_s = 0;
        monotonic_ns = 0;
        waited_ns = 0;
        set_pc_clock_source(fake_wall);
        set_monotonic_clock(fake_monotonic, fake_wait);
        set_clock_pacing(clock_pacing::paced);
        simulated_clock = {};  // the stamps begin on this test's clock
        system_init();
        rtc_read_pc_clock();
        apply_mode_defaults(0);  // Standard PQ, as the wizard leaves it
    }
    void TearDown() override {
        wall_start = computer_start;
        wall_set_s = 0;
        set_clock_pacing(clock_pacing::fast);
        set_monotonic_clock(nullptr, nullptr);
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        SetupScreens::TearDown();
    }
    // The key wait, untouched, until the computer's clock reaches `until_ns`.
    void wait_keys_until(int64_t until_ns) {
        while (monotonic_ns < until_ns) {
            script().idle = 0;  // nothing is touched meanwhile
            wait_key();
        }
    }
};

}  // namespace

TEST_F(PacedRun, AfterAnHourTheStampsAndTheRealTimeClockAgree) {
    uint64_t blocks = 0;
    static uint64_t* counted = &blocks;
    set_hc_block_observer([](const hc_header_type*, const timestamp_type*, uint16_t) { ++*counted; });
    wait_keys_until(3600 * second_ns);
    set_hc_block_observer(nullptr);

    // The hour was waited for, not run through: 60 Hz, two blocks a cycle,
    // a few cycles short for the processor's start.
    EXPECT_GT(waited_ns, 3500 * second_ns);
    EXPECT_NEAR(static_cast<double>(blocks), 3600.0 * 120.0, 60.0);
    // The last stamp lies within a cycle of the computer's clock, and the
    // real-time clock reads the same second or the next.
    const timestamp_type last = cycle_stamp.stamp;
    EXPECT_NEAR(static_cast<double>(stamp_us(last)), static_cast<double>(computer_us()), 16667.0);
    const int64_t rtc_us = static_cast<int64_t>(current_time_seconds()) * 1000000;
    EXPECT_LT(std::llabs(stamp_us(last) - rtc_us), 1000000);
}

TEST_F(PacedRun, StopMenuEndsARunOfThirtySecondsWithItsEventsStampedByTheClock) {
    // Five seconds at home, so that the script's sag (30 s after the start)
    // falls inside the run.
    wait_keys_until(5 * second_ns);
    ASSERT_TRUE(start_same_circuit_now()) << "monitoring did not start";
    const uint32_t started = current_time_seconds();
    const int64_t started_ns = monotonic_ns;

    wait_keys_until(started_ns + 30 * second_ns);
    ASSERT_EQ(val(setup_block.monitoring_on), 1) << "the run ended by itself";
    keys({8});  // Stop Now
    EXPECT_EQ(monitoring_control_menu(), 8);
    wait_key();
    const uint32_t stopped = current_time_seconds();

    EXPECT_EQ(val(setup_block.monitoring_on), 0);
    EXPECT_EQ(val(setup_block.recording_done), 1);
    EXPECT_EQ(val(setup_block.recording_full), 0);
    EXPECT_TRUE(spine_test::appear_in_order(spine_test::console_text(), {" user_force_off ", "\nStop Monitoring "}));
    EXPECT_GE(stopped - started, 30u);
    EXPECT_LE(stopped - started, 31u);

    // Every record of the run carries a time within the run, and the sag's
    // event the time the script made it: 30 s after the firmware began.
    int sags = 0;
    ASSERT_GT(setup_block.last_record_index, 0u);
    for (uint32_t i = 1; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        ASSERT_EQ(db_read_record(i, &r), 0) << i;
        const uint16_t type = load_field<uint16_t>(r->bytes, 4);
        const uint32_t seconds = load_field<uint32_t>(r->bytes, 6);
        if (type == DB_EN50160) continue;  // stamped with its report's end
        EXPECT_GE(seconds + 1, started) << "record " << i << " type " << type;
        EXPECT_LE(seconds, stopped + 1) << "record " << i << " type " << type;
        if (type != DB_LF_EVENT) continue;
        if (load_field<uint16_t>(r->bytes, offsetof(lf_event_type, event_kind)) != 1) continue;
        ++sags;
        const timestamp_type start = load_field<timestamp_type>(r->bytes, offsetof(lf_event_type, start_time));
        const int64_t script_sag_us = (computer_start - epoch_2000_unix + 30) * 1000000ll;
        EXPECT_NEAR(static_cast<double>(stamp_us(start)), static_cast<double>(script_sag_us), 1000000.0);
    }
    EXPECT_EQ(sags, 1);
}

namespace {

// What each block was stamped with, against the computer's local time then.
struct block_time {
    int64_t stamp_us;
    int64_t local_s;
};
std::vector<block_time> blocks_seen;
void note_block(const hc_header_type*, const timestamp_type* stamp, uint16_t) {
    blocks_seen.push_back({stamp_us(*stamp), local_now_s()});
}

// Sets TZ for one case and puts the old one back.
class scoped_zone {
public:
    explicit scoped_zone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~scoped_zone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

struct clock_change {
    const char* name;
    const char* zone;
    std::time_t start;  // 31 s before the change
    std::time_t set_s;  // how far the clock is set by hand at the change
};

}  // namespace

// The computer's clock set by hand forward and back by an hour, and its
// local time changed for daylight saving both ways, 30 s into a paced run:
// from each change on, every block's stamp, the real-time clock, a stop
// scheduled by the local time and the EN 50160 ticks read the computer's
// local time. A change back stamps what follows by the clock that was set
// back: the records keep the order in which they were written, and their
// times repeat the hour that the computer's clock repeats.
TEST_F(PacedRun, EveryClockFollowsTheComputerThroughClockChanges) {
    const clock_change changes[] = {
        {"set forward an hour", "UTC", computer_start, 3600},
        {"set back an hour", "UTC", computer_start, -3600},
        {"summer time in Berlin", "Europe/Berlin", 1806195569, 0},  // 2027-03-28 01:59:29 CET
        {"winter time in Berlin", "Europe/Berlin", 1824944369, 0},  // 2027-10-31 02:59:29 CEST
    };
    for (const clock_change& change : changes) {
        SCOPED_TRACE(change.name);
        scoped_zone zone(change.zone);
        start_computer(change.start);
        blocks_seen.clear();
        set_hc_block_observer(note_block);
        wait_keys_until(5 * second_ns);
        ASSERT_TRUE(start_same_circuit_now()) << "monitoring did not start";
        wait_keys_until(30 * second_ns);
        const int64_t local_before = local_now_s();
        const size_t blocks_before = blocks_seen.size();
        wall_set_s = change.set_s;
        wait_keys_until(32 * second_ns);
        const int64_t local_after = local_now_s();
        // Each case changes the local time by an hour, one way or the other.
        const int64_t moved = local_after - local_before - 2;
        ASSERT_TRUE(moved == 3600 || moved == -3600) << moved;

        // A stop scheduled 20 s ahead by the clock as it now reads.
        setup_block.stop_time = static_cast<uint32_t>(local_after + 20);
        while (setup_block.monitoring_on && monotonic_ns < 90 * second_ns) {
            script().idle = 0;
            wait_key();
            // Once it has caught the change, the real-time clock reads the
            // computer's local time, and the EN 50160 tick is the next
            // 10-minute mark of that time.
            const int64_t now = local_now_s();
            const int64_t rtc = current_time_seconds();
            ASSERT_LE(std::llabs(rtc - now), 1) << "at " << monotonic_ns / second_ns << " s";
            const int64_t tick = qos_next_tick();
            ASSERT_GT(tick, now - 1);
            ASSERT_LE(tick, now + 600);
        }
        set_hc_block_observer(nullptr);
        EXPECT_EQ(val(setup_block.monitoring_on), 0);
        EXPECT_NEAR(static_cast<double>(monotonic_ns / second_ns), 52.0, 1.5) << "the stop came at the wrong time";

        // Every block stamped within a cycle of a second of the computer's
        // local time: the second its whole-second clock showed then, or the
        // one before or after.
        ASSERT_GT(blocks_seen.size(), blocks_before + 100);
        int off = 0;
        for (const block_time& b : blocks_seen)
            if (b.stamp_us < (b.local_s - 1) * 1000000 || b.stamp_us > (b.local_s + 2) * 1000000) ++off;
        EXPECT_EQ(off, 0) << "of " << blocks_seen.size() << " blocks";

        // The run's records: those of the first 30 s carry the time before
        // the change, the others the time after it.
        int before = 0;
        for (uint32_t i = 1; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            ASSERT_EQ(db_read_record(i, &r), 0) << i;
            const uint16_t type = load_field<uint16_t>(r->bytes, 4);
            if (type == DB_EN50160) continue;
            const int64_t seconds = load_field<uint32_t>(r->bytes, 6);
            if (seconds <= local_before + 1 && seconds >= local_before - 30) {
                ++before;
            } else if (seconds < local_after - 3 || seconds > local_after + 21) {
                ADD_FAILURE() << "record " << i << " type " << type << " at " << seconds << ", the change "
                              << local_before << " -> " << local_after;
            }
        }
        EXPECT_GT(before, 0);
        set_clock_pacing(clock_pacing::paced);
    }
}
