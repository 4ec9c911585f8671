/*
 * Keeps one stimulus and turns it into converter counts in two ways: whole cycles written over
 * sample_block, or one fast-channel reading at a time. set_calibrator writes the shared state and
 * the other functions read it, so a new signal shows at their next call. Both paths divide volts
 * or amps by a fixed gain per count.
 */
#include "sim/calibrator.h"

#include <cmath>

#include "sim/board.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct calibrator_state {
    uint16_t kind = calibrator_off;
    float volts = 0.0f;
    float amps = 0.0f;
};
calibrator_state calibrator;

// Channels in processor order: even ones are voltages, odd ones currents.
float stimulus_of(uint16_t channel) { return (channel & 1) ? calibrator.amps : calibrator.volts; }

int16_t limited(double v) {
    // NaN fails both range tests below and std::lround has no defined result for it, so it is
    // caught first.
    if (!(v == v)) return 0;
    if (v > 32767.0) return 32767;
    if (v < -32767.0) return -32767;
    return static_cast<int16_t>(std::lround(v));
}

}  // namespace

void set_calibrator(uint16_t kind, float volts, float amps) {
    calibrator.kind = kind <= calibrator_dc ? kind : uint16_t(calibrator_off);
    calibrator.volts = std::isfinite(volts) ? volts : 0.0f;
    calibrator.amps = std::isfinite(amps) ? amps : 0.0f;
}

uint16_t calibrator_connected() { return calibrator.kind != calibrator_off; }

void calibrator_overwrite_cycle(uint16_t frames) {
    if (calibrator.kind == calibrator_off) return;
    if (frames > kSampleFrames) frames = kSampleFrames;
    for (uint16_t ch = 0; ch < kSampleChannels; ++ch) {
        const double counts = stimulus_of(ch) / ((ch & 1) ? board_lf_amps_per_count : board_lf_volts_per_count);
        for (uint16_t f = 0; f < frames; ++f) {
            // The stimulus is an RMS value, so the sine is scaled by the square root of two: 120 V
            // is 3500 counts and peaks near 4950.
            const double v = calibrator.kind == calibrator_dc ? counts
                                                               : counts * std::sqrt(2.0) * std::sin(2.0 * pi * f / frames);
            sample_block[f * kSampleChannels + ch] = limited(v);
        }
    }
}

float calibrator_fast_counts(uint16_t channel, uint32_t n, float frequency) {
    const double gain = (channel & 1) ? board_hf_amps_per_count : board_hf_volts_per_count;
    double v = stimulus_of(channel) / gain;
    if (calibrator.kind == calibrator_ac) v *= std::sqrt(2.0) * std::sin(2.0 * pi * frequency * n * 1e-6);
    return static_cast<float>(board_fast_offset_counts + v);
}
