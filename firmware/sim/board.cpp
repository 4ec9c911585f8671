#include "sim/board.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "base/records.h"
#include "measure/dsp_memory.h"
#include "measure/half_cycle_service.h"
#include "measure/transpose.h"
#include "sim/calibrator.h"
#include "sim/inputs.h"

int16_t sample_block[kSampleFrames * kSampleChannels];
uint16_t half_cycle_pending = 0;
float flicker_test_frequency = 0.0f;
float flicker_test_depth = 0.0f;

namespace {

// The working-setup values the board reads (packed fields: read by value).
float lf_scale(uint16_t ch) {
    const float v = setup_block.lf_channel_scale[ch];
    return std::isfinite(v) ? v : 0.0f;
}
float hf_scale(uint16_t ch) {
    const float v = setup_block.hf_channel_scale[ch];
    return std::isfinite(v) ? v : 0.0f;
}
uint16_t metering_mode() { return setup_block.metering_mode; }
float nominal_frequency() { return setup_block.nominal_frequency; }

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSampleLimit = 32767;
constexpr uint16_t kWaveSine = 9;
constexpr uint16_t kSetupCurveWord = 24;
constexpr uint16_t kSetupCurveWords = 22;
constexpr uint16_t kSetupMeteringModeWord = 223;
constexpr uint16_t kBurstSamples = 640;
constexpr uint16_t kBurstBlock = 80;

int16_t limit_sample_f(double v) {
    if (!(v == v)) return 0;
    if (v > kSampleLimit) return kSampleLimit;
    if (v < -kSampleLimit) return -kSampleLimit;
    return static_cast<int16_t>(v);
}

// limit_sample_f(std::round(v)) to the bit, without the library call that
// every table frame of every cycle would pay: halves go away from zero.
// Inside the limits the whole part fits an int32_t and v minus it is
// exact, so the comparison with a half decides as round does.
int16_t rounded_sample(double v) {
    if (!(v == v)) return 0;
    if (v >= kSampleLimit) return kSampleLimit;
    if (v <= -kSampleLimit) return -kSampleLimit;
    const int32_t whole = static_cast<int32_t>(v);
    const double rest = v - whole;
    if (rest >= 0.5) return static_cast<int16_t>(whole + 1);
    if (rest <= -0.5) return static_cast<int16_t>(whole - 1);
    return static_cast<int16_t>(whole);
}

// Curve float [0] of channel ch in the processor's copy of its setup block.
float processor_channel_scale(uint16_t ch) {
    const uint16_t* copy = dsp_setup_copy();
    float f = 0.0f;
    if (copy) std::memcpy(&f, copy + kSetupCurveWord + kSetupCurveWords * ch, sizeof f);
    return f;
}

// Of a channel's ten trigger limits only field 7 (high frequency) reaches
// this board: build_dsp_setups turns it into the channel's fast threshold
// and mask bit, which the processor loads on its threshold command. Fields
// 0, 1, 2, 8 and 9 (RMS high, crest, distortion, RMS low and very low) are
// tested by trigger control on the half-cycle results, field 1 again by the
// characterisation's peak test; fields 5 and 6 become the processor's
// waveshape limit and run length.
constexpr uint16_t kSetupFastMaskWord = 224;        // bit 8 + ch: the channel triggers
constexpr uint16_t kSetupFastThresholdWord = 225;   // i32 a channel, channel 7 first

// Whether the fast trigger of channel ch fires on a burst of amplitude
// hf_amp counts, by the processor's copy of its setup: the channel's mask
// bit must be set and its threshold not -1 (off). A threshold holds twice
// the limit in fast-path counts (negative for an inverted channel, whose
// burst is negative too), so the burst fires when twice its amplitude
// reaches it.
bool fast_trigger_fires(uint16_t ch, float hf_amp) {
    const uint16_t* copy = dsp_setup_copy();
    if (!copy || ch >= kSampleChannels) return false;
    if (!(copy[kSetupFastMaskWord] & (256u << ch))) return false;
    int32_t threshold = 0;
    std::memcpy(&threshold, copy + kSetupFastThresholdWord + 2 * (7 - ch), sizeof threshold);
    if (threshold == -1) return false;
    const double limit = std::fabs(static_cast<double>(threshold));
    const double swing = 2.0 * std::fabs(static_cast<double>(hf_amp));
    return std::isfinite(swing) && swing >= limit;
}

void inject_impulse(uint16_t ch, uint16_t p, int32_t v) {
    const input_setting_type& in = input_settings.input[ch];
    const float hf = hf_scale(ch);
    float hf_amp = 0.0f;
    float lf_value = 0.0f;
    if (hf != 0.0f) {
        hf_amp = static_cast<float>(in.imp) / hf;
        lf_value = static_cast<float>(v) * processor_channel_scale(ch) / hf;
    }
    // A burst the fast trigger does not see leaves no capture.
    if (!fast_trigger_fires(ch, hf_amp)) return;
    const int16_t slot = next_fast_capture_slot();
    if (slot == -1) {
        put_console_text(" fast_index_not_avail ");
        return;
    }
    inject_hf_transient(ch, p, slot, lf_value, hf_amp);
}

// Each channel's frames of the cycle are written as one run, then laid
// into the block's frames of eight channels by 8 x 8 transposes.
int16_t staged[kSampleChannels][kSampleFrames];

void write_frame(uint16_t frame, uint16_t ch, int32_t v) {
    if (frame < kSampleFrames) staged[ch][frame] = static_cast<int16_t>(v);
}

void copy_column(const int16_t* samples, int frames, uint16_t ch) {
    std::memcpy(staged[ch], samples, static_cast<std::size_t>(frames) * sizeof(int16_t));
}

// The last cycle's sine of each input: a script holds an input's amplitude
// and phase for many cycles, and the same amplitude, phase and length give
// the same samples, so the sine is evaluated only when one of them changes.
struct sine_cycle_cache {
    bool valid = false;
    double amplitude = 0.0;
    double phi = 0.0;
    uint16_t n = 0;
    int16_t samples[kSampleFrames];
};
sine_cycle_cache sine_cache[kSampleChannels];

void synthesise_sine(uint16_t ch, uint16_t n, uint16_t p) {
    const input_setting_type& in = input_settings.input[ch];
    const float lf = lf_scale(ch);
    const double amplitude = lf == 0.0f ? 0.0 : in.rms * std::sqrt(2.0) / lf;
    const double phi = in.phase_degrees * kPi / 180.0;
    sine_cycle_cache& cache = sine_cache[ch];
    if (!cache.valid || cache.amplitude != amplitude || cache.phi != phi || cache.n != n) {
        for (uint16_t k = 0; k < n; ++k)
            cache.samples[k] = rounded_sample(amplitude * std::sin(2.0 * kPi * k / n + phi));
        cache.valid = true;
        cache.amplitude = amplitude;
        cache.phi = phi;
        cache.n = n;
    }
    copy_column(cache.samples, n < kSampleFrames ? n : kSampleFrames, ch);
    // The impulse reads nothing of the block, so it may follow the whole cycle.
    if (p < n && in.imp != 0) inject_impulse(ch, p, cache.samples[p]);
}

// The board's analog front end passes nothing at or above half the rate at
// which a mode steps through a wave table (128 values a cycle, or 16 in the
// 400 Hz mode): the harmonic window's transform mirrors there, so anything
// above it would show as a lower harmonic. A table cycle is played as the
// sum of its own harmonics below that limit, evaluated at every frame, so
// the frames between two table values are the wave's own values there, not
// a repeat of the earlier one (a repeat lags the wave by half a frame and
// adds images above the limit). Every angle is a whole 256th of a cycle,
// read from one table, so the frames are the same on every run.
constexpr uint16_t kTableValues = 128;
constexpr uint16_t kAngleSteps = 256;

struct angle_table_type {
    double cosine[kAngleSteps];
    double sine[kAngleSteps];
    angle_table_type() {
        for (uint16_t m = 0; m < kAngleSteps; ++m) {
            cosine[m] = std::cos(2.0 * kPi * m / kAngleSteps);
            sine[m] = std::sin(2.0 * kPi * m / kAngleSteps);
        }
    }
};
const angle_table_type& angles() {
    static const angle_table_type table;
    return table;
}

// The steps through a table of the two metering modes, and the harmonics
// of a table cycle that a step of `step` values keeps.
constexpr uint16_t table_step(uint16_t mode) { return mode == 1 ? 8 : 1; }
constexpr uint16_t harmonic_limit(uint16_t step) { return static_cast<uint16_t>(kTableValues / 2 / step); }
// The synthesis's harmonic arrays hold the most that any mode keeps.
constexpr uint16_t kMostHarmonics = kTableValues / 2;
static_assert(harmonic_limit(table_step(0)) <= kMostHarmonics && harmonic_limit(table_step(1)) <= kMostHarmonics);

// The band-limited wave of one table, started at `start` and stepped by
// `step`, before scaling: frame f lies at table position start + f x step / 2;
// and its frames as last scaled and rounded. A script holds an input's
// table and level for many cycles, so both are made again only when what
// they come from changes.
struct table_shape_cache {
    bool valid = false;
    int16_t wave = 0;
    uint32_t start = 0;
    uint16_t step = 0;
    uint16_t frames = 0;
    int32_t table[kTableValues];
    double shape[kSampleFrames];
    bool samples_valid = false;
    double scale = 0.0;
    int16_t samples[kSampleFrames];
};
table_shape_cache shape_cache[kSampleChannels];

void band_limited_shape(const int32_t* table, uint32_t start, uint16_t step, uint16_t frames, double* shape) {
    const angle_table_type& a = angles();
    const uint16_t limit = harmonic_limit(step);
    double re[kMostHarmonics];
    double im[kMostHarmonics];
    for (uint16_t h = 0; h < limit; ++h) {
        double c = 0.0;
        double q = 0.0;
        for (uint16_t i = 0; i < kTableValues; ++i) {
            const uint16_t m = static_cast<uint16_t>((2u * h * i) % kAngleSteps);
            c += table[i] * a.cosine[m];
            q += table[i] * a.sine[m];
        }
        const double weight = h == 0 ? 1.0 / kTableValues : 2.0 / kTableValues;
        re[h] = c * weight;
        im[h] = q * weight;
    }
    // The table values as the kept harmonics give them: a table without
    // content at or above the limit is played with its own values there.
    bool own_values = true;
    for (uint16_t i = 0; i < kTableValues && own_values; ++i) {
        double y = 0.0;
        for (uint16_t h = 0; h < limit; ++h) {
            const uint16_t m = static_cast<uint16_t>((2u * h * i) % kAngleSteps);
            y += re[h] * a.cosine[m] + im[h] * a.sine[m];
        }
        if (std::fabs(y - table[i]) >= 0.5) own_values = false;
    }
    for (uint16_t f = 0; f < frames; ++f) {
        const uint32_t twice_position = 2u * start + static_cast<uint32_t>(f) * step;
        if (own_values && twice_position % 2 == 0) {
            shape[f] = table[(twice_position / 2) % kTableValues];
            continue;
        }
        double y = 0.0;
        for (uint16_t h = 0; h < limit; ++h) {
            const uint16_t m = static_cast<uint16_t>((h * twice_position) % kAngleSteps);
            y += re[h] * a.cosine[m] + im[h] * a.sine[m];
        }
        shape[f] = y;
    }
}

table_shape_cache& table_shape(uint16_t ch, int16_t wave, uint32_t start, uint16_t step, uint16_t frames) {
    table_shape_cache& c = shape_cache[ch];
    const int32_t* table = wave_tables[wave];
    if (!c.valid || c.wave != wave || c.start != start || c.step != step || c.frames != frames ||
        std::memcmp(c.table, table, sizeof c.table) != 0) {
        band_limited_shape(table, start, step, frames, c.shape);
        std::memcpy(c.table, table, sizeof c.table);
        c.valid = true;
        c.wave = wave;
        c.start = start;
        c.step = step;
        c.frames = frames;
        c.samples_valid = false;
    }
    return c;
}

// A table's RMS of 378880 plays at the script's rms: counts = value x rms /
// (378880 x lf), exactly, rounded as the sine's samples are; rms 0 plays the
// table divided by 32767; lf 0 with an rms silences the input.
double table_scale(int16_t rms, float lf) {
    if (rms == 0) return 1.0 / 32767.0;
    if (lf == 0.0f) return 0.0;
    return static_cast<double>(rms) / (static_cast<double>(kInrushFullScale) * static_cast<double>(lf));
}

int32_t scaled_sample(double value, double scale) { return rounded_sample(value * scale); }

void synthesise_table(uint16_t ch, uint16_t p) {
    const input_setting_type& in = input_settings.input[ch];
    const bool inrush = in.inrush_on != 0;
    const uint16_t length = inrush ? 256 : kTableValues;
    const uint16_t step = table_step(metering_mode());
    // Wave numbers outside the tables give silence.
    const bool valid_table = inrush || (in.wave >= 0 && in.wave < static_cast<int16_t>(kWaveTables));
    const uint16_t n = static_cast<uint16_t>(length / step);
    const uint16_t repeat = length == kTableValues ? 2 : 1;
    const uint16_t frames = static_cast<uint16_t>(n * repeat);
    const double scale = table_scale(in.rms, lf_scale(ch));

    uint32_t i = static_cast<uint16_t>(in.phase) % 256u;
    uint16_t pos = p;
    if (length == kTableValues) {
        i /= 2;
        pos = static_cast<uint16_t>(p / 2);
    }
    if (!valid_table || scale == 0.0) {
        for (uint16_t f = 0; f < frames; ++f) write_frame(f, ch, 0);
        if (pos < n && in.imp != 0 && valid_table) inject_impulse(ch, p, 0);
        return;
    }
    if (inrush) {
        // Recorded samples, one a frame from the inrush position on.
        for (uint16_t k = 0; k < n; ++k) {
            const uint32_t at = static_cast<uint32_t>(input_settings.inrush_position) + i;
            const int32_t v = scaled_sample(at < kInrushSamples ? inrush_store[ch][at] : 0, scale);
            write_frame(k, ch, v);
            if (k == pos && in.imp != 0) inject_impulse(ch, p, v);
            i += step;
            if (i >= length) i -= length;
        }
        return;
    }
    table_shape_cache& c = table_shape(ch, in.wave, i, step, frames);
    const uint16_t kept = frames < kSampleFrames ? frames : kSampleFrames;
    if (!c.samples_valid || c.scale != scale) {
        for (uint16_t f = 0; f < kept; ++f) c.samples[f] = static_cast<int16_t>(scaled_sample(c.shape[f], scale));
        c.samples_valid = true;
        c.scale = scale;
    }
    copy_column(c.samples, kept, ch);
    // The impulse rides on the value at the table point it names.
    if (pos < n && in.imp != 0) inject_impulse(ch, p, staged[ch][2 * pos]);
}

}  // namespace

