/*
 * Checks how script, wave and inrush files become ops, wave tables and recordings, and how the
 * interpreter then plays them into the input settings. A test writes its files, compiles the
 * script into the global op list, and steps it with run_input_script_cycle, which handles one
 * simulated cycle per call. Ops, tables, slots and settings are globals, so tests that need a
 * fresh start between scripts call clear_sim_inputs. Messages are checked through the console
 * sink, which appends to one string. Cases that may end the program or hang run in a child
 * process, whose output and exit code are examined instead.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/inputs.h"

#include "base/console.h"

namespace {

// Grows until a test clears it, so a test that looks for a message per row, or compares the whole
// text, has to clear it before each call.
std::string captured;
void capture(const char* data, std::size_t n) { captured.append(data, n); }

// Runs each test in its own empty working directory with traces captured.
class SimInputs : public ::testing::Test {
protected:
    // The old directory is saved before the change because TearDown returns to it. mkdtemp writes
    // the final name into its argument, which is why the template is a local array and not a
    // string literal.
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/sim_inputs_XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::filesystem::current_path(dir_);
        clear_sim_inputs();
        captured.clear();
        set_console_sink(capture);
    }
    // The process leaves the temporary directory before deleting it, so the next test does not
    // start from a working directory that no longer exists.
    void TearDown() override {
        set_console_sink(nullptr);
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    // Binary mode keeps "\r\n" exactly as given. The stream is a temporary, so the file is flushed
    // and closed when the statement ends and a reader called next sees all of it.
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // carries on with whatever ops there are.
    static void compile(const std::string& script) {
        write("script.tst", script);
        ASSERT_EQ(read_script_file("script.tst"), 0);
    }
    // Gives the ops as plain pairs so that one EXPECT_EQ compares number, order and arguments
    // together. Entries at or past script_op_count are not looked at.
    static std::vector<std::pair<int, int>> ops() {
        std::vector<std::pair<int, int>> v;
        for (uint16_t i = 0; i < script_op_count; ++i) {
            const int opcode = script_ops[i].script_opcode;
            const int argument = script_ops[i].argument;
            v.emplace_back(opcode, argument);
        }
        return v;
    }
    std::filesystem::path old_dir_;
    std::string dir_;
};

using Ops = std::vector<std::pair<int, int>>;

// A token matches when it begins with a keyword: "rmsx" is rms, but "rm" is nothing and gives 0.
// Order matters where one keyword begins another: "ENDREPEAT" must reach endrep (7) before end
// (15), while "ending" falls through to end.
TEST_F(SimInputs, KeywordsMatchAsCaseInsensitivePrefixesInTableOrder) {
    struct Case { const char* token; int code; };
    const Case cases[] = {
        {"rms", 2}, {"RMS", 2}, {"rmsx", 2}, {"Imp", 3}, {"cycles", 4}, {"input", 5},
        {"repeat", 6}, {"endrep", 7}, {"ENDREPEAT", 7}, {"end", 15}, {"ending", 15},
        {"iphase", 8}, {"wave", 9}, {"phase", 10}, {"freqx100", 11}, {"digital", 12},
        {"wait", 13}, {"key", 14}, {"inrush", 16}, {";", 17}, {";comment", 17},
        {"x;", 0}, {"rm", 0}, {"", 0}, {"hello", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(match_keyword(c.token), c.code) << c.token;
}

// Shows the defaults and the line rules. A missing number gives cycle 1, wait 0, rms 0 and repeat
// -1. An endrep carries the index of its repeat, so after one rms op it is 1. An unknown word or a
// semicolon drops the rest of the line, and so does what follows the count of cycle. For keys, F1
// is stored as the character '1'.
TEST_F(SimInputs, CompilesTheSpecifiedLines) {
    struct Case { const char* script; Ops expected; };
    const Case cases[] = {
        {"RMS 120\n", {{op_rms, 120}}},
        {"rmsx 120\n", {{op_rms, 120}}},
        {"input 0 2\n", {{op_input, 5}}},
        {"rms 120 input 0 1 2\n", {{op_rms, 120}, {op_input, 7}}},
        {"rms 120 phase 90 input 1\n", {{op_rms, 120}, {op_phase, 90}, {op_input, 2}}},
        {"cycle\n", {{op_cycle, 1}}},
        {"cycle 30 rms 5\n", {{op_cycle, 30}}},
        {"repeat\nendrep\n", {{op_repeat, -1}, {op_endrep, 0}}},
        {"rms 1\nrepeat 3\nendrep\n", {{op_rms, 1}, {op_repeat, 3}, {op_endrep, 1}}},
        {"wait\nwait 4\n", {{op_wait, 0}, {op_wait, 4}}},
        {"key F1 a\n", {{op_key, '1'}, {op_key, 'a'}}},
        {"key\n", {}},
        {"end\n", {{op_end, 0}}},
        {"; rms 5\n", {}},
        {"hello rms 5\n", {}},
        {"rms\n", {{op_rms, 0}}},
        {"rms 40000\n", {{op_rms, 32767}}},
        {"rms,120,input,3\n", {{op_rms, 120}, {op_input, 8}}},
    };
    for (const Case& c : cases) {
        clear_sim_inputs();
        compile(c.script);
        EXPECT_EQ(ops(), c.expected) << c.script;
    }
}

// Bits are combined with OR, so "0 0" stays 1. "1a" reads as 1, and with 3 that makes 2 + 8 = 10.
// Numbers outside 0 to 7 add nothing, yet the op is still emitted, with mask 0 if no valid number
// was given.
TEST_F(SimInputs, InputMaskOrsBitsZeroToSevenOnly) {
    struct Case { const char* script; int mask; };
    const Case cases[] = {
        {"input 0 0\n", 1}, {"input 7\n", 128}, {"input 8 9 x\n", 0},
        {"input 1a 3\n", 10}, {"input 0 -1 2\n", 5},
    };
    for (const Case& c : cases) {
        clear_sim_inputs();
        compile(c.script);
        EXPECT_EQ(ops(), (Ops{{op_input, c.mask}})) << c.script;
    }
}

TEST_F(SimInputs, CrlfLineEndsAreSeparators) {
    compile("rms 120\r\ninput 0 1\r\ncycle 2\r\nend\r\n");
    EXPECT_EQ(ops(), (Ops{{op_rms, 120}, {op_input, 3}, {op_cycle, 2}, {op_end, 0}}));
}

TEST_F(SimInputs, LongLinesContinueAsTheNextLine) {
    // 131 characters per piece: the keyword after the break starts a new line.
    std::string line = "rms 5" + std::string(126, ' ') + "rms 7 ; x\n";
    compile(line);
    EXPECT_EQ(ops(), (Ops{{op_rms, 5}, {op_rms, 7}}));
    clear_sim_inputs();
    // 5000 characters without a separator fill many pieces, each an unknown word that yields no
    // op; the end on the following line must still be found.
    compile(std::string(5000, 'a') + "\nend\n");
    EXPECT_EQ(ops(), (Ops{{op_end, 0}}));
}

// Line i carries the argument i, so argument 201 at index 201 proves that the first ops are kept
// in place and the surplus is dropped, not written over them.
TEST_F(SimInputs, NoMoreThan202OpsAreKept) {
    std::string script;
    for (int i = 0; i < 300; ++i) script += "rms " + std::to_string(i) + "\n";
    compile(script);
    EXPECT_EQ(script_op_count, kMaxScriptOps);
    EXPECT_EQ(int{script_ops[201].argument}, 201);
    EXPECT_NE(captured.find(" Too Many Script Ops "), std::string::npos);
}

// The whole captured text is compared, so it is cleared between calls. The script and wave readers
// word their messages differently, and an empty name takes the same failure path as a missing
// file.
TEST_F(SimInputs, MissingFilesGiveTheirMessages) {
    EXPECT_EQ(read_script_file("zorudata.tst"), 0xFFFF);
    EXPECT_EQ(captured, "\nCan't open file zorudata.tst");
    captured.clear();
    EXPECT_EQ(read_script_file(""), 0xFFFF);
    EXPECT_EQ(captured, "\nCan't open file ");
    captured.clear();
    EXPECT_EQ(read_wave_file("zoruwave.tst"), 0xFFFF);
    EXPECT_EQ(captured, "\nCan't open file: zoruwave.tst.\n ");
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test program.
// The script written between the two checks stays on disk, which leaves the missing wave file as
// the reason for the second exit.
TEST_F(SimInputs, MissingScriptEndsTheProgramWithCodeOne) {
    EXPECT_EXIT(load_input_files(), ::testing::ExitedWithCode(1), "");
    write("zorudata.tst", "end\n");
    EXPECT_EXIT(load_input_files(), ::testing::ExitedWithCode(1), "");
}

// Only the upper-case name exists, so on a case-sensitive file system a plain open of the
// lower-case name would fail.
TEST_F(SimInputs, FileNamesMatchCaseInsensitively) {
    write("ZORUDATA.TST", "end\n");
    EXPECT_EQ(read_script_file("zorudata.tst"), 0);
    EXPECT_EQ(ops(), (Ops{{op_end, 0}}));
}

// A table number that is too large is reported and replaced by table 0, which is why the 9 after
// "wave 12" lands in wave_tables[0][0].
TEST_F(SimInputs, WaveFileFillsTablesInOrder) {
    compile("rms 1\nend\n");
    write("w.tst", "; comment\nwave 2\n5\n-7\r\n\nwave 12\n9\n");
    EXPECT_EQ(read_wave_file("w.tst"), 0);
    EXPECT_EQ(wave_tables[2][0], 5);
    EXPECT_EQ(wave_tables[2][1], -7);
    EXPECT_EQ(wave_tables[2][2], 0);
    EXPECT_EQ(wave_tables[0][0], 9);
    EXPECT_NE(captured.find("\nWave index too large."), std::string::npos);
    // The compiled ops stay.
    EXPECT_EQ(script_op_count, 2);
}

// A table holds 256 values and filling runs on into the next one: of 300 values from table 0,
// number 256 becomes the first of table 1. From table 9 there is no next table, so of 600 values
// the last 344 must be discarded.
TEST_F(SimInputs, WaveValuesBeyondTheLastTableAreDropped) {
    std::string text = "wave 9\n";
    for (int i = 0; i < 600; ++i) text += std::to_string(i) + "\n";
    write("w.tst", text);
    EXPECT_EQ(read_wave_file("w.tst"), 0);
    EXPECT_EQ(wave_tables[9][255], 255);
    text = "wave 0\n";
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + "\n";
    write("w.tst", text);
    EXPECT_EQ(read_wave_file("w.tst"), 0);
    EXPECT_EQ(wave_tables[1][0], 256);  // values go on into the next table
}

// "cycle 3" counts the call that reaches it: calls one to three show rms 10 and the fourth shows
// 20. After that the program counter rests on the end op however often the interpreter is called.
TEST_F(SimInputs, InterpreterHoldsRepeatsAndEnds) {
    compile("rms 10\ninput 0\ncycle 3\nrms 20\ninput 0\nend\n");
    run_input_script_cycle();
    EXPECT_EQ(input_settings.input[0].rms, 10);
    for (int i = 0; i < 2; ++i) {
        run_input_script_cycle();
        EXPECT_EQ(input_settings.input[0].rms, 10);
    }
    run_input_script_cycle();
    EXPECT_EQ(input_settings.input[0].rms, 20);
    const uint16_t pc = script_state.program_counter;
    for (int i = 0; i < 100; ++i) run_input_script_cycle();
    EXPECT_EQ(script_state.program_counter, pc);
    EXPECT_EQ(script_ops[pc].script_opcode, op_end);
}

// Counts how many times the body of "repeat n" runs before the script ends.
int body_runs(const std::string& repeat_line) {
    clear_sim_inputs();
    // Two markers are read back: imp on input 7 shows a pass through the body, and rms on input 0
    // stays 0 until the ops after endrep have run.
    std::ofstream("r.tst") << "rms 0\ninput 0\n" << repeat_line
                           << "\nimp 1\ninput 7\ncycle\nendrep\nrms 1\ninput 0\nend\n";
    read_script_file("r.tst");
    int runs = 0;
    // The limit of 50 calls is what ends the loop for a repeat without a count, since its end
    // marker never appears.
    for (int i = 0; i < 50 && input_settings.input[0].rms == 0; ++i) {
        // Cleared before each cycle, so a 1 found afterwards was set by this very cycle and is not
        // left from an earlier pass.
        input_settings.input[7].imp = 0;
        run_input_script_cycle();
        if (input_settings.input[7].imp == 1) ++runs;
    }
    return input_settings.input[0].rms == 1 ? runs : -1;
}

// A count of 0 does not skip the body; it runs once, just as with a count of 1.
TEST_F(SimInputs, RepeatRunsItsBodyTheCountedTimes) {
    EXPECT_EQ(body_runs("repeat 3"), 3);
    EXPECT_EQ(body_runs("repeat 1"), 1);
    EXPECT_EQ(body_runs("repeat 0"), 1);
    EXPECT_EQ(body_runs("repeat"), -1);  // forever: never reaches the end
}

// One endrep closes one repeat, so the nested row with two repeats and a single endrep is
// reported. A stray endrep with no repeat is not reported by this message. The text is cleared for
// each row, or an earlier report would satisfy a later one.
TEST_F(SimInputs, ARepeatThatNoEndrepClosesIsReported) {
    const struct {
        const char* script;
        bool reported;
    } cases[] = {
        {"repeat 3\nrms 100\ncycle 2\nendrep\nend\n", false},
        {"repeat\nrms 100\ncycle 2\nend\n", true},
        {"repeat 2\ncycle 1\nrepeat 3\ncycle 1\nendrep\nend\n", true},
        {"repeat 2\ncycle 1\nendrep\nrepeat 3\ncycle 1\n", true},
        {"rms 100\nendrep\nend\n", false},
    };
    for (const auto& c : cases) {
        captured.clear();
        compile(c.script);
        EXPECT_EQ(captured.find(" repeat without endrep ") != std::string::npos, c.reported) << c.script;
    }
}

// Values are limited to the 16-bit range instead of wrapping: 49655 would otherwise turn into
// 49655 - 65536 = -15881 cycles. The limit itself, 32767, is valid and must not be reported.
TEST_F(SimInputs, NumbersBeyondSixteenBitsAreCutAndReported) {
    compile("cycle 49655\nrms -40000\ncycle 32767\n");
    EXPECT_EQ(ops(), (Ops{{op_cycle, 32767}, {op_rms, -32768}, {op_cycle, 32767}}));
    EXPECT_NE(captured.find(" 49655 out of range "), std::string::npos) << captured;
    EXPECT_NE(captured.find(" -40000 out of range "), std::string::npos) << captured;
    EXPECT_EQ(captured.find(" 32767 out of range "), std::string::npos) << captured;
}

// The loop body holds no cycle op, so the interpreter has to leave the loop by itself; if it did
// not, this test would hang instead of failing. Without an end op the program counter may reach
// script_op_count but not pass it.
TEST_F(SimInputs, ScriptsThatNeverConsumeACycleStillReturn) {
    compile("repeat\nrms 1\ninput 0\nendrep\n");
    for (int i = 0; i < 10; ++i) run_input_script_cycle();
    EXPECT_EQ(input_settings.input[0].rms, 1);
    clear_sim_inputs();
    compile("rms 3\ninput 2\n");  // no end: runs out and holds
    for (int i = 0; i < 10; ++i) run_input_script_cycle();
    EXPECT_EQ(input_settings.input[2].rms, 3);
    EXPECT_LE(script_state.program_counter, script_op_count);
}

// Each input op applies just the attribute directly before it: on the first line phase is applied
// and rms stays 0, on the last iphase is applied and imp stays 0. Scripts that want both need two
// input ops.
TEST_F(SimInputs, InputAppliesOnlyTheLastPendingAttribute) {
    compile("rms 120 phase 90 input 1\nwave 3 input 1\nimp 50 iphase 90 input 1\nend\n");
    run_input_script_cycle();
    const input_setting_type& in = input_settings.input[1];
    EXPECT_EQ(in.rms, 0);
    EXPECT_EQ(in.phase_degrees, 90);
    EXPECT_EQ(in.phase, 64);
    EXPECT_EQ(in.wave, 3);
    EXPECT_EQ(in.imp, 0);
    EXPECT_EQ(in.iphase, 64);
}

// Degrees are scaled by 256 / 360 and negative results wrap, so -90 gives -64, held as 192. The
// two fields differ in rounding: 1 degree is 0.71, which phase rounds to 1 and iphase cuts to 0.
// At -2 degrees, -1.42 becomes -1 both ways, held as 255.
TEST_F(SimInputs, PhasesAreHeldIn256thsOfACycle) {
    struct Case { int degrees; int phase; int iphase; };
    const Case cases[] = {{90, 64, 64}, {-90, 192, 192}, {1, 1, 0}, {-1, 255, 0}, {-2, 255, 255}, {359, 255, 255}, {0, 0, 0}};
    for (const Case& c : cases) {
        clear_sim_inputs();
        compile("phase " + std::to_string(c.degrees) + " input 0\niphase " + std::to_string(c.degrees) +
                " input 0\nend\n");
        run_input_script_cycle();
        EXPECT_EQ(input_settings.input[0].phase, c.phase) << c.degrees;
        EXPECT_EQ(input_settings.input[0].iphase, c.iphase) << c.degrees;
    }
}

TEST_F(SimInputs, WaitPrintsItsTrace) {
    compile("wait 7\nend\n");
    run_input_script_cycle();
    EXPECT_NE(captured.find("\n\t===> WAIT #7 <==="), std::string::npos);
}

// One sine cycle takes 128 lines, and the second column mirrors the first so that two inputs can
// be fed. The leading comment line makes each recording test the skipping of comments too.
std::string inrush_text(int lines, double amplitude) {
    std::string t = "; recorded motor start\n";
    for (int i = 0; i < lines; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * i / 128.0);
        t += std::to_string(v) + " " + std::to_string(-v) + "\n";
    }
    return t;
}

// The mask for inputs 0 and 4 is 1 + 16 = 17. The file has 512 lines at 128 samples a cycle; a
// midpoint after each brings this to the store's 256 a cycle, hence 1024 samples and a last index
// of 1023.
TEST_F(SimInputs, InrushLineReadsTheFileForTheInputsOfItsLine) {
    write("motor.txt", inrush_text(128 * 4, 10.0));
    compile("inrush MOTOR.TXT sampcyc 128 input 0 4\nend\n");
    EXPECT_EQ(ops(), (Ops{{op_inrush, 0}, {op_input, 17}, {op_end, 0}}));
    EXPECT_STREQ(inrush_names[0], "motor.txt");
    EXPECT_NE(captured.find(" new_inrush_file_found "), std::string::npos);
    EXPECT_NE(captured.find("\nRead: motor.txt "), std::string::npos);
    EXPECT_NE(captured.find("\nSamples used:1024 "), std::string::npos);
    EXPECT_EQ(inrush_slots[0].first_index, 0);
    EXPECT_EQ(inrush_slots[0].last_index, 1023);
    ASSERT_TRUE(inrush_slot_loaded(0));
    // The first cycle's RMS, midpoints included, is the full scale.
    for (int ch : {0, 4}) {
        double sum = 0;
        for (int i = 0; i < 256; ++i) sum += double(inrush_store[ch][i]) * inrush_store[ch][i];
        EXPECT_NEAR(std::sqrt(sum / 256), 378880.0, 2.0) << ch;
    }
    // Input 1 is not named on the inrush line, so its part of the store must stay untouched.
    EXPECT_EQ(inrush_store[1][5], 0);
}

// The second line compiles to its own pair of ops, but its inrush op points at slot 0 again, so a
// repeated name uses up no further slot.
TEST_F(SimInputs, DuplicateInrushNameReadsNothing) {
    write("m.txt", inrush_text(256, 1.0));
    compile("inrush m.txt sampcyc 128 input 0\ninrush m.txt sampcyc 128 input 1\nend\n");
    EXPECT_EQ(ops(), (Ops{{op_inrush, 0}, {op_input, 1}, {op_inrush, 0}, {op_input, 2}, {op_end, 0}}));
    EXPECT_NE(captured.find(" duplicate inr file "), std::string::npos);
    EXPECT_EQ(inrush_slot_count, 1);
}

// A file that fails still takes a slot number, which puts ok.txt in slot 3, but it takes no room
// in the sample store, so ok.txt starts at index 0. Paths leading out of the working directory get
// the same message as a missing file.
TEST_F(SimInputs, FailedOrUnsafeInrushFilesLeaveTheirSlotEmpty) {
    write("ok.txt", inrush_text(256, 1.0));
    compile("inrush missing.txt sampcyc 128 input 0\n"
            "inrush ../x.txt sampcyc 128 input 0\n"
            "inrush /etc/passwd sampcyc 128 input 0\n"
            "inrush ok.txt sampcyc 128 input 5\n"
            "inrush missing.txt sampcyc 128 input 0\nend\n");
    EXPECT_NE(captured.find("\nread_first: Can't open file: missing.txt.\n "), std::string::npos);
    EXPECT_NE(captured.find("\nread_first: Can't open file: ../x.txt.\n "), std::string::npos);
    EXPECT_NE(captured.find("\nread_first: Can't open file: /etc/passwd.\n "), std::string::npos);
    EXPECT_FALSE(inrush_slot_loaded(0));
    EXPECT_FALSE(inrush_slot_loaded(1));
    EXPECT_FALSE(inrush_slot_loaded(2));
    ASSERT_TRUE(inrush_slot_loaded(3));
    EXPECT_EQ(inrush_slots[3].first_index, 0);
    // The empty slot starts no playback.
    for (int i = 0; i < 3; ++i) run_input_script_cycle();
    EXPECT_EQ(script_state.inrush_playing, 0);
    EXPECT_EQ(input_settings.input[0].inrush_on, 0);
}

// 424 lines become 848 samples, so the last index is 847. Whole cycles start at 0, 256 and 512;
// one at 768 would need samples up to 1023, so the position stays at 512 while the script moves
// on.
TEST_F(SimInputs, InrushPlaybackPlaysWholeCyclesInsideItsSlot) {
    write("a.txt", inrush_text(128 * 3 + 40, 5.0));  // 3 cycles and a bit
    compile("inrush a.txt sampcyc 128 input 1\nrms 7 input 0\nend\n");
    ASSERT_TRUE(inrush_slot_loaded(0));
    const uint16_t last = inrush_slots[0].last_index;
    EXPECT_EQ(last, 128 * 6 + 80 - 1);
    std::vector<int> positions;
    for (int i = 0; i < 6; ++i) {
        run_input_script_cycle();
        positions.push_back(input_settings.inrush_position);
        EXPECT_LE(input_settings.inrush_position + 256, last + 1);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 256, 512, 512, 512, 512}));
    EXPECT_EQ(input_settings.input[0].rms, 7);  // the script went on
    EXPECT_EQ(input_settings.input[1].inrush_on, 1);
}

// A recording that is too long is cut where the store ends and is still used, so the slot's last
// index is the last one of the store.
TEST_F(SimInputs, TooManyInrushSamplesEndTheFile) {
    std::string text;
    for (int i = 0; i < 26000; ++i) text += "1\n";
    write("big.txt", text);
    compile("inrush big.txt sampcyc 256 input 0\nend\n");
    EXPECT_NE(captured.find(" Too Many Inrush Samples "), std::string::npos);
    EXPECT_EQ(inrush_slots[0].last_index, kInrushSamples - 1);
}

// The input on the next line does not count for the inrush. The line is dropped before the file is
// opened, so no "Read:" trace appears and no slot is taken.
TEST_F(SimInputs, InrushWithoutInputOnItsLineIsDropped) {
    write("m.txt", inrush_text(256, 1.0));
    compile("inrush m.txt sampcyc 128\ninput 0\nend\n");
    EXPECT_EQ(inrush_slot_count, 0);
    EXPECT_FALSE(inrush_slot_loaded(0));
    EXPECT_EQ(captured.find("Read:"), std::string::npos);
}

// These rows check no particular ops, just that compiling succeeds, that every interpreter call
// returns and that the counters stay within their arrays.
TEST_F(SimInputs, MalformedInputsAreHandledWithinBounds) {
    const char* scripts[] = {
        "inrush\n",
        "inrush " "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" " sampcyc\n",
        "inrush x sampcyc 99999 input 0\n",
        "wave -5 input 0\nwave 40 input 1\nphase 32767 input 2\niphase -32768 input 3\ncycle 1\n",
        "repeat 3\nendrep 99\nendrep\nendrep\n",
        "key F\nkey ,,,\n",
        "\x01\x02\xff rms\n",
        "cycle -5\n",
    };
    for (const char* s : scripts) {
        clear_sim_inputs();
        compile(s);
        // Running the ops matters as much as compiling them: wave 40, for example, has to pass
        // through the interpreter as well.
        for (int i = 0; i < 20; ++i) run_input_script_cycle();
        EXPECT_LE(script_op_count, kMaxScriptOps);
        EXPECT_LE(inrush_slot_count, kInrushSlots);
    }
    // 1e999 overflows a double, and nan and -inf are no usable samples either. The scale must stay
    // finite, because it would otherwise spoil the samples it is applied to.
    write("bad.txt", "1e999 nan\nabc\n;\n\n-inf 3\n");
    compile("inrush bad.txt sampcyc 128 input 0 1\nend\n");
    EXPECT_TRUE(std::isfinite(inrush_scale[0]));
}

// Input files that are not regular files, or that lead out of the working
// directory. Each case runs in a child process (it may end the program) whose
// console is a pipe; a case must end with its message, and for the script and
// wave files with the program's exit, within a second.
struct input_file_case {
    const char* name;
    std::function<void()> make;  // builds the files in the working directory
    bool inrush;                 // the case is about an inrush file: the script goes on
    // Must occur somewhere in the child's output. For script and wave files it ends in " ERROR ",
    // which load_input_files adds to the reader's own message.
    const char* message;
};

struct child_result {
    std::string output;
    int exit_code = -1;  // -1: still running at the limit, killed
    // Set only when the child ended by itself within the limit.
    double seconds = 0;
};

// A write to a pipe may take fewer bytes than asked for, so the rest is sent in further rounds.
// Writing directly, without a stdio buffer, gets each message out even if the program exits right
// after it.
void write_console_to_stdout(const char* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t r = ::write(1, data + done, n - done);
        if (r <= 0) return;
        done += static_cast<std::size_t>(r);
    }
}

// Forks, points the child's standard output at a pipe and runs the body there. The parent reads
// while the child runs, so a full pipe cannot block the child, and then collects its exit status.
child_result run_in_child(const std::function<void()>& body) {
    child_result result;
    int out[2];
    if (pipe(out) != 0) return result;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        // Both original pipe ends are closed once the write end has been duplicated as standard
        // output, so that output is the child's one hold on the pipe.
        close(out[0]);
        close(out[1]);
        set_console_sink(write_console_to_stdout);
        body();
        // Ends the child without the exit handlers and destructors inherited from the test
        // program, so it cannot go on to run or report tests.
        _exit(0);
    }
    // As long as the parent held a write end itself, read would not signal the end of the output
    // after the child had gone.
    close(out[1]);
    // Wait well past the bound so that a slow case reports its time.
    const auto limit = t0 + std::chrono::seconds(10);
    for (;;) {
        // Worked out anew for every read, so a child that keeps printing cannot stretch the total
        // beyond the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // The end of its output comes just before the child's end.
    int status = 0;
    pid_t ended = 0;
    // The pipe can close a moment before the process has ended, so the child gets the rest of the
    // time limit to finish before it counts as hung.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended != pid) {
        kill(pid, SIGKILL);
        // Waiting again after the kill removes the zombie process. The output read so far is still
        // returned, with exit_code left at -1.
        waitpid(pid, &status, 0);
        return result;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A child ended by a signal gets 128 plus the signal number, for example 139 for signal 11,
    // which cannot be mistaken for the expected 0 or 1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The FIFO gets no writer, so an ordinary blocking open for reading would wait forever; the time
// limit in run_in_child catches that.
void make_fifo(const char* name) { ASSERT_EQ(mkfifo(name, 0600), 0); }
void make_link(const char* target, const char* name) { ASSERT_EQ(symlink(target, name), 0); }
void copy_default(const char* name) {
    std::filesystem::copy_file(std::filesystem::path(PQ_SOURCE_DIR) / "assets/inputs" / name, name);
}

TEST_F(SimInputs, InputFilesThatAreNotRegularFilesAreRefusedAtOnce) {
    // A file outside the working directory that an inrush symlink points at.
    const std::string outside = dir_ + "_outside.txt";
    // This is a valid recording, so if the link to it were followed the slot would load and the
    // child would print " loaded".
    std::ofstream(outside) << inrush_text(512, 10.0);
    // Returns a function that writes the files when called, hence the second pair of parentheses
    // where it is used. The default wave file is added because load_input_files exits without one.
    const auto script_with = [](const char* inrush) {
        return [inrush] {
            std::ofstream("zorudata.tst") << "inrush " << inrush << " sampcyc 128 input 0\nrms 1\ninput 0\nend\n";
            copy_default("zoruwave.tst");
        };
    };
    const input_file_case cases[] = {
        {"script is a FIFO", [] { make_fifo("zorudata.tst"); }, false, "\nCan't open file zorudata.tst ERROR "},
        {"script is a directory", [] { std::filesystem::create_directory("zorudata.tst"); }, false,
         "\nCan't open file zorudata.tst ERROR "},
        {"script links to /dev/zero", [] { make_link("/dev/zero", "zorudata.tst"); }, false,
         "\nCan't open file zorudata.tst ERROR "},
        {"script links to /dev/urandom", [] { make_link("/dev/urandom", "ZORUDATA.TST"); }, false,
         "\nCan't open file zorudata.tst ERROR "},
        {"wave file is a FIFO", [] { copy_default("zorudata.tst"); copy_default("motor.txt"); make_fifo("zoruwave.tst"); },
         false, "\nCan't open file: zoruwave.tst.\n  ERROR "},
        {"wave file links to /dev/urandom",
         [] { copy_default("zorudata.tst"); copy_default("motor.txt"); make_link("/dev/urandom", "zoruwave.tst"); },
         false, "\nCan't open file: zoruwave.tst.\n  ERROR "},
        {"wave file links to /dev/zero through a second link",
         [] {
             // The default script and its recording must load first, so that the wave file is what
             // fails.
             copy_default("zorudata.tst");
             copy_default("motor.txt");
             make_link("/dev/zero", "zero");
             make_link("zero", "zoruwave.tst");
         },
         false, "\nCan't open file: zoruwave.tst.\n  ERROR "},
        {"wave file is a directory",
         [] { copy_default("zorudata.tst"); copy_default("motor.txt"); std::filesystem::create_directory("zoruwave.tst"); },
         false, "\nCan't open file: zoruwave.tst.\n  ERROR "},
        {"inrush name links out of the folder",
         [&] { script_with("out.txt")(); make_link(outside.c_str(), "out.txt"); }, true,
         "\nread_first: Can't open file: out.txt.\n "},
        {"inrush name links out through a linked folder",
         [&] {
             script_with("sub/x.txt")();
             make_link(std::filesystem::path(outside).parent_path().c_str(), "sub");
         },
         true, "\nread_first: Can't open file: sub/x.txt.\n "},
        {"inrush name is a FIFO", [&] { script_with("pipe.txt")(); make_fifo("pipe.txt"); }, true,
         "\nread_first: Can't open file: pipe.txt.\n "},
        {"inrush name links to /dev/zero", [&] { script_with("zero.txt")(); make_link("/dev/zero", "zero.txt"); }, true,
         "\nread_first: Can't open file: zero.txt.\n "},
        {"inrush name is a directory",
         [&] { script_with("dir.txt")(); std::filesystem::create_directory("dir.txt"); }, true,
         "\nread_first: Can't open file: dir.txt.\n "},
    };
    for (const input_file_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the previous row would change the next one. remove_all deletes a symlink
        // itself and leaves its target alone.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
        c.make();
        const child_result r = run_in_child([&] {
            load_input_files();
            // Only an inrush case gets here: the script went on without the file.
            std::printf("%s", inrush_slot_loaded(0) ? " loaded" : " empty slot");
            // Needed because the child ends with _exit, which does not flush stdio buffers.
            std::fflush(stdout);
        });
        if (r.exit_code == -1) {
            ADD_FAILURE() << "still running after 10 s; output: " << r.output;
            continue;
        }
        EXPECT_LT(r.seconds, 1.0);
        std::printf("  %-52s exit code %d after %.3f s\n", c.name, r.exit_code, r.seconds);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.inrush) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_NE(r.output.find(" empty slot"), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 1);
        }
    }
    // It lies beside the temporary directory, not in it, so TearDown does not remove it.
    std::filesystem::remove(outside);
}

// What counts is where a link ends. alias.txt leads to rec/start.txt, whose "../motor.txt" is
// resolved from rec and so ends back in the working directory. The trace keeps the name used in
// the script.
TEST_F(SimInputs, AnInrushLinkThatStaysInTheFolderIsRead) {
    write("motor.txt", inrush_text(512, 10.0));
    std::filesystem::create_directory("rec");
    make_link("../motor.txt", "rec/start.txt");
    make_link("rec/start.txt", "alias.txt");
    compile("inrush alias.txt sampcyc 128 input 0\nend\n");
    EXPECT_NE(captured.find("\nRead: alias.txt "), std::string::npos) << captured;
    EXPECT_TRUE(inrush_slot_loaded(0));
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the run with the default files a suite name of its own.
class DefaultInputs : public SimInputs {};

TEST_F(DefaultInputs, CompileAndRunAWholeRound) {
    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
        std::filesystem::copy_file(std::filesystem::path(PQ_SOURCE_DIR) / "assets/inputs" / name, name);
    // Runs in the test process itself, so a file that failed to load would end the whole test
    // program here.
    load_input_files();
    EXPECT_EQ(captured.find("ERROR"), std::string::npos);
    EXPECT_EQ(captured.find("Too Many"), std::string::npos);
    EXPECT_GT(script_op_count, 50);
    EXPECT_LT(script_op_count, kMaxScriptOps);
    ASSERT_TRUE(inrush_slot_loaded(0));
    // The default recording fills 48 whole cycles of 256 samples, so playback leaves no partial
    // cycle over.
    EXPECT_EQ(inrush_slots[0].last_index, 48 * 256 - 1);

    run_input_script_cycle();
    // Points into the global settings, so each later read through it shows the state after the
    // latest cycle.
    const input_setting_type* in = input_settings.input;
    EXPECT_EQ(in[0].rms, 120);
    EXPECT_EQ(in[2].phase_degrees, -120);
    EXPECT_EQ(in[4].phase_degrees, 120);
    EXPECT_EQ(in[1].rms, 10);
    EXPECT_EQ(in[1].wave, 1);
    EXPECT_EQ(in[7].rms, 4);

    // One round: the sag, the swell, the interruption, the impulse and the
    // motor start each appear, then the steady state comes back.
    bool sag = false, swell = false, interruption = false, impulse = false, inrush = false;
    int cycles = 1;
    // The flags only ever go from false to true, so each event may come at any point of the round.
    // The limit of 20000 lies above the 18000 allowed below, so a round that does not finish fails
    // there instead of looping on.
    for (; cycles < 20000; ++cycles) {
        run_input_script_cycle();
        sag |= in[0].rms == 84;
        swell |= in[2].rms == 138;
        interruption |= in[0].rms == 0 && in[1].rms == 0;
        impulse |= in[4].imp == 600;
        inrush |= in[1].inrush_on && script_state.inrush_playing;
        // The round is over when the motor start has been seen and input 1 has since left its
        // recording.
        if (inrush && !in[1].inrush_on) break;
    }
    EXPECT_TRUE(sag && swell && interruption && impulse && inrush) << sag << swell << interruption << impulse << inrush;
    // Between 7200 and 18000 cycles, which is two to five minutes at 60 cycles a second.
    EXPECT_GT(cycles, 60 * 120);
    EXPECT_LT(cycles, 60 * 300);
    EXPECT_EQ(in[1].rms, 10);
    EXPECT_EQ(in[1].phase_degrees, -30);
    EXPECT_EQ(in[0].rms, 120);
}

}  // namespace
