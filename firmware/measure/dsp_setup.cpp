/*
 * Turns the working settings and calibration rows into the flat word block the metering processor
 * runs from, and sends it. A change of calibration or scale enters at update_channel_scales, which
 * refreshes the stored channel scales and then calls build_dsp_setups. The builder fills the
 * shared built_block and passes it to setups_to_dsp, its flags doubling as the command word.
 * Calling the builder directly reuses the scales stored last, so it does not pick up a changed
 * gain by itself.
 */
#include "measure/dsp_setup.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/records.h"
#include "measure/calibration.h"
#include "measure/dsp_memory.h"

namespace {

// Takes effect at the next build; setting it sends nothing to the processor.
uint16_t multipoint_flag = 0;
dsp_setup_type built_block;

// Indexed by channel: even channels map to rows 0 to 3 and odd ones to rows 4 to 7. The delta
// table differs only in channels 0, 2 and 4, which move to rows 8, 9 and 10.
const uint8_t channel_rows_wye[8] = {0, 4, 1, 5, 2, 6, 3, 7};
const uint8_t channel_rows_delta[8] = {8, 4, 9, 5, 10, 6, 3, 7};

const uint8_t* channel_rows(uint16_t circuit_type) {
    return circuit_type == 2 ? channel_rows_delta : channel_rows_wye;
}

// Field f (0..9) of the trigger record of trigger parameter `param`.
float trigger_limit_field(int param, int f) {
    return setup_block.trigger_limits[param].value[f];
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN fails both comparisons and gives 0,
// and larger values stop at the 16-bit limits.
int16_t round_half_away(float value) {
    float r = value > 0.0f ? value + 0.5f : (value < 0.0f ? value - 0.5f : 0.0f);
    int32_t i = saturate_to_i32(std::trunc(r), 0);
    if (i < -32768) i = -32768;
    if (i > 32767) i = 32767;
    return static_cast<int16_t>(i);
}

}  // namespace

// The words are only 16-bit aligned, so the float is copied out bytewise rather than read through
// a cast pointer.
float dsp_setup_float(const dsp_setup_type& block, int word) {
    float value;
    std::memcpy(&value, &block.words[word], sizeof value);
    return value;
}

void set_dsp_setup_float(dsp_setup_type& block, int word, float value) {
    std::memcpy(&block.words[word], &value, sizeof value);
}

int32_t dsp_setup_i32(const dsp_setup_type& block, int word) {
    int32_t value;
    std::memcpy(&value, &block.words[word], sizeof value);
    return value;
}

void set_dsp_setup_i32(dsp_setup_type& block, int word, int32_t value) {
    std::memcpy(&block.words[word], &value, sizeof value);
}

float safe_nominal_frequency(float frequency) {
    if (!std::isfinite(frequency) || frequency < 10.0f || frequency > 500.0f) return 60.0f;
    return frequency;
}

uint16_t safe_sync_channel(uint16_t channel) { return channel > 7 ? 0 : channel; }

// The limits are tested before the cast because converting an out-of-range floating value to an
// integer is undefined in C++.
int32_t saturate_to_i32(double value, int32_t nan_value) {
    if (std::isnan(value)) return nan_value;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// Truncates, so callers that want rounding add 0.5 first. Negative values and NaN become 0.
uint16_t saturate_to_u16(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

void set_multipoint_cal(uint16_t flag) { multipoint_flag = flag; }

void scale_hook(float) {}

void get_channel_cal_words(float* out) {
    for (int ch = 0; ch < 8; ++ch) out[ch] = channel_cal_rows[ch].hf_offset;
}

// Must run before a build that should see new gains, since the builder reads the scales stored
// here. Odd channels also take the probe scale of their pair (channel 5 uses probe_scale[2]), or
// become 0 when currents are disabled.
void update_channel_scales() {
    for (int k = 0; k < 8; ++k) {
        float lf = channel_cal_rows[k].lf_gain * setup_block.scale_factors[k];
        float hf = channel_cal_rows[k].hf_gain * setup_block.scale_factors[k];
        if (k & 1) {
            if (setup_block.currents_enabled != 0) {
                lf *= setup_block.probe_scale[k / 2];
                hf *= setup_block.probe_scale[k / 2];
            } else {
                lf = 0.0f;
                hf = 0.0f;
            }
        }
        // Only the fast scale carries the inversion as a sign; for the other scale the builder
        // sends the inversion in a separate word.
        if (setup_block.channel_invert[k] != 0) hf = -hf;
        setup_block.lf_channel_scale[k] = lf;
        setup_block.hf_channel_scale[k] = hf;
    }
    build_dsp_setups(dsp_cmd_reset);
}

void build_dsp_setups(uint16_t flags) {
    dsp_setup_type& b = built_block;
    // Words not written below go out as 0, including the fast mask and thresholds when their flag
    // is absent.
    std::memset(&b, 0, sizeof b);
    const uint16_t circuit = setup_block.circuit_type;
    const uint16_t sync = safe_sync_channel(setup_block.sync_channel);
    const uint8_t* rows = channel_rows(circuit);
    b.words[setup_circuit_type] = circuit;
    b.words[setup_sync_row] = rows[sync];

    for (int k = 0; k < 8; ++k) {
        const channel_cal_row_type& cal = channel_cal_rows[k];
        b.words[setup_inputs + k] = setup_block.channel_input[k];
        b.words[setup_inverts + k] = static_cast<uint16_t>(setup_block.channel_invert[k]);
        b.words[setup_offsets + k] = static_cast<uint16_t>(round_half_away(cal.lf_offset));
        set_dsp_setup_float(b, dsp_curve_word(k, 0), setup_block.lf_channel_scale[k]);
        for (int j = 0; j < 5; ++j) {
            // A zero ratio leaves both its breakpoint and its ratio at 0. Breakpoints are divided
            // by the channel gain, so a point of 100 with gain 0.5 is sent as 200.
            if (cal.ratios[j] != 0.0f) {
                set_dsp_setup_float(b, dsp_curve_word(k, 6 + j), cal.ratios[j]);
                set_dsp_setup_float(b, dsp_curve_word(k, 1 + j), cal.points[j] / cal.lf_gain);
            }
        }
    }

    b.words[setup_multipoint] = multipoint_flag;
    set_dsp_setup_float(b, setup_sync_scale, 20.0f * setup_block.scale_factors[sync]);

    if (flags & dsp_cmd_fast_thresholds) {
        console_printf(" Snd_HF_Thr ");
        uint16_t mask = 0;
        for (int k = 0; k < 8; ++k) {
            int32_t threshold;
            // The off flag wins over the 4200 flag if both are set. Both forced settings still set
            // the channel's mask bit.
            if (flags & dsp_cmd_thresholds_off) {
                threshold = -1;
                mask |= static_cast<uint16_t>(1u << k);
            } else if (flags & dsp_cmd_thresholds_4200) {
                threshold = 4200;
                mask |= static_cast<uint16_t>(1u << k);
            } else {
                const float scale = setup_block.hf_channel_scale[k];
                float v = scale != 0.0f ? trigger_limit_field(rows[k], 7) / scale : 0.0f;
                if (!std::isfinite(v)) v = 0.0f;
                // The limit is converted to counts and doubled: limit 1000 at scale 0.5 gives v =
                // 2000 and threshold 4000. A limit of 500 would give 2000 and is raised to the
                // floor of 3000. A zero limit, zero scale or non-finite quotient ends as -1 with
                // the mask bit clear.
                threshold = saturate_to_i32(std::trunc(2.0f * v), -1);
                if (threshold >= 0 && threshold <= 2999) threshold = 3000;
                if (v == 0.0f) {
                    threshold = -1;
                } else {
                    mask |= static_cast<uint16_t>(1u << k);
                }
            }
            // Channel 0 lands in the last pair, words 239 and 240, while the mask keeps channel
            // order, with channel k in bit 8 + k.
            set_dsp_setup_i32(b, setup_fast_thresholds + 2 * (7 - k), threshold);
        }
        b.words[setup_fast_mask] = static_cast<uint16_t>(mask << 8);
    }

    const float nominal = safe_nominal_frequency(setup_block.nominal_frequency);
    set_dsp_setup_float(b, setup_nominal_frequency, nominal);
    set_dsp_setup_float(b, setup_nominal_volts, setup_block.nominal_volts);
    set_dsp_setup_float(b, setup_tracking_min, setup_block.tracking_min);
    set_dsp_setup_float(b, setup_tracking_max, setup_block.tracking_max);

    // Starts from the 60 Hz values; a nominal of 45 to 55 Hz replaces them, and the metering mode
    // is applied last so that it overrides both. The windows of 12 cycles at 60 Hz, 10 at 50 Hz
    // and 80 at 400 Hz each last 200 ms.
    b.words[setup_fft_rows] = 6;
    b.words[setup_window_cycles] = 12;
    b.words[setup_word_214] = 120;
    b.words[setup_system_frequency] = 60;
    b.words[setup_flicker_length] = 384;
    b.words[setup_harmonic_count] = 50;
    if (nominal >= 45.0f && nominal <= 55.0f) {
        b.words[setup_fft_rows] = 5;
        b.words[setup_window_cycles] = 10;
        b.words[setup_word_214] = 240;
        b.words[setup_system_frequency] = 50;
        b.words[setup_flicker_length] = 320;
    }
    const uint16_t mode = setup_block.metering_mode;
    if (mode == 1) {
        b.words[setup_fft_rows] = 5;
        b.words[setup_window_cycles] = 80;
        b.words[setup_word_214] = 240;
        b.words[setup_system_frequency] = 400;
        b.words[setup_flicker_length] = 320;
        b.words[setup_harmonic_count] = 8;
    } else if (mode == 2) {
        b.words[setup_fft_rows] = 5;
        b.words[setup_window_cycles] = 10;
    }

    // Written back so that the working setup holds the window length the processor is given.
    setup_block.window_cycles = b.words[setup_window_cycles];
    b.words[setup_metering_mode] = mode;
    b.words[setup_tracking_mode] = setup_block.tracking_mode;
    set_dsp_setup_float(b, setup_derating, 1.0f);
    b.words[setup_group_power] = 1;

    for (int k = 0; k < 8; ++k) {
        const float s = setup_block.lf_channel_scale[k];
        const int param = rows[k];
        uint16_t limit = 0;
        // A zero scale leaves the limit at 0 and avoids the division. The run length is a
        // percentage of 256 samples: 10 gives 25.6, rounded to 26.
        if (s != 0.0f) limit = saturate_to_u16(trigger_limit_field(param, 5) / s + 0.5f);
        b.words[setup_waveshape + 2 * k] = limit;
        b.words[setup_waveshape + 2 * k + 1] =
            saturate_to_u16(trigger_limit_field(param, 6) * 256.0f / 100.0f + 0.5f);
    }

    b.words[setup_handshake] = 1;
    setups_to_dsp(b, flags);
}

// The reference is to the shared block, so the next build changes what it shows.
const dsp_setup_type& last_built_dsp_setup() { return built_block; }

// The block is written before the command word, so the command never precedes the data it refers
// to. Acquisition service stays off across both writes. Only the low 16 bits of the command are
// sent, and the result is always 1.
int setups_to_dsp(const dsp_setup_type& block, uint32_t command) {
    acq_service_off();
    dsp_setup_type copy = block;
    dsp_write_chunked(copy.words, dsp_setup_space0_word, 0, sizeof copy);
    uint16_t word = static_cast<uint16_t>(command & 0xFFFF);
    dsp_write_chunked(&word, dsp_command_word, 0, sizeof word);
    acq_service_on();
    console_printf(" setups_to_dsp: %d ", static_cast<int>(word));
    return 1;
}

void resend_dsp_setups() {
    if (setup_block.fast_board_word == 1) build_dsp_setups(dsp_cmd_fast_thresholds | dsp_cmd_thresholds_4200);
}