void synthesise_cycle() {
    const uint16_t n = metering_mode() == 1 ? 32 : 256;
    for (uint16_t ch = 0; ch < kSampleChannels; ++ch) {
        const input_setting_type& in = input_settings.input[ch];
        const uint16_t p = static_cast<uint16_t>(in.iphase);
        if (in.wave == kWaveSine && !in.inrush_on) synthesise_sine(ch, n, p);
        else synthesise_table(ch, p);
    }
    // Every input wrote frames 0 .. n - 1 (a table's values fill two frames
    // each, an inrush's one); the frames beyond keep what they held.
    for (uint16_t f = 0; f < n; f += 8) {
        transpose_8x8(&staged[0][f], kSampleFrames, &sample_block[f * kSampleChannels]);
    }
}

namespace {

// The burst's shape: an oscillation whose period grows from 8 to 32 fast
// samples while it decays to a twentieth.
double burst_shape(uint16_t n) {
    const double decay = 1.0 / (1.0 + 19.0 * n / kBurstSamples);
    const double freq = 10.0 / (1.0 + 3.0 * n / kBurstSamples);
    return decay * std::sin(2.0 * kPi * freq * n / kBurstBlock);
}

// The shape's largest excursion. Its first crest comes two samples in,
// after the decay has begun, at 0.944: a burst scaled by the script's
// amplitude alone would never reach it, and a 400 V impulse would be
// measured as 378 V.
double burst_shape_peak() {
    static const double peak = [] {
        double largest = 0.0;
        for (uint16_t n = 0; n < kBurstSamples; ++n) largest = std::max(largest, std::fabs(burst_shape(n)));
        return largest;
    }();
    return peak;
}

}  // namespace

