// Settings made on the setup screens reach a monitoring run: the run
// records with them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/record_store.h"
#include "base/stored_records.h"
#include "measure/half_cycle_service.h"
#include "measure/registers.h"
#include "screens/setup/monitoring_menu.h"
#include "setup_fixture.h"
#include "sim/inputs.h"
#include "spine/startup.h"

using namespace setup_test;
using spine_test::val;

namespace {

// Journal records of a category and value kind in the store.
int journals(uint16_t category, uint16_t value_kind) {
    int n = 0;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0 || r == nullptr) continue;
        if (load_field<uint16_t>(r->bytes, 4) != DB_JOURNAL) continue;
        if (load_field<uint16_t>(r->bytes, 16) == category && load_field<uint16_t>(r->bytes, 18) == value_kind) ++n;
    }
    return n;
}

// The saved-waveform channels of the half-cycle summaries in the store, OR-ed.
uint16_t saved_wave_channels(int* summaries) {
    uint16_t channels = 0;
    *summaries = 0;
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0 || r == nullptr) continue;
        if (load_field<uint16_t>(r->bytes, 4) != DB_HC_SUM) continue;
        const uint16_t w = load_field<uint16_t>(r->bytes, 22);
        if (w != 0) ++*summaries;
        channels = uint16_t(channels | w);
    }
    return channels;
}

class MonitoringRun : public SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        copy_default_inputs();  // 120 V, 10 A a phase
        system_init();
        rtc_read_pc_clock();
        setup_block.monitoring_mode = 0;
        instrument_identity.instrument_type = 2;
    }
    // The simulated inputs are global: later tests start from silence again.
    void TearDown() override {
        std::memset(wave_tables, 0, sizeof wave_tables);
        clear_sim_inputs();
        std::remove((folder.path() + "/motor.txt").c_str());
        SetupScreens::TearDown();
    }
    void through_trigger_menu(std::vector<int> k) {
        keys({10});
        for (int id : k) script().keys.push_back(id);
        keys({6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
    // Starts monitoring and runs the key waits for `seconds` of metering.
    void run(uint32_t seconds) {
        setup_block.start_now = 1;
        wait_key();
        ASSERT_EQ(val(setup_block.monitoring_on), 1);
        long poll = 0;
        // Nothing is touched during the run: the script's idle guard waits.
        for (; poll < 200000 && journal_registers.register_stamp.seconds == 0; ++poll, script().idle = 0) wait_key();
        const uint32_t start = journal_registers.register_stamp.seconds;
        for (; poll < 200000 && journal_registers.register_stamp.seconds < start + seconds; ++poll, script().idle = 0)
            wait_key();
    }
};

}  // namespace

// A High limit below the supply's 120 V, set on the journal limits screen,
// makes the run record the crossing; a limit above it records none.
TEST_F(MonitoringRun, JournalLimitSetLowRecordsACrossing) {
    struct row {
        const char* high;
        bool crossed;
    };
    for (row r : {row{"200", false}, row{"100", true}}) {
        std::memset(&setup_block.journal_limits, 0, sizeof setup_block.journal_limits);
        std::vector<int> k = {12, 8, 2, 19};  // Journal Limit, Standard List, RMS Voltage A: Enable, High
        for (int d : digits(r.high)) k.push_back(d);
        k.insert(k.end(), {6, 5});
        through_trigger_menu(k);
        run(30);
        EXPECT_EQ(journals(VOLTS, VALUE_EXC) > 0, r.crossed) << r.high;
        setup_block.user_forced_off = 1;
        wait_key();
    }
}

// The scripted sag on phase A triggers on VA: what its capture saves is what
// the capture channel screen set for VA.
TEST_F(MonitoringRun, CaptureChannelsDecideWhichWaveformsTheSagSaves) {
    ASSERT_EQ(val(setup_block.circuit_type), circuit_wye);
    // The Standard PQ masks of a wye circuit with currents.
    const uint16_t standard[11] = {0x077, 0x077, 0x077, 0x008, 0x010, 0x020, 0x040, 0x080, 0, 0, 0};
    for (int t = 0; t < 11; ++t) setup_block.capture_setup.trigger_channel_masks[t] = standard[t];
    setup_block.trigger_limits[0].value[trig_rms_low] = 108.0f;  // the sag goes to 84 V
    // Waveform Capture: voltage block cleared, then "Vb" of row "Volts A";
    // the current-columns block cleared; OK.
    through_trigger_menu({10, 8, 1, 8, 5, 9, 1, 5, 5});
    ASSERT_EQ(val(setup_block.capture_setup.trigger_channel_masks[0]), 0x002);
    run(45);
    int summaries = 0;
    const uint16_t saved = saved_wave_channels(&summaries);
    EXPECT_GT(summaries, 0);
    EXPECT_EQ(saved, 0x002);
}
