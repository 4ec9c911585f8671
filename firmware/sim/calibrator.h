#pragma once
// The bench calibrator of the simulated inputs. A calibration asks the
// operator to short the inputs or to apply a stimulus; on the instrument a
// calibrator is then connected to the eight inputs. Here, while one is
// connected, the board's inputs carry its signal instead of the input
// script's: every voltage input the stimulus volts, every current input the
// stimulus amps, as an AC sine or a DC level (zero: shorted).
//
// The board it feeds is ideal: its counts follow from fixed front-end gains
// (the ones the calibration checks expect), not from the calibration the
// firmware holds, so a calibration over it measures those gains.

#include <cstdint>

enum calibrator_kind : uint16_t {
    calibrator_off = 0,
    calibrator_ac = 1,  // sines of the stimulus RMS values at the script's frequency
    calibrator_dc = 2,
};

// Volts a count of the main board's voltage inputs, amperes a count of its
// current inputs; the same for the fast board, whose channels also read
// `board_fast_offset_counts` with nothing applied.
inline constexpr float board_lf_volts_per_count = 120.0f / 3500.0f;
inline constexpr float board_lf_amps_per_count = 1.0f / 7400.0f;
inline constexpr float board_hf_volts_per_count = 400.0f / 14000.0f;
inline constexpr float board_hf_amps_per_count = 1.0f / 8550.0f;
inline constexpr float board_fast_offset_counts = -1700.0f;

// Connects the calibrator with this signal, or disconnects it (kind off).
void set_calibrator(uint16_t kind, float volts, float amps);
uint16_t calibrator_connected();

// Overwrites the cycle just synthesised (frames 0 .. frames - 1 of
// sample_block) with the calibrator's signal; nothing while it is off.
void calibrator_overwrite_cycle(uint16_t frames);

// A fast channel's reading at fast sample n (1 us apart) of a capture that
// starts at the cycle's first sample, in fast-board counts.
float calibrator_fast_counts(uint16_t channel, uint32_t n, float frequency);
