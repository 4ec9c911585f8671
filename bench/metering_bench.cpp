// Speed of measurement: the firmware runs headless against the fake panel
// (every poll answered 0 at once) on the default input files for a fixed
// number of simulated cycles. Prints the simulated time per wall time of the
// whole engine (the key wait with the board, the processor program,
// harmonics, flicker, events and recording), its time a cycle, its ratio to
// a fixed yardstick, and the shares of its five largest stages.
//
// The yardstick is the board's synthesis as it first was (a sine evaluated
// per sample, a table value divided per sample), kept here unchanged so that
// the ratio compares like with like on a loaded machine. The stages are
// timed one by one in the same run, on the state the engine left:
//   synthesis                the board's cycle synthesis and input script
//   processor half cycles    the rest of the board's tick
//   FFT                      eight transforms a window
//   harmonic window          the rest of the processor's harmonic window
//   flicker window           decimation and flicker chain, three phases
//   host side                the rest of the key wait (service, intervals,
//                            harmonics, flicker, events, recording)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include <benchmark/benchmark.h>

#include "base/console.h"
#include "base/key_wait.h"
#include "bench_files.h"
#include "measure/dsp_program.h"
#include "measure/dsp_window.h"
#include "measure/fft.h"
#include "measure/flicker.h"
#include "sim/board.h"
#include "sim/inputs.h"
#include "spine/startup.h"
#include "support/fake_panel.h"

