// libFuzzer target for the input script compiler and interpreter, the wave
// file reader, the inrush readers and the cycle synthesis. The input is
// split at the first two 0xFF bytes into a script, a wave file and an
// inrush file named "a.txt"; each is written into a private working folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/records.h"
#include "measure/half_cycle_service.h"
#include "sim/board.h"
#include "sim/inputs.h"

// The few neighbours the readers reach, without the rest of the firmware.
run_state_block run_state = {};
setup_block_type setup_block = {};
void count_error(int) {}
void script_wait_hook() {}
// The processor program stays out: the board only asks it these.
uint16_t pending_capture = 0;
static uint16_t setup_copy[kDspSetupWords];
void dsp_init() {}
void dsp_half_cycle() {}
int16_t next_fast_capture_slot() { return 0; }
uint16_t dsp_hc_count() { return 0; }
const uint16_t* dsp_setup_copy() { return setup_copy; }
uint16_t dsp_samples_per_half_cycle() { return 128; }
// Nor the half-cycle service and the clock: every cycle is due at once.
simulated_clock_type simulated_clock = {};
block_timing_type block_timing(float, uint16_t) { return {}; }
bool pace_cycle(int64_t, bool) { return true; }

namespace {

void write_file(const char* name, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(name, "wb");
    if (!f) abort();
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

void quiet(const char*, std::size_t) {}

char work_dir[] = "/tmp/sim_inputs_fuzz_XXXXXX";

void remove_work_dir() {
    for (const char* name : {"a.txt", "s.tst", "w.tst"}) unlink(name);
    if (chdir("/") == 0) rmdir(work_dir);
}

}  // namespace

#include "base/console.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(work_dir) || chdir(work_dir) != 0) abort();
    atexit(remove_work_dir);
    set_console_sink(quiet);
    run_state.samples_per_cycle = 256;
    run_state.samples_per_half_cycle = 128;
    setup_block.nominal_frequency = 60.0f;
    for (int ch = 0; ch < 8; ++ch) {
        setup_block.lf_channel_scale[ch] = ch & 1 ? 0.0083333f : 0.0342857f;
        setup_block.hf_channel_scale[ch] = ch & 1 ? 0.000116959f : 0.0285714f;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* parts[3] = {data, data + size, data + size};
    size_t lengths[3] = {size, 0, 0};
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    if (cut) {
        lengths[0] = static_cast<size_t>(cut - data);
        parts[1] = cut + 1;
        lengths[1] = static_cast<size_t>(data + size - parts[1]);
        const uint8_t* cut2 = static_cast<const uint8_t*>(std::memchr(parts[1], 0xFF, lengths[1]));
        if (cut2) {
            lengths[1] = static_cast<size_t>(cut2 - parts[1]);
            parts[2] = cut2 + 1;
            lengths[2] = static_cast<size_t>(data + size - parts[2]);
        }
    }
    write_file("a.txt", parts[2], lengths[2]);
    write_file("s.tst", parts[0], lengths[0]);
    write_file("w.tst", parts[1], lengths[1]);
    clear_sim_inputs();
    setup_block.metering_mode = size & 1;
    read_script_file("s.tst");
    read_wave_file("w.tst");
    for (int i = 0; i < 64; ++i) {
        run_input_script_cycle();
        synthesise_cycle();
    }
    return 0;
}
