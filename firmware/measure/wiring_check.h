#pragma once
// Phasor arithmetic behind the circuit-type selection, its wiring
// detection and the phasor screen: the fundamental phasor of a sampled
// cycle by a one-bin DFT, the phasors of all eight inputs of a cycle, and
// the classifiers that turn the presence, balance and angles of three
// phases into a wiring code. Nothing here keeps state.
#include <cstdint>

struct realtime_wave_record_type;

// One input's fundamental: phase in degrees (0 <= phase < 360, or relative
// to channel 0), RMS in physical units and in converter counts.
struct channel_phasor {
    float phase;
    float rms;
    float raw_rms;
};
static_assert(sizeof(channel_phasor) == 12);

// Wiring codes of check_wiring_rotation.
enum wiring_code : uint32_t {
    wiring_none = 0,
    wiring_abc = 1,
    wiring_cba = 2,
    wiring_pair_reversed = 3,
    wiring_other = 4,
    wiring_two_element = 6,
    wiring_two_element_cba = 7,
    wiring_no_b = 9,
    wiring_no_b_cba = 10,
    wiring_no_c = 11,
    wiring_no_c_cba = 12,
};

// One cycle of samples_per_cycle samples: RMS of the fundamental in counts
// and its phase (a sine rising from sample 0 has phase 0).
void fundamental_phasor(const int16_t* samples, float* rms, float* phase);
// The eight inputs of a cycle record, in slot order (2p volts, 2p + 1 amps
// of phase p), scaled by the working setup's channel scales.
void fundamental_phasors_all(const realtime_wave_record_type& wave, channel_phasor* phasors);
void angles_relative_to_first(channel_phasor* phasors);
// mode nonzero: the voltages, 0: the currents; limit in percent.
uint32_t check_wiring_rotation(uint16_t mode, float unbalance_limit, const channel_phasor* phasors);
// 1 voltages in step with the currents (wye), 2 shifted by 30 degrees (delta), 0.
uint16_t check_three_spread(const channel_phasor* phasors);

uint32_t check_rotation(float a, float b, float c, float tolerance);
uint32_t check_pair_reversed(float a, float b, float tolerance);
uint32_t check_swapped_pair(uint32_t mask, uint16_t mode, float a, float b);
uint32_t check_channel_errors(uint32_t mask, float a, float b, float c, float tolerance);