namespace {

using bench::discard;
using bench::make_run_folder;
using bench::seconds_since;
using bench::clock_type;

constexpr int chunks = 5;
constexpr int cycles = 1200;            // a chunk: 20 s of a 60 Hz system
constexpr double cycles_per_second = 60.0;
constexpr int cycles_per_window = 12;
constexpr int windows = cycles / cycles_per_window;

// The yardstick: the synthesis loops as first written, into a block of
// their own, on the inputs as they stood after start-up, so that its work
// is the same in every chunk wherever the script has got to.
int16_t yardstick_block[kSampleFrames * kSampleChannels];
std::remove_reference_t<decltype(input_settings)> yardstick_inputs;

int16_t yardstick_limit(double v) {
    if (!(v == v)) return 0;
    if (v > 32767) return 32767;
    if (v < -32767) return -32767;
    return static_cast<int16_t>(v);
}

void yardstick_sine(uint16_t ch, uint16_t n) {
    const input_setting_type& in = yardstick_inputs.input[ch];
    const float lf = setup_block.lf_channel_scale[ch];
    const double amplitude = lf == 0.0f ? 0.0 : in.rms * std::sqrt(2.0) / lf;
    const double phi = in.phase_degrees * 3.14159265358979323846 / 180.0;
    for (uint16_t k = 0; k < n; ++k) {
        const double x = std::round(amplitude * std::sin(2.0 * 3.14159265358979323846 * k / n + phi));
        yardstick_block[k * kSampleChannels + ch] = yardstick_limit(x);
    }
}

void yardstick_table(uint16_t ch) {
    const input_setting_type& in = yardstick_inputs.input[ch];
    const float lf = setup_block.lf_channel_scale[ch];
    const uint16_t length = 128;
    const uint16_t step = setup_block.metering_mode == 1 ? 8 : 1;
    const int16_t wave = in.wave >= 0 && in.wave < static_cast<int16_t>(kWaveTables) ? in.wave : 0;
    long divisor = 32767;
    if (in.rms != 0 && lf != 0.0f) {
        const double d = std::trunc(static_cast<double>(kInrushFullScale) * lf / in.rms);
        divisor = d < 1.0 ? 1 : static_cast<long>(std::min(d, 2147483647.0));
    }
    uint32_t i = (static_cast<uint16_t>(in.phase) % 256u) / 2;
    uint16_t frame = 0;
    for (uint16_t k = 0; k < length / step; ++k) {
        long v = wave_tables[wave][i] / divisor;
        v = v > 32767 ? 32767 : (v < -32767 ? -32767 : v);
        i = (i + step) % length;
        for (int r = 0; r < 2; ++r) yardstick_block[(frame++) * kSampleChannels + ch] = static_cast<int16_t>(v);
    }
}

void yardstick_cycle() {
    const uint16_t n = setup_block.metering_mode == 1 ? 32 : 256;
    for (uint16_t ch = 0; ch < kSampleChannels; ++ch) {
        if (yardstick_inputs.input[ch].wave == 9) yardstick_sine(ch, n);
        else yardstick_table(ch);
    }
}

struct timings {
    double value[chunks];
    int count = 0;
    void add(double v) { value[count++] = v; }
    double median() {
        std::sort(value, value + count);
        return value[count / 2];
    }
};

void report(double engine, double yardstick, double synthesis, double board, double fft, double harmonic,
            double flicker) {
    const double simulated = cycles / cycles_per_second;
    std::printf("median of %d chunks of %d cycles:\n", chunks, cycles);
    std::printf("whole engine (key wait)       %8.1f ms = %8.1f x real time (%7.2f us a cycle)\n", engine * 1e3,
                simulated / engine, engine * 1e6 / cycles);
    std::printf("yardstick (naive synthesis)   %8.1f ms                     (%7.2f us a cycle)\n", yardstick * 1e3,
                yardstick * 1e6 / cycles);
    std::printf("engine / yardstick            %8.2f\n", engine / yardstick);

    std::pair<double, const char*> stages[] = {
        {synthesis, "synthesis"},
        {board - synthesis, "processor half cycles"},
        {fft, "FFT"},
        {harmonic - fft, "harmonic window (no FFT)"},
        {flicker, "flicker window"},
        {engine - board - harmonic - flicker, "host side"},
    };
    std::sort(std::begin(stages), std::end(stages), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("largest stages (share of the whole engine):\n");
    for (int i = 0; i < 5; ++i)
        std::printf("  %-26s %5.1f %%  (%7.2f us a cycle)\n", stages[i].second, 100.0 * stages[i].first / engine,
                    stages[i].first * 1e6 / cycles);

}

}  // namespace

int main() {
    char folder[] = "/tmp/metering-bench-XXXXXX";
    if (!make_run_folder(folder)) return 1;
    if (chdir(folder) != 0) return 1;

    fake_panel panel;
    if (!panel.running()) {
        std::fprintf(stderr, "no fake panel\n");
        return 1;
    }
    set_console_sink(discard);
    system_init();
    for (int i = 0; i < 600; ++i) wait_key();   // past the start-up seconds
    std::memcpy(&yardstick_inputs, &input_settings, sizeof yardstick_inputs);

    // Each figure is the median of its chunks: the machine is shared, and a
    // chunk or two that another program slowed should not decide it. The
    // engine and the yardstick take turns, so that both see the same load.
    timings engine;
    timings yardstick;
    for (int c = 0; c < chunks; ++c) {
        clock_type::time_point t0 = clock_type::now();
        for (int i = 0; i < cycles; ++i) wait_key();
        engine.add(seconds_since(t0));
        t0 = clock_type::now();
        for (int i = 0; i < cycles; ++i) {
            yardstick_cycle();
            benchmark::DoNotOptimize(yardstick_block);
            benchmark::ClobberMemory();
        }
        yardstick.add(seconds_since(t0));
    }

    timings synthesis;
    timings board;
    timings fft;
    timings harmonic;
    timings flicker;
    // The transforms of a window's worth of cycles, on the window the
    // processor saw last, channel by channel.
    const uint16_t start = static_cast<uint16_t>(dsp_hc_count() - 2 * cycles_per_window);
    static int16_t samples[8][fft_window_elements];
    for (uint16_t k = 0; k < 8; ++k) fetch_window_samples(start, k, samples[k], 2 * cycles_per_window);
    for (int c = 0; c < chunks; ++c) {
        clock_type::time_point t0 = clock_type::now();
        for (int i = 0; i < cycles; ++i) {
            run_input_script_cycle();
            synthesise_cycle();
        }
        synthesis.add(seconds_since(t0));

        t0 = clock_type::now();
        for (int i = 0; i < cycles; ++i) sim_tick();
        board.add(seconds_since(t0));

        t0 = clock_type::now();
        for (int w = 0; w < windows; ++w)
            for (int k = 0; k < 8; ++k) {
                std::memcpy(fft_real, samples[k], sizeof fft_real);
                rc_fft_run(6);
            }
        fft.add(seconds_since(t0));

        t0 = clock_type::now();
        for (int w = 0; w < windows; ++w) dsp_harmonic_window();
        harmonic.add(seconds_since(t0));

        t0 = clock_type::now();
        for (int w = 0; w < windows; ++w) dsp_flicker_window();
        flicker.add(seconds_since(t0));
    }
    set_console_sink(nullptr);
    report(engine.median(), yardstick.median(), synthesis.median(), board.median(), fft.median(), harmonic.median(),
           flicker.median());

    for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"}) std::remove(name);
    if (chdir("/") == 0) rmdir(folder);
    return 0;
}
