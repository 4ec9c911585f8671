/*
 * Reduces one sampled cycle to a fundamental phasor per input and classifies three phases by which
 * are present, how balanced they are and the angles between them. Phasors are filled first, may
 * then be turned so that channel 0 is the reference, and go to check_wiring_rotation or
 * check_three_spread. Both work on angle differences, so they do not need that turn.
 * check_wiring_rotation tries its helper checks in a fixed order and the first nonzero code wins.
 */
#include "measure/wiring_check.h"

#include <cmath>

#include "base/hw_hooks.h"
#include "base/maths.h"
#include "base/records.h"
#include "measure/half_cycle_service.h"

namespace {

// x relative to a, in (0, 360].
float relative_to(float a, float x) {
    // Equal angles come out as 360, not 0, and 10 relative to 350 is 20. Only high results are
    // folded back, so both inputs must already lie within 0 to 360.
    float r = x + (360.0f - a);
    while (r > 360.0f) r -= 360.0f;
    return r;
}
bool within(float d, float tolerance) { return std::fabs(d) <= tolerance; }

}  // namespace

void fundamental_phasor(const int16_t* samples, float* rms, float* phase) {
    uint32_t n = run_state.samples_per_cycle;
    if (n == 0 || n > 256) n = 256;
    // A byte angle splits the turn into 256, so 64 samples advance by 4 each. n must divide 256
    // for the samples to span exactly one turn.
    uint16_t step = static_cast<uint16_t>(256 / n);
    // A sine of amplitude A sums to a magnitude of A x n / 2, which the factor 1.4142 / n below
    // turns into A / 1.4142, its RMS.
    float c = 0.0f, s = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        float x = static_cast<float>(samples[i]);
        uint16_t angle = static_cast<uint16_t>((step * i) & 0xFF);
        c += x * cos_byte_angle(angle);
        s += x * sin_byte_angle(angle);
    }
    *rms = magnitude_f(c, s) * 1.4142135f / static_cast<float>(n);
    // The cosine sum is the y argument, so a rising sine (c = 0, s > 0) has phase 0 and a cosine
    // has 90.
    float p = static_cast<float>(std::atan2(c, s)) * 57.29578f;
    if (p < 0.0f) p += 360.0f;
    *phase = p;
}

void fundamental_phasors_all(const realtime_wave_record_type& wave, channel_phasor* phasors) {
    for (int ch = 0; ch < 8; ++ch) {
        float raw = 0.0f, phase = 0.0f;
        fundamental_phasor(wave.samples[ch], &raw, &phase);
        phasors[ch] = {phase, raw * setup_block.lf_channel_scale[ch], raw};
    }
}

void angles_relative_to_first(channel_phasor* phasors) {
    // Kept before channel 0 is zeroed, since the others still need it. A channel in phase with
    // channel 0 ends at 360, not 0.
    float r = phasors[0].phase;
    phasors[0].phase = 0.0f;
    for (int ch = 1; ch < 8; ++ch) {
        float p = phasors[ch].phase + (360.0f - r);
        while (p > 360.0f) p -= 360.0f;
        phasors[ch].phase = p;
    }
}

uint32_t check_rotation(float a, float b, float c, float tolerance) {
    float b1 = relative_to(a, b), c1 = relative_to(a, c);
    // With a at 0, b at 240 and c at 120 both differences are 120, giving 1; b at 120 and c at 240
    // gives 2. A phase coinciding with a reads 360 and fails the strict comparison.
    if (360.0f > b1 && b1 > c1)
        return within(360.0f - b1 - 120.0f, tolerance) && within(b1 - c1 - 120.0f, tolerance) ? 1 : 0;
    if (360.0f > c1 && c1 > b1)
        return within(360.0f - b1 - 240.0f, tolerance) && within(c1 - b1 - 120.0f, tolerance) ? 2 : 0;
    return 0;
}

uint32_t check_pair_reversed(float a, float b, float tolerance) {
    float d = a - b;
    while (d < 0.0f) d += 360.0f;
    return within(360.0f - d - 180.0f, tolerance) ? 3 : 0;
}

