#pragma once
// Drives the metering processor and the host side directly: samples are
// written into the converter block as the simulated board would, then the
// processor's two half cycles, its window step, the host's service and the
// background interval steps run as one key poll would run them.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "base/console.h"
#include "base/records.h"
#include "measure/calibration.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_program.h"
#include "measure/dsp_setup.h"
#include "measure/dsp_window.h"
#include "measure/freq_track.h"
#include "measure/half_cycle_service.h"
#include "measure/interval.h"
#include "measure/registers.h"
#include "sim/board.h"

namespace engine_test {

// A copy of a value, for fields of packed records in assertions (which
// would otherwise bind references to unaligned members).
template <class T>
T val(T v) {
    return v;
}

inline std::string& console_text() {
    static std::string text;
    return text;
}

inline void capture_console(const char* data, std::size_t n) { console_text().append(data, n); }

// A further line of an input: order (a multiple of the system frequency,
// not necessarily whole: the line runs on across cycles), RMS and phase in
// degrees.
struct harmonic_line {
    double order;
    double rms;
    double phase;
};

// One input as the script describes it: RMS in engineering units and phase
// in degrees of a sine of the system frequency, plus an optional harmonic
// and an optional list of further ones.
struct input_wave {
    double rms = 0.0;
    double phase = 0.0;
    int harmonic = 0;
    double harmonic_rms = 0.0;
    double harmonic_phase = 0.0;
    const harmonic_line* lines = nullptr;
    int line_count = 0;
};

struct engine {
    input_wave inputs[8];   // processor channel order VA IA VB IB VC IC VD ID
    int samples_per_cycle = 256;
    int window_flags = 0;   // services that flagged a window
    long cycles_synthesised = 0;

    // A working setup like the defaults: wye, currents on, 60 Hz, unit scales.
    static void default_setup(uint16_t circuit = 3, float nominal = 60.0f, uint16_t metering_mode = 0) {
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.circuit_type = circuit;
        setup_block.currents_enabled = 1;
        setup_block.nominal_frequency = nominal;
        setup_block.nominal_volts = 120.0f;
        setup_block.tracking_mode = 2;
        setup_block.tracking_min = 44.9f;
        setup_block.tracking_max = 65.1f;
        setup_block.metering_mode = metering_mode;
        setup_block.window_cycles = 12;
        setup_block.fast_board_word = 1;
        for (int k = 0; k < 8; ++k) {
            setup_block.scale_factors[k] = 1.0f;
            setup_block.channel_input[k] = static_cast<uint16_t>(k);
        }
        for (int p = 0; p < 4; ++p) setup_block.probe_scale[p] = 1.0f;
    }

    // Start-up of the engine: processor reset on an empty mailbox, the host
    // state, the calibration rows, and the setup block sent with a reset.
    void start(uint32_t first_second = 800000000u) {
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        console_text().clear();
        set_console_sink(capture_console);
        samples_per_cycle = setup_block.metering_mode == 1 ? 32 : 256;
        run_state.samples_per_cycle = static_cast<uint32_t>(samples_per_cycle);
        run_state.samples_per_half_cycle = static_cast<uint32_t>(setup_block.metering_mode == 1 ? 32 : 128);
        acq_service_off();
        isr_state_reset();
        init_interval_accumulators();
        clear_journal_registers();
        init_limit_records();
        std::memset(&metered_values, 0, sizeof metered_values);
        std::memset(&interval_result, 0, sizeof interval_result);
        confirmed_frequency = setup_block.nominal_frequency;
        simulated_clock.seconds = first_second;
        simulated_clock.microseconds = 0;
        pending_capture = 0;
        half_cycle_pending = 0;
        dsp_init();
        check_calibration_records();
        set_multipoint_cal(1);
        update_channel_scales();
    }

    ~engine() { set_console_sink(nullptr); }

    void synthesise() {
        const int n = samples_per_cycle;
        for (int ch = 0; ch < 8; ++ch) {
            const float lf = setup_block.lf_channel_scale[ch];
            const input_wave& w = inputs[ch];
            for (int k = 0; k < n; ++k) {
                double v = 0.0;
                if (lf != 0.0f) {
                    const double t = 2.0 * M_PI * k / n;
                    v = w.rms * std::sqrt(2.0) / lf * std::sin(t + w.phase * M_PI / 180.0);
                    if (w.harmonic)
                        v += w.harmonic_rms * std::sqrt(2.0) / lf *
                             std::sin(w.harmonic * t + w.harmonic_phase * M_PI / 180.0);
                    const double t_run = t + 2.0 * M_PI * static_cast<double>(cycles_synthesised);
                    for (int j = 0; j < w.line_count; ++j)
                        v += w.lines[j].rms * std::sqrt(2.0) / lf *
                             std::sin(w.lines[j].order * t_run + w.lines[j].phase * M_PI / 180.0);
                }
                double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
                if (r > 32767) r = 32767;
                if (r < -32767) r = -32767;
                sample_block[8 * k + ch] = static_cast<int16_t>(r);
            }
        }
        ++cycles_synthesised;
    }

    // One key poll's worth of simulation: one cycle and its service.
    // Answers 1 when a one-second interval was processed.
    int cycle() {
        synthesise();
        const uint16_t ready = 1;
        dsp_write_words(&ready, kDspDataReadyWord, 0, sizeof ready);
        dsp_half_cycle();
        // As the board: a 400 Hz cycle is one whole-cycle block.
        if (dsp_state.setup.words[setup_metering_mode] != 1) dsp_half_cycle();
        dsp_window_process();
        if (half_cycle_pending) {
            isr_tick();
            half_cycle_pending = 0;
            if (dsp_memory.space0[kDspWindowFlagWord] == 1) ++window_flags;
        }
        if (process_interval_end()) {
            update_journal_registers();
            return 1;
        }
        return 0;
    }

    // Runs until `intervals` one-second intervals were processed.
    void run_intervals(int intervals) {
        int done = 0;
        for (int guard = 0; guard < 1000000 && done < intervals; ++guard) done += cycle();
        publish_metered_values();
    }
};

inline double relative_error(double actual, double expected) {
    return std::fabs(actual - expected) / std::fabs(expected);
}

// Angle difference folded into -180..180 degrees.
inline double angle_difference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

}  // namespace engine_test