void inject_hf_transient(uint16_t ch, uint16_t p, int16_t, float lf_value, float hf_amp) {
    uint16_t* slot = dsp_memory.space3;  // always slot 0
    const float nominal = nominal_frequency();
    const double threshold = nominal > 0.0f ? 100000000.0 / nominal : 1e30;
    // The cycle being synthesised is measured next: its first half cycle
    // takes the processor's count as it stands (the count advances after a
    // half cycle is measured), its second half the count after it. The
    // position is written as it lies in the cycle, 0 to 255, so that the
    // capture, which takes a position above 128 as one in the next half
    // cycle, ties the burst to the half cycle that holds it.
    uint16_t low_rate = static_cast<uint16_t>(p & 0xFF);
    uint16_t cycle = dsp_hc_count();
    uint16_t tag = 0;
    double h = 0;
    const double amplitude = hf_amp / burst_shape_peak();
    std::memset(slot, 0, kFastSlotWords * sizeof(uint16_t));
    slot[0] = 1;
    slot[1] = static_cast<uint16_t>(256u << (ch & 7));
    slot[2] = 1;
    slot[3] = kBurstSamples;
    for (uint16_t b = 0; b < kBurstSamples / kBurstBlock; ++b) {
        for (uint16_t s = 0; s < kBurstBlock; ++s) {
            const uint16_t n = static_cast<uint16_t>(b * kBurstBlock + s);
            // The fast channel reads its zero offset under the signal, as
            // in every other capture it makes; the calibration measured it
            // and the characterisation takes it off again.
            const double v = std::trunc(board_fast_offset_counts + lf_value + amplitude * burst_shape(n));
            // A capture of one channel is a run of frames of one sample from
            // the slot's first sample word, whichever channel it holds:
            // written from word 36 + channel, its first samples would be
            // read as zeros and the rest late.
            slot[kFastSlotSampleWord + n] = static_cast<uint16_t>(limit_sample_f(v));
            h += 1;
            if (h > threshold) {
                h = 0;
                tag = static_cast<uint16_t>(8 * s);
                if (++low_rate >= 256) {
                    low_rate = 0;
                    cycle = static_cast<uint16_t>(cycle + 2);
                }
            }
        }
        uint16_t* header = slot + 4 + 4 * b;
        header[0] = 3;
        header[1] = tag;
        header[2] = low_rate;
        header[3] = cycle;
    }
    pending_capture = 1;
}

