// The simulator on its default input files: start-up with the fake panel,
// then one simulated cycle per key poll, measured by the processor program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/key_wait.h"
#include "sim/board.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

std::string console;
// Appends without ever clearing, so a test empties console before it installs this sink.
void capture(const char* data, std::size_t n) { console.append(data, n); }

// The offset is counted in bytes and halved because the ring is addressed in 16-bit words, while
// the read length of 4 stays in bytes. Row 8, field 2 is 104 + 288 + 8 = 400 bytes, so word 200 of
// the block.
float block_row_field(uint16_t count, int row, int field) {
    const hc_ring_place_type place = hc_ring_place(count, 0);
    uint16_t words[2];
    dsp_read_words(words, place.word + (104 + 36 * row + 4 * field) / 2, place.space, 4);
    float f;
    std::memcpy(&f, words, 4);
    return f;
}

TEST(SimRun, DefaultInputsAdvanceOneCyclePerPollAndMeasureTheSupply) {
    namespace fs = std::filesystem;
    // Must be a writable array, since mkdtemp replaces the X's in place.
    char templ[] = "/tmp/sim-run-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path old = fs::current_path();
    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
        fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs" / name, fs::path(templ) / name);
    // The inputs are opened by bare name, so the working directory decides which copies are read.
    fs::current_path(templ);
    console.clear();
    set_console_sink(capture);
    {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        system_init();
        EXPECT_NE(console.find("\nSamples used:12288 "), std::string::npos);
        EXPECT_EQ(console.find(" ERROR "), std::string::npos);
        for (int i = 0; i < 240; ++i) {
            // Each poll moves the count by two. The cast keeps the difference right when the
            // 16-bit count wraps: from 65535 to 1 is still 2.
            const uint16_t before = dsp_hc_count();
            EXPECT_EQ(wait_key(), 0);
            ASSERT_EQ(static_cast<uint16_t>(dsp_hc_count() - before), 2) << "poll " << i;
        }
    }
    set_console_sink(nullptr);
    fs::current_path(old);
    fs::remove_all(templ);

    // The last posted block: 120 V on the phases, 208 V line to line, 10 A.
    const uint16_t last = static_cast<uint16_t>(dsp_hc_count() - 1);
    // Line-to-line rows expect 120 V times the square root of 3, about 207.8 V.
    const struct { int row; float value; float tolerance; } rows[] = {
        {0, 120.0f, 1.5f}, {1, 120.0f, 1.5f}, {2, 120.0f, 1.5f}, {3, 1.0f, 0.1f},
        {4, 10.0f, 0.15f}, {5, 10.0f, 0.15f}, {6, 10.0f, 0.15f}, {7, 4.0f, 0.1f},
        {8, 207.8f, 2.5f}, {9, 207.8f, 2.5f}, {10, 207.8f, 2.5f},
    };
    for (const auto& r : rows) EXPECT_NEAR(block_row_field(last, r.row, 2), r.value, r.tolerance) << r.row;
}

// Runs the real Tessary in folder without a panel and returns its console.
std::string run_tessary(const std::string& folder, int* status) {
    scoped_rendezvous_dir no_panel;
    // With exec the shell gives way to timeout, so the status pclose returns is the program's own
    // exit code, or 124 if it hung for five seconds.
    const std::string command = "cd '" + folder + "' && exec timeout 5 '" PQ_BIN_DIR "/Tessary'";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    // Leaves status untouched; the empty text then fails the caller's search.
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
    return out;
}

TEST(SimRun, MissingInputFilesEndTessaryWithTheirTexts) {
    namespace fs = std::filesystem;
    char templ[] = "/tmp/sim-missing-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    int status = 0;
    std::string out = run_tessary(templ, &status);
    EXPECT_NE(out.find("\nCan't open file zorudata.tst ERROR "), std::string::npos) << out;
    // WEXITSTATUS has meaning only after a normal exit, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // With these two present only zoruwave.tst is missing, so the second run gets past the first
    // message and stops at the next one.
    fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs/zorudata.tst", fs::path(templ) / "zorudata.tst");
    fs::copy_file(fs::path(PQ_SOURCE_DIR) / "assets/inputs/motor.txt", fs::path(templ) / "motor.txt");
    out = run_tessary(templ, &status);
    EXPECT_NE(out.find("\nCan't open file: zoruwave.tst.\n  ERROR "), std::string::npos) << out;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    fs::remove_all(templ);
}

}  // namespace
