#pragma once
// The metering processor's setup block: built by the host from the working
// setup and the calibration rows, written into mailbox space 0 together with
// a command word, and read by the processor program at reset and on reload
// commands.

#include <cstdint>

constexpr int dsp_setup_word_count = 258;
constexpr uint16_t dsp_setup_space0_word = 20;   // block word n at space 0 word 20 + n
constexpr uint16_t dsp_command_word = 18;        // space 0 word of the command

// Block words (see the table in the builder).
enum dsp_setup_word : int {
    setup_offsets = 0,          // i16 x 8
    setup_inputs = 8,           // u16 x 8
    setup_inverts = 16,         // i16 x 8
    setup_curves = 24,          // 8 curves of 11 f32, channel k at 24 + 22k
    setup_multipoint = 200,
    setup_sync_row = 201,
    setup_window_cycles = 202,
    setup_flicker_length = 203,
    setup_nominal_frequency = 204,  // f32
    setup_tracking_min = 206,       // f32
    setup_tracking_max = 208,       // f32
    setup_sync_scale = 210,         // f32
    setup_tracking_mode = 212,
    setup_system_frequency = 213,
    setup_word_214 = 214,
    setup_harmonic_count = 215,
    setup_nominal_volts = 216,      // f32
    setup_derating = 218,           // f32
    setup_fft_rows = 220,
    setup_circuit_type = 221,
    setup_group_power = 222,
    setup_metering_mode = 223,
    setup_fast_mask = 224,
    setup_fast_thresholds = 225,    // i32 x 8, channel 7 first
    setup_waveshape = 241,          // u16 pairs: limit, run length
    setup_handshake = 257,
};

struct dsp_setup_type {
    uint16_t words[dsp_setup_word_count];
};
static_assert(sizeof(dsp_setup_type) == 516);

// Multi-word values are little-endian, low half first.
float dsp_setup_float(const dsp_setup_type& block, int word);
void set_dsp_setup_float(dsp_setup_type& block, int word, float value);
int32_t dsp_setup_i32(const dsp_setup_type& block, int word);
void set_dsp_setup_i32(dsp_setup_type& block, int word, int32_t value);
// Float k (0..10) of channel ch's curve: [0] scale, [1..5] breakpoints, [6..10] ratios.
inline int dsp_curve_word(int channel, int k) { return setup_curves + 22 * channel + 2 * k; }

// Command words and build flags.
enum dsp_command_value : uint32_t {
    dsp_cmd_reset = 1,
    dsp_cmd_fast_scope = 2,
    dsp_cmd_fast_status = 3,
    dsp_cmd_fast_thresholds = 0x100,
    dsp_cmd_waveshape_reload = 0x200,
    dsp_cmd_thresholds_4200 = 0x400,
    dsp_cmd_thresholds_off = 0x800,
    dsp_cmd_calibration_reload = 0x1000,
};

void update_channel_scales();
void build_dsp_setups(uint16_t flags);
// The block last built by build_dsp_setups (what the processor was sent).
const dsp_setup_type& last_built_dsp_setup();
int setups_to_dsp(const dsp_setup_type& block, uint32_t command);
void resend_dsp_setups();
void set_multipoint_cal(uint16_t flag);
void get_channel_cal_words(float* out);
void scale_hook(float value);

// Working-setup values that may come from a loaded file, made safe to use.
float safe_nominal_frequency(float frequency);
uint16_t safe_sync_channel(uint16_t channel);
// Float to integer with saturation; NaN gives `nan_value`.
int32_t saturate_to_i32(double value, int32_t nan_value);
uint16_t saturate_to_u16(double value);