// Eight 16-bit lanes without sign, where the arithmetic wraps by definition.
typedef uint16_t row8 __attribute__((vector_size(16)));

void read_half_cycle_samples(uint16_t half, const int16_t offsets[8], const int16_t inverts[8], int16_t* out) {
    uint16_t n = dsp_samples_per_half_cycle();
    if (n > 128) n = 128;
    const uint16_t* copy = dsp_setup_copy();
    if (copy && copy[kSetupMeteringModeWord] == 1) half = 0;
    if (half > 1) half = 1;
    // Eight frames at a time are turned into eight channel runs, and each
    // run is corrected (offset - s is -(s - offset) in 16 bits) on unsigned
    // lanes, where the arithmetic wraps by definition.
    uint16_t j = 0;
    for (; j + 8 <= n; j += 8) {
        int16_t runs[8 * 8];
        transpose_8x8(&sample_block[(half * n + j) * kSampleChannels], kSampleChannels, runs);
        for (int ch = 0; ch < kSampleChannels; ++ch) {
            const uint16_t offset = static_cast<uint16_t>(offsets[ch]);
            const uint16_t flip = inverts[ch] ? 0xFFFF : 0;
            row8 run;
            std::memcpy(&run, &runs[8 * ch], sizeof run);
            const row8 d = run - offset;
            const row8 corrected = (d ^ flip) - flip;
            std::memcpy(&out[ch * n + j], &corrected, sizeof corrected);
        }
    }
    for (; j < n; ++j) {
        for (uint16_t ch = 0; ch < kSampleChannels; ++ch) {
            const int16_t s = sample_block[(half * n + j) * kSampleChannels + ch];
            out[ch * n + j] = static_cast<int16_t>(inverts[ch] ? offsets[ch] - s : s - offsets[ch]);
        }
    }
}

