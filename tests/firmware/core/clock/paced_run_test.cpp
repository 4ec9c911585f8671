// The firmware paced by the computer's clock, through the real start-up,
// the key wait and the Start and Stop menus, on the default inputs. The
// computer's clock is the test's: its monotonic clock moves only when the
// firmware waits for it, and its wall clock keeps step, so nothing sleeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "core/date_time.h"
#include "core/key_wait.h"
#include "core/records.h"
#include "core/setup_defaults.h"
#include "core/sim_inputs.h"
#include "core/startup.h"
#include "firmware/screens/setup/setup_fixture.h"
#include "measure/half_cycle_service.h"
#include "screens/setup/setup_screens.h"
#include "storage/record_store.h"
#include "storage/records.h"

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
std::time_t fake_wall() { return computer_start + static_cast<std::time_t>(monotonic_ns / second_ns); }
// The computer's time in microseconds since 2000-01-01.
int64_t computer_us() { return (computer_start - epoch_2000_unix) * 1000000ll + monotonic_ns / 1000; }
int64_t stamp_us(const timestamp_type& t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

class PacedRun : public setup_test::SetupScreens {
protected:
    void SetUp() override {
        SetupScreens::SetUp();
        for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) {
            std::ifstream in(std::string(PQ_SOURCE_DIR) + "/assets/inputs/" + name, std::ios::binary);
            std::ofstream out(folder.path() + "/" + name, std::ios::binary);
            out << in.rdbuf();
        }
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
    setup_block.start_menu_word = 1;
    keys({10, 8});  // 3 Monitor same circuit., 1 Start Now!
    start_menu();
    clear_touch_zones();
    wait_key();
    ASSERT_EQ(val(setup_block.monitoring_on), 1);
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