uint32_t check_swapped_pair(uint32_t mask, uint16_t mode, float a, float b) {
    float d = relative_to(a, b);
    // Voltages use mask bits 0 to 2 and currents bits 4 to 6. The bands are centred on 300 and 330
    // degrees for voltages, 240 and 30 for currents.
    if (mode && (mask & 0x03)) {
        if (d > 296.0f && d < 304.0f) return 6;
        if (d > 326.0f && d < 334.0f) return 7;
    } else if (!mode && (mask & 0x30)) {
        if (d > 230.0f && d < 250.0f) return 6;
        if (d > 20.0f && d < 40.0f) return 7;
    }
    return 0;
}

uint32_t check_channel_errors(uint32_t mask, float a, float b, float c, float tolerance) {
    float b1 = relative_to(a, b), c1 = relative_to(a, c);
    // No low bits means currents, which only get the rotation test; b1 and c1 are already relative
    // to a, so 360 as reference leaves them unchanged.
    if ((mask & 0x0F) == 0) return check_rotation(360.0f, b1, c1, tolerance);
    // With b absent, c at 120 gives 9 and c at 240 gives 10. With c absent, b at 240 gives 11 and
    // b at 120 gives 12.
    if (!(mask & 0x02)) {
        if (within(360.0f - c1 - 240.0f, tolerance)) return 9;
        if (within(360.0f - c1 - 120.0f, tolerance)) return 10;
        return 0;
    }
    if (!(mask & 0x04)) {
        if (within(360.0f - b1 - 120.0f, tolerance)) return 11;
        if (within(360.0f - b1 - 240.0f, tolerance)) return 12;
        return 0;
    }
    return 0;
}

uint32_t check_wiring_rotation(uint16_t mode, float unbalance_limit, const channel_phasor* phasors) {
    uint32_t mask = 0, count = 0;
    float rms[3], phase[3];
    for (int i = 0; i < 3; ++i) {
        int ch = mode ? 2 * i : 2 * i + 1;
        float scale = setup_block.lf_channel_scale[ch];
        // Undoes the channel scale because presence is judged in converter counts; the scale must
        // be the one the phasors were made with. A zero scale counts as absent.
        float raw = scale != 0.0f ? phasors[ch].rms / scale : 0.0f;
        if (raw > (mode ? 256.0f : 128.0f)) {
            ++count;
            mask |= 1u << i;
        }
        rms[i] = phasors[ch].rms;
        phase[i] = phasors[ch].phase;
    }
    float da = 0, db = 0, dc = 0;
    bool balanced = calc_unbalance_percent(rms[0], rms[1], rms[2], &da, &db, &dc) <= unbalance_limit;
    if (count == 0) return 0;
    float tolerance = mode ? 5.0f : 10.0f;
    if (!mode) mask <<= 4;
    // Rotation has to come first: balanced currents with b at 240 would otherwise fall into the
    // 230 to 250 band of check_swapped_pair and return 6.
    if (count == 3 && balanced) {
        uint32_t r = check_rotation(phase[0], phase[1], phase[2], tolerance);
        if (r) return r;
    }
    if (count >= 2) {
        uint32_t r = check_pair_reversed(phase[0], phase[1], tolerance);
        if (!r) r = check_swapped_pair(mask, mode, phase[0], phase[1]);
        if (!r) r = check_channel_errors(mask, phase[0], phase[1], phase[2], tolerance);
        return r ? r : 4;
    }
    return 4;
}

uint16_t check_three_spread(const channel_phasor* phasors) {
    float low = 1e30f, high = -1e30f;
    for (int i = 0; i < 3; ++i) {
        // Angles run up to 360, so a current in step with its voltage can
        // read 360 apart and one lagging by 30 read 330: the distance is
        // taken round the circle, 0 to 180.
        float d = std::fmod(std::fabs(phasors[2 * i].phase - phasors[2 * i + 1].phase), 360.0f);
        if (d > 180.0f) d = 360.0f - d;
        if (d < low) low = d;
        if (d > high) high = d;
    }
    // Distances of 28, 31 and 33 spread by 5 and centre on 30.5, giving 2. A consistent shift
    // outside both bands, such as 15, gives 0.
    if (high - low >= 10.0f) return 0;
    float m = (high + low) / 2.0f;
    if (m < 5.0f) return 1;
    if (m > 25.0f && m < 35.0f) return 2;
    return 0;
}