void load_nominal_frequency(void* block) {
    const float f = nominal_frequency();
    uint8_t* bytes = static_cast<uint8_t*>(block);
    std::memcpy(bytes + 36, &f, sizeof f);
    std::memcpy(bytes + 40, &f, sizeof f);
    std::memcpy(bytes + 44, &f, sizeof f);
}

void clear_sample_block() { std::memset(sample_block, 0, sizeof sample_block); }

void set_half_cycle_pending() { half_cycle_pending = 1; }

void set_dsp_sw_reset() {
    put_console_text(" set_dsp_sw_reset ");
    dsp_init();
}

namespace {

// The time of the latest cycle handed to the pacing, and of the latest
// stamped block it was taken from; the board's time begins at start-up.
int64_t last_cycle_time_us = 0;
int64_t last_stamp_time_us = 0;

}  // namespace

void sim_dsp_init() {
    dsp_init();
    load_input_files();
    clear_flicker_test();
    last_cycle_time_us = 0;
    last_stamp_time_us = 0;
}

namespace {

// The processor's own copy of its setup says how it takes the samples.
bool processor_mode_400() {
    const uint16_t* copy = dsp_setup_copy();
    return copy && copy[kSetupMeteringModeWord] == 1;
}

}  // namespace

namespace {

// The time at which the next cycle has been sampled, its end: the
// half-cycle service's clock plus one block and one cycle while the service
// stamps; one cycle after the previous one while it does not (acquisition
// off, the processor not posting), so that the board keeps time then too.
// The service stamps with the nominal frequency's block step; the board
// paces by the same step. Made at its end, no cycle carries a time that the
// computer's clock has not yet reached.
bool next_cycle_time(int64_t* cycle_time_us) {
    const block_timing_type timing = block_timing(nominal_frequency(), metering_mode());
    const int64_t step_us = timing.step_us;
    const int64_t cycle_us = processor_mode_400() ? step_us : 2 * step_us;
    if (acquisition_on && simulated_clock.seconds != 0) {
        const int64_t stamp_us = static_cast<int64_t>(simulated_clock.seconds) * 1000000 + simulated_clock.microseconds;
        if (stamp_us != last_stamp_time_us) {
            last_stamp_time_us = stamp_us;
            *cycle_time_us = stamp_us + step_us + cycle_us;
            return true;
        }
    }
    *cycle_time_us = last_cycle_time_us != 0 ? last_cycle_time_us + cycle_us : 0;
    return false;
}

}  // namespace

