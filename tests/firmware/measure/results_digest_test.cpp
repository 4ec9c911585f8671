// The engine's results to the bit: the simulator on its default input files
// with the fake panel, monitoring on from a fixed start with one-minute
// journals, harmonic and flicker intervals, for a few simulated minutes. One
// SHA-256 covers every record the store holds afterwards, the register block,
// the metered values of every second (published as a screen's wait for data
// publishes them), the processor's flicker blocks and harmonic windows as
// posted, and the host's harmonic and flicker state. A change of speed must
// leave it alone; a change of results on purpose updates expected_digest and
// nothing else. The processor program keeps some state across its resets,
// so the run always goes in a fresh process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_time.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "measure/dsp_memory.h"
#include "measure/flicker.h"
#include "measure/harmonics.h"
#include "measure/registers.h"
#include "screens/setup/password_digest.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

constexpr const char* expected_digest = "ea37118140200ff5ab8955734d0acb393407fcf8d1e0caea0d644b15ad2d97ff";

// 2026-12-21 10:03:17 UTC (tests run with TZ=UTC).
constexpr std::time_t start_unix = 1797847397;
std::time_t fixed_clock() { return start_unix; }

constexpr int simulated_seconds = 200;
constexpr int cycles_per_second = 60;
// One harmonic window is twelve cycles of a 60 Hz system; looking every
// twelve polls sees each window the processor posts.
constexpr int polls_per_window = 12;

// Space 0 from the flicker blocks to the end of the window records.
constexpr uint32_t posted_first_word = 278;
constexpr uint32_t posted_last_word = 15350;

void discard(const char*, std::size_t) {}

template <class T>
void append(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

void append_bytes(std::vector<uint8_t>& out, const void* data, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// The digest of one snapshot, so that the whole run's stream stays small.
void append_digest(std::vector<uint8_t>& out, const void* data, std::size_t n) {
    uint8_t d[32];
    sha256(static_cast<const uint8_t*>(data), n, d);
    append_bytes(out, d, sizeof d);
}

std::string hex(const uint8_t* d, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

void default_inputs_with_monitoring_on() {
    namespace fs = std::filesystem;
    char templ[] = "/tmp/results-digest-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path old = fs::current_path();
    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
        fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, fs::path(templ) / name);
    fs::current_path(templ);
    // Start as a fresh program does (the run is in a process of its own).
    clear_sim_inputs();
    std::memset(&dsp_memory, 0, sizeof dsp_memory);
    set_console_sink(discard);
    set_pc_clock_source(fixed_clock);

    std::vector<uint8_t> stream;
    std::map<uint16_t, int> record_types;
    std::map<uint16_t, int> journal_kinds;
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        wait_key();  // the home screen's first poll
        for (uint16_t kind : {VOLTS, AMPS, POWER, HARM}) setup_block.journal_intervals[kind] = 60;
        setup_block.journal_intervals[FlkrST] = 60;
        setup_block.journal_intervals[FlkrLT] = 120;
        setup_block.journal_enabled[DMD] = 1;
        // The start-up leaves every trigger limit off; the high-frequency
        // limit of the three phase voltages at the Standard PQ value lets
        // the script's impulse make its fast capture.
        for (int v = 0; v < 3; ++v) setup_block.trigger_limits[v].value[trig_high_frequency] = 200.0f;
        setup_block.start_now = 1;
        wait_key();
        ASSERT_EQ(+setup_block.monitoring_on, 1);

        int published = 0;
        for (int poll = 0; poll < simulated_seconds * cycles_per_second; ++poll) {
            wait_key();
            // As a screen's wait for data does: the metered block follows
            // each newer interval.
            published += publish_metered_values();
            if (poll % polls_per_window == 0)
                append_digest(stream, dsp_memory.space0 + posted_first_word,
                              (posted_last_word - posted_first_word + 1) * sizeof(uint16_t));
            if (poll % cycles_per_second == 0) append_digest(stream, &metered_values, sizeof metered_values);
        }
        // The snapshots are of values, not of an empty block.
        EXPECT_GE(published, simulated_seconds - 2);
        EXPECT_NEAR(metered_values.values[metered_volts + 0], 120.0f, 0.5f);
        EXPECT_NEAR(metered_values.values[metered_amps + 0], 10.0f, 0.1f);

        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            ASSERT_EQ(db_read_record(i, &r), 0) << "record " << i;
            append_bytes(stream, r->bytes, DB_RECORD_BYTES);
            const uint16_t type = load_field<uint16_t>(r->bytes, 4);
            ++record_types[type];
            if (type == DB_JOURNAL) ++journal_kinds[load_field<uint16_t>(r->bytes, 16)];
        }
        append(stream, journal_registers);
        append(stream, harmonic_state);
        append_bytes(stream, flicker_pinst_values(), 12 * sizeof(float));
        for (uint16_t phase = 0; phase < 3; ++phase) append(stream, *flicker_pst_state(phase));
    }
    set_pc_clock_source(nullptr);
    set_console_sink(nullptr);
    fs::current_path(old);
    fs::remove_all(templ);

    // The run is only a witness when it exercised what it claims to cover.
    for (uint16_t kind : {VOLTS, AMPS, POWER, HARM, FlkrST}) EXPECT_GT(journal_kinds[kind], 0) << kind;
    EXPECT_GT(record_types[DB_HARM_200], 0);
    EXPECT_GT(record_types[DB_HC_SUM], 0);  // the impulse's half cycles
    EXPECT_GT(record_types[DB_HF_WAVE], 0);
    EXPECT_GT(record_types[DB_LF_EVENT], 0);  // characterised while monitoring goes on

    uint8_t digest[32];
    sha256(stream.data(), stream.size(), digest);
    EXPECT_EQ(hex(digest, sizeof digest), expected_digest);
    // The run's own process tells its result on the error stream, which
    // the test shows when the run fails.
    std::fprintf(stderr, "digest of this run: %s, %s\n", hex(digest, sizeof digest).c_str(),
                 ::testing::Test::HasFailure() ? "with failed checks" : "every check passed");
}

// The processor program keeps much of its state across a reset, as the
// instrument's does, and the tests before this one leave theirs: the run
// goes in a fresh process of its own (the test binary started again for
// this test alone), whatever ran before it here.
TEST(ResultsDigest, DefaultInputsWithMonitoringOnGiveTheSameBits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            default_inputs_with_monitoring_on();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