void sim_tick() {
    int64_t cycle_time_us = 0;
    const bool stamped = next_cycle_time(&cycle_time_us);
    if (!pace_cycle(cycle_time_us, stamped)) {
        // Not due: the next poll asks again for the same cycle.
        if (stamped) last_stamp_time_us = 0;
        return;
    }
    last_cycle_time_us = cycle_time_us;
    run_input_script_cycle();
    synthesise_cycle();
    calibrator_overwrite_cycle(metering_mode() == 1 ? 32 : 256);
    dsp_memory.space0[kDspDataReadyWord] = 1;
    dsp_half_cycle();
    // In the 400 Hz mode the processor takes the whole cycle as one block;
    // a second call would post the same cycle again, and every window and
    // every second would count each cycle twice.
    if (!processor_mode_400()) dsp_half_cycle();
}

namespace {

// Flickermeter test points (IEC 61000-4-15, sinusoidal modulation, Pinst,max
// = 1): modulation frequency in Hz and relative voltage change in percent.
constexpr uint16_t kFlickerTestPoints = 37;
constexpr float kFlickerTestHz[kFlickerTestPoints] = {
    0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f,
    7.0f, 7.5f, 8.0f, 8.8f, 9.5f, 10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 15.0f,
    16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f, 23.0f, 24.0f, 25.0f, 33.33f};
constexpr float kFlickerChange50[kFlickerTestPoints] = {
    2.325f, 1.397f, 1.067f, 0.879f, 0.747f, 0.645f, 0.564f, 0.497f, 0.442f, 0.396f, 0.357f, 0.325f, 0.300f,
    0.280f, 0.265f, 0.256f, 0.250f, 0.254f, 0.261f, 0.271f, 0.283f, 0.298f, 0.314f, 0.351f, 0.393f, 0.438f,
    0.486f, 0.537f, 0.590f, 0.646f, 0.704f, 0.764f, 0.828f, 0.894f, 0.964f, 1.037f, 2.128f};
constexpr float kFlickerChange60[kFlickerTestPoints] = {
    2.453f, 1.465f, 1.126f, 0.942f, 0.815f, 0.717f, 0.637f, 0.570f, 0.514f, 0.466f, 0.426f, 0.393f, 0.366f,
    0.346f, 0.332f, 0.323f, 0.321f, 0.329f, 0.341f, 0.355f, 0.373f, 0.394f, 0.417f, 0.469f, 0.528f, 0.592f,
    0.660f, 0.734f, 0.811f, 0.892f, 0.977f, 1.067f, 1.160f, 1.257f, 1.359f, 1.464f, 2.570f};

uint16_t flicker_test_index = 0;

}  // namespace

void clear_flicker_test() {
    flicker_test_index = 0;
    flicker_test_frequency = 0.0f;
    flicker_test_depth = 0.0f;
}

void flicker_test_step() {
    const float f = nominal_frequency();
    const float* change = (f > 49.0f && f < 51.0f) ? kFlickerChange50 : kFlickerChange60;
    const uint16_t i = flicker_test_index;
    flicker_test_frequency = kFlickerTestHz[i];
    flicker_test_depth = change[i] / 100.0f;
    console_printf("Freq=%G, %s Mod=%G%%;   ", static_cast<double>(kFlickerTestHz[i]), "Sine",
                   static_cast<double>(change[i]));
    flicker_test_index = static_cast<uint16_t>(i + 1 >= kFlickerTestPoints ? 0 : i + 1);
}

double flicker_test_zero() { return 0.0; }

void answer_fast_scope_request() {
    constexpr uint16_t channels = 8;
    constexpr uint16_t blocks = 8;
    constexpr uint16_t block_samples = 80;
    uint16_t* slot = dsp_memory.space3;  // slot 0
    std::memset(slot, 0, kFastSlotWords * sizeof(uint16_t));
    slot[0] = 1;
    slot[1] = 0xFF00;  // every channel present
    slot[2] = channels;
    slot[3] = channels * blocks * block_samples;
    const uint16_t cycle = dsp_hc_count();
    for (uint16_t b = 0; b < blocks; ++b) {
        uint16_t* header = slot + 4 + 4 * b;
        header[0] = 0;      // no trigger: asked for
        header[1] = 0;      // not empty
        header[2] = 0;      // from the cycle's first sample
        header[3] = cycle;
    }
    const double frequency = input_settings.freq_x100 / 100.0;
    const uint16_t frames = metering_mode() == 1 ? 32 : 256;
    for (uint32_t n = 0; n < static_cast<uint32_t>(blocks) * block_samples; ++n) {
        // The cycle's sample at that moment, as the fast channel reads it.
        const uint32_t frame = static_cast<uint32_t>(std::floor(n * 1e-6 * frequency * frames)) % frames;
        for (uint16_t ch = 0; ch < channels; ++ch) {
            float counts = board_fast_offset_counts;
            if (calibrator_connected()) {
                counts = calibrator_fast_counts(ch, n, static_cast<float>(frequency));
            } else if (hf_scale(ch) != 0.0f) {
                counts += sample_block[frame * kSampleChannels + ch] * lf_scale(ch) / hf_scale(ch);
            }
            // Frames of the eight values, the highest channel first.
            slot[kFastSlotSampleWord + n * channels + (channels - 1 - ch)] =
                static_cast<uint16_t>(limit_sample_f(std::round(counts)));
        }
    }
    pending_capture = 1;
}
