/*
 * Processes one measuring window of stored half-cycle blocks into flicker and harmonic results.
 * dsp_window_control turns a host request into a start count and a pending mark in dsp_state;
 * dsp_window_process later consumes the mark and runs the analyses. The harmonic pass first
 * derives RMS and deviation records from the ring's mean squares, then transforms the channels one
 * by one, voltage before current, because the power sums need both spectra of a pair. Spectra and
 * summaries live in static buffers that are reused from channel to channel and posted to space 0
 * as each channel finishes.
 */
#include "measure/dsp_window.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "measure/dsp_memory.h"
#include "measure/dsp_program.h"
#include "measure/fft.h"
#include "measure/flicker.h"
#include "measure/freq_track.h"

namespace {

constexpr uint16_t window_flag_word = 19;
constexpr uint32_t row_field_bytes = 4;
// Byte offset of field 1 of block row 0 within a half-cycle block.
constexpr uint32_t row_mean_square_byte = 104 + 4;
constexpr uint32_t row_bytes = 36;

// Squares of the telephone-influence weights of harmonics 1..50.
constexpr double tif_weights_60[50] = {
    0.5,   5,     30,    110,   225,   400,   650,   960,   1320,  1670,  2260,  2760,  3360,
    3850,  4350,  4800,  5100,  5400,  5630,  5950,  6050,  6200,  6370,  6650,  6680,  6800,
    6970,  7200,  7320,  7570,  7820,  8080,  8330,  8600,  8830,  9080,  9330,  9600,  9840,
    10080, 10340, 10540, 10600, 10480, 10390, 10300, 10210, 10000, 9820,  9670};
constexpr double tif_weights_50[50] = {
    0.2,  4,    20,   50,   125,  225,  385,  560,  800,  1100, 1350, 1670, 2150, 2590, 3000, 3520, 3910,
    4350, 4700, 5000, 5250, 5500, 5750, 5950, 5970, 6100, 6290, 6450, 6660, 6680, 6780, 6950, 7080, 7250,
    7350, 7570, 7800, 8000, 8210, 8400, 8610, 8830, 9030, 9240, 9450, 9660, 9870, 10080, 10290, 10500};

// Squares the weights at compile time, because they multiply powers rather than amplitudes.
struct tif_tables {
    float w60[50];
    float w50[50];
    constexpr tif_tables() : w60{}, w50{} {
        for (int i = 0; i < 50; ++i) {
            w60[i] = static_cast<float>(tif_weights_60[i] * tif_weights_60[i]);
            w50[i] = static_cast<float>(tif_weights_50[i] * tif_weights_50[i]);
        }
    }
};
constexpr tif_tables tif_squares;

// Working storage of the harmonic window.
harmonic_channel_block_type channel_blocks[2];  // voltage and current of the phase in hand
// Reused for each channel, so it is cleared at the start of a channel and posted at its end.
harmonic_summary_type channel_summary;
window_record window_records[harmonic_window_rows];
uint32_t group_powers[harmonic_line_powers];

// The harmonic pass gets past its entry test only with the count at zero, so a positive value here
// means it was raised during the run and the pass should be abandoned.
bool skipping() { return harmonic_skip_count > 0; }

uint16_t setup_word(int w) { return dsp_state.setup.words[w]; }

// The mean square of a block row, read from the ring block of a count.
float ring_mean_square(uint16_t count, uint16_t row, uint16_t mode) {
    const hc_ring_place_type place = hc_ring_place(count, mode);
    // Row 8, for example, is at byte 108 + 36 * 8 = 396, which is word 198 of the block.
    const uint32_t byte = row_mean_square_byte + row_bytes * row;
    const uint16_t* source = dsp_space(place.space) + place.word + byte / 2;
    float v = 0.0f;
    dsp_fetch_words(source, &v, place.space, row_field_bytes);
    return v;
}

void post(const void* source, uint32_t word, uint32_t bytes) {
    dsp_post_words(source, dsp_memory.space0 + word, 0, bytes);
}

float fsqrt(float x) { return std::sqrt(x); }

}  // namespace

void dsp_window_control() {
    uint16_t flag = 0;
    dsp_read_words(&flag, window_flag_word, 0, sizeof flag);
    if (flag == 1) {
        // The span is in ring blocks: two per cycle normally, one per cycle in metering mode 1.
        // Twelve cycles give 24, and with the count at 10 the start wraps to 65522, which the
        // 16-bit count arithmetic expects.
        uint16_t span = static_cast<uint16_t>(2 * dsp_state.setup.words[setup_window_cycles]);
        if (dsp_state.setup.words[setup_metering_mode] == 1) span /= 2;
        dsp_state.window_start = static_cast<uint16_t>(dsp_state.count - span);
        // A request that finds a window still pending cancels it instead of queueing a second one;
        // the following request sets the mark again.
        if (dsp_state.window_pending) {
            console_printf("X2");
            dsp_state.window_pending = 0;
        } else {
            dsp_state.window_pending = 1;
        }
    }
    // Written whether or not a request was found, and it replaces the 1, so one request is taken
    // only once.
    uint16_t looked = 4;
    dsp_write_words(&looked, window_flag_word, 0, sizeof looked);
}

// Window bit 1 reports the flicker pass, which runs only in metering mode 0, and bit 2 a harmonic
// pass that ran to the end. The pending mark is cleared either way, so an abandoned window is not
// retried.
void dsp_window_process() {
    if (!dsp_state.window_pending) return;
    interrupts_off();
    dsp_state.status.window_bits = 0;
    if (dsp_state.setup.words[setup_metering_mode] == 0) {
        dsp_flicker_window();
        dsp_state.status.window_bits |= 1;
    }
    if (dsp_harmonic_window() == 1) dsp_state.status.window_bits |= 2;
    dsp_state.window_pending = 0;
    interrupts_on();
}

// Copies one channel's samples in time order, 128 per half cycle, so the buffer needs 128 *
// half_cycles entries. The lower half of the ring slots is in space 1 and the upper half in space
// 2. Masking the start count works only while the slot count is a power of two.
void fetch_window_samples(uint16_t start, uint16_t channel, int16_t* buffer, uint16_t half_cycles) {
    uint16_t slot = start & (kHcRingSlots - 1);
    for (uint16_t i = 0; i < half_cycles; ++i) {
        const uint16_t space = slot < kHcRingSlots / 2 ? 1 : 2;
        const uint32_t word = (slot % (kHcRingSlots / 2)) * kHcBlockWords + kHcSamplesWord + 128u * (channel & 7);
        dsp_fetch_words(dsp_space(space) + word, buffer + 128u * i, space, 256);
        slot = slot == kHcRingSlots - 1 ? 0 : static_cast<uint16_t>(slot + 1);
    }
}

// Same walk for metering mode 1, where a block holds 32 samples per channel. The slot comes from a
// remainder, so this ring size need not be a power of two.
void fetch_window_samples_400(uint16_t start, uint16_t channel, int16_t* buffer, uint16_t blocks) {
    uint16_t slot = start % kHcRingSlots400;
    for (uint16_t i = 0; i < blocks; ++i) {
        const uint16_t space = slot < kHcRingSlots400 / 2 ? 1 : 2;
        const uint32_t word =
            (slot % (kHcRingSlots400 / 2)) * kHcBlockWords400 + kHcSamplesWord + 32u * (channel & 7);
        dsp_fetch_words(dsp_space(space) + word, buffer + 32u * i, space, 64);
        slot = slot == kHcRingSlots400 - 1 ? 0 : static_cast<uint16_t>(slot + 1);
    }
}

// Reads one block per cycle, the second of each pair: start 100 with 12 cycles reads counts 101,
// 103 and so on to 123.
float window_mean_square_sum(uint16_t start, uint16_t row, uint16_t cycles) {
    float sum = 0.0f;
    for (uint16_t c = 0; c < cycles; ++c)
        sum += ring_mean_square(static_cast<uint16_t>(start + 2 * c + 1), row, 0);
    return sum;
}

// Here a block covers a whole cycle, so consecutive counts are read.
float window_mean_square_sum_400(uint16_t start, uint16_t row, uint16_t cycles) {
    float sum = 0.0f;
    for (uint16_t c = 0; c < cycles; ++c) sum += ring_mean_square(static_cast<uint16_t>(start + c), row, 1);
    return sum;
}

// Each square is at most 2^30 and fits a signed word, but two of them can reach 2^31, so the sum
// is made unsigned.
uint32_t bin_power(int16_t re, int16_t im) {
    const int32_t a = re;
    const int32_t b = im;
    return static_cast<uint32_t>(a * a) + static_cast<uint32_t>(b * b);
}

// With n cycles in the window, harmonic g falls on bin g * n. Even entries take that bin and odd
// entries the bins up to the next harmonic: for n = 12, entry 2 is bin 12 and entry 3 sums bins 13
// to 23. Bins past the spectrum count as 0, and a band sum too large for 32 bits is held at the
// maximum.
void harmonic_group_powers(const int16_t* re, const int16_t* im, uint16_t groups, uint16_t n, uint32_t* out) {
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t centre = g * n;
        out[2 * g] = centre < harmonic_bins ? bin_power(re[centre], im[centre]) : 0;
        uint64_t band = 0;
        for (uint32_t k = centre + 1; k < (g + 1) * n && k < harmonic_bins; ++k) band += bin_power(re[k], im[k]);
        out[2 * g + 1] = band > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(band);
    }
}

// The count is in list entries, not terms, since every second entry is skipped: first 4 with count
// 98 adds entries 4 to 100, which are harmonics 2 to 50.
float sum_harmonic_entries(const uint32_t* groups, int first, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; i += 2) {
        const int e = first + i;
        if (e >= harmonic_line_powers) break;
        sum += static_cast<float>(groups[e]);
    }
    return sum;
}

// Entry 2 is the fundamental. Its ratio to the other powers is rooted to give an amplitude
// percentage: 100 against 10000 gives 10 percent. Interharmonics start at entry 3, so the band
// below the fundamental is left out.
void harmonic_distortion_ratios(uint16_t h_count, const uint32_t* groups, float* summary, float bin_scale) {
    const float fundamental = static_cast<float>(groups[2]);
    const float harmonic_sum = sum_harmonic_entries(groups, 4, h_count);
    const float interharmonic_sum = sum_harmonic_entries(groups, 3, h_count);
    // Without a fundamental there is nothing to be in percent of: 0, not a NaN
    // that would travel into records and limit checks.
    summary[summary_thd] = fundamental > 0.0f ? 100.0f * fsqrt(harmonic_sum / fundamental) : 0.0f;
    summary[summary_tid] = fundamental > 0.0f ? 100.0f * fsqrt(interharmonic_sum / fundamental) : 0.0f;
    summary[summary_harmonic_rss] = bin_scale * fsqrt(harmonic_sum);
    summary[summary_interharmonic_rss] = bin_scale * fsqrt(interharmonic_sum);
}

// The top harmonic is the lowest of 50, the last group and the last one the transform's bins
// reach. With 52 groups, n = 12 and 6 rows it is 50, giving 98 entries; with 9 groups, n = 80 and
// 5 rows it is 639 / 80 = 7, giving 12.
uint16_t distortion_entry_count(uint16_t groups, uint16_t n, uint16_t rows) {
    uint32_t top = 50;
    if (groups > 0 && groups - 1u < top) top = groups - 1u;
    if (n > 0 && (128u * rows - 1u) / n < top) top = (128u * rows - 1u) / n;
    return top >= 2 ? static_cast<uint16_t>(2 * (top - 1)) : 0;
}

// Power-weighted mean of h squared over harmonics 1 to count - 1. Powers of 100 at h = 1 and 4 at
// h = 5 give 200 / 104, about 1.92. The 64-bit total cannot overflow over so few 32-bit powers,
// and an empty spectrum gives 0.
float k_factor(uint16_t count, const uint32_t* groups) {
    uint64_t all = 0;
    float weighted = 0.0f;
    for (uint32_t h = 1; h < count && 2 * h < harmonic_line_powers; ++h) {
        all += groups[2 * h];
        weighted += static_cast<float>(h * h) * static_cast<float>(groups[2 * h]);
    }
    return all == 0 ? 0.0f : weighted / static_cast<float>(all);
}

// A k of 1 gives 1, and k = 4 with b = 1 gives the root of 2 / 5, about 0.63. The cap matters for
// k below 1, such as the 0 that k_factor returns for an empty spectrum.
float transformer_derating(float k, float b) {
    const float d = fsqrt((1.0f + b) / (k * b + 1.0f));
    return d > 1.0f ? 1.0f : d;
}

// Any frequency other than 60 uses the 50 Hz weights. h_count is exclusive, so 50 covers harmonics
// 1 to 49. The two results share the weighted sum and differ in the divisor: total power or the
// fundamental alone.
void tif_weighted_ratios(uint16_t h_count, uint16_t frequency, const uint32_t* groups, float* summary) {
    const float* w = frequency == 60 ? tif_squares.w60 : tif_squares.w50;
    const float fundamental = static_cast<float>(groups[2]);
    const int last = h_count < 50 ? h_count : 50;
    float total = 0.0f;
    float weighted = 0.0f;
    for (int h = 1; h < last; ++h) {
        const float p = static_cast<float>(groups[2 * h]);
        total += p;
        weighted += p * w[h - 1];
    }
    summary[summary_tif_total] = total != 0.0f ? fsqrt(weighted / total) : 0.0f;
    summary[summary_tif_fundamental] = fundamental != 0.0f ? fsqrt(weighted / fundamental) : 0.0f;
}

// Sums real power from harmonic 2 up to h_count - 1, leaving out the fundamental. Magnitudes of
// 100 and 10 in opposite phase add -1000 to the signed sum and 1000 to the unsigned one.
void harmonic_power(uint16_t n, uint16_t h_count, float scale, const int16_t* vre, const int16_t* vim,
                    const int16_t* ire, const int16_t* iim, float* summary) {
    float signed_sum = 0.0f;
    float unsigned_sum = 0.0f;
    for (uint32_t h = 2; h < h_count; ++h) {
        const uint32_t k = h * n;
        if (k >= harmonic_bins) break;
        const float pv = static_cast<float>(bin_power(vre[k], vim[k]));
        const float pi = static_cast<float>(bin_power(ire[k], iim[k]));
        // Real and imaginary parts are passed in swapped order for both channels, which only flips
        // the sign of the angle difference, and the cosine ignores that sign.
        const float av = std::atan2(static_cast<float>(vre[k]), static_cast<float>(vim[k]));
        const float ai = std::atan2(static_cast<float>(ire[k]), static_cast<float>(iim[k]));
        const float p = fsqrt(pv * pi) * std::cos(av - ai);
        signed_sum += p;
        unsigned_sum += std::fabs(p);
    }
    summary[summary_signed_power] = scale * signed_sum;
    summary[summary_unsigned_power] = scale * unsigned_sum;
}

// Returns 1 only after all eight channels are posted. On an early 0, whatever was posted before
// the stop stays in space 0.
uint16_t dsp_harmonic_window() {
    // Each call uses up one count, so a value of 3 drops three windows.
    if (harmonic_skip_count > 0) {
        --harmonic_skip_count;
        return 0;
    }
    const uint16_t mode = setup_word(setup_metering_mode);
    const uint16_t n = setup_word(setup_window_cycles);
    const uint16_t rows = setup_word(setup_fft_rows) == 6 ? 6 : 5;
    const uint16_t h_count = setup_word(setup_harmonic_count);
    const uint16_t system = setup_word(setup_system_frequency);
    const uint16_t circuit = setup_word(setup_circuit_type);
    const uint16_t start = dsp_state.window_start;
    // Harmonics to the 50th in 50 and 60 Hz systems alike: both windows
    // hold bins to the 64th, and the line-power list has room for 52 groups.
    const uint16_t groups = system == 400 ? 9 : 52;
    const uint16_t distortion_count = distortion_entry_count(groups, n, rows);
    // A window never holds more samples than the buffer.
    const uint16_t max_cycles = mode == 1 ? fft_window_elements / 32 : fft_window_elements / 256;
    const uint16_t cycles = n > max_cycles ? max_cycles : n;

    float nominal = dsp_setup_float(dsp_state.setup, setup_nominal_volts);
    // For circuit type 2 the nominal is a line voltage, so the phase rows compare with it divided
    // by the root of 3: 480 becomes about 277.
    if (circuit == 2) nominal *= 0.57735026f;
    float percent = 100.0f / nominal;

    for (uint16_t t = 0; t < harmonic_window_rows; ++t) {
        const float sum = mode == 1 ? window_mean_square_sum_400(start, t, cycles)
                                    : window_mean_square_sum(start, t, cycles);
        window_record& w = window_records[t];
        w.rms = cycles ? fsqrt(sum / static_cast<float>(cycles)) : 0.0f;
        w.under_percent = 0.0f;
        w.over_percent = 0.0f;
        const bool phase_row = t <= 2;
        const bool line_row = t >= 8;
        if (!phase_row && !line_row) continue;
        // From row 8 on, the comparison is with the line voltage. The step is applied once and
        // holds for later rows, so the rows must be visited in ascending order; the percent factor
        // shrinks by the same ratio to stay 100 / nominal.
        if (t == 8) {
            nominal *= 1.7320508f;
            percent *= 0.57735026f;
        }
        // Without a nominal there is nothing to deviate from.
        if (!(nominal > 0.0f)) continue;
        // At nominal 120, an RMS of 114 is recorded as 5 percent under. The side that does not
        // apply stays 0.
        if (w.rms < nominal) w.under_percent = (nominal - w.rms) * percent;
        if (w.rms > nominal) w.over_percent = (w.rms - nominal) * percent;
    }
    if (skipping()) return 0;
    post(window_records, kDspHarmonicTrailerWord, sizeof window_records);

    for (uint16_t k = 0; k < 8; ++k) {
        // Even channels use block 0 and odd ones block 1, so a voltage spectrum is still in place
        // when the current of its pair is processed.
        harmonic_channel_block_type& block = channel_blocks[k & 1];
        float* summary = channel_summary.entry;
        std::memset(&channel_summary, 0, sizeof channel_summary);
        const float s = dsp_setup_float(dsp_state.setup, dsp_curve_word(k, 0));

        // Clearing first leaves zeros after a window shorter than the buffer and removes the
        // previous channel's data.
        std::memset(fft_real, 0, sizeof fft_real);
        std::memset(fft_imag, 0, sizeof fft_imag);
        int samples;
        if (mode == 1) {
            fetch_window_samples_400(start, k, fft_real, cycles);
            samples = cycles * 32;
        } else {
            fetch_window_samples(start, k, fft_real, static_cast<uint16_t>(2 * cycles));
            samples = cycles * 256;
        }
        if (skipping()) return 0;

        // Peak and mean are taken from the samples before the transform runs.
        summary[summary_peak] = s * static_cast<float>(sample_peak(fft_real, samples));
        summary[summary_dc] = samples ? s * sample_sum(fft_real, samples) / static_cast<float>(samples) : 0.0f;
        summary[summary_rms] = window_records[channel_order(circuit, k) % harmonic_window_rows].rms;

        const int16_t exponent = rc_fft_run(rows);
        // Bins the transform does not produce (and the line powers beyond
        // the groups) are cleared, so nothing of an earlier setup remains.
        std::memset(&block, 0, sizeof block);
        fft_copy_bins(block.re, block.im, rows);
        if (skipping()) return 0;

        std::memset(group_powers, 0, sizeof group_powers);
        harmonic_group_powers(block.re, block.im, groups, n, group_powers);
        if (skipping()) return 0;

        // The DC entry comes from the sample mean rather than from bin 0, which is why the scaling
        // loop below starts at 1.
        block.line_power[0] = summary[summary_dc] * summary[summary_dc];
        // Undoes the transform's scaling through its returned exponent and applies the channel
        // scale. With s = 1, 6 rows and exponent 6 it is 1 / 6 / 1.414, about 0.118. Powers need
        // its square.
        const float bin_scale =
            (s / static_cast<float>(rows)) * std::ldexp(1.0f, exponent - 6) / 1.4142135f;
        block.bin_scale = bin_scale;
        const float scale_squared = bin_scale * bin_scale;
        for (int i = 1; i < 2 * groups && i < harmonic_line_powers; ++i)
            block.line_power[i] = static_cast<float>(group_powers[i]) * scale_squared;

        if (skipping()) return 0;
        harmonic_distortion_ratios(distortion_count, group_powers, summary, bin_scale);
        summary[summary_crest] = summary[summary_rms] != 0.0f ? summary[summary_peak] / summary[summary_rms] : 0.0f;
        if (skipping()) return 0;

        if (mode == 0 || mode == 2) {
            tif_weighted_ratios(h_count, system, group_powers, summary);
            if (skipping()) return 0;
        }
        // Current channels only. The power sums use the voltage block filled one step earlier, and
        // the product of both bin scales brings them from raw bins to scaled units.
        if (k & 1) {
            if (mode == 0) {
                summary[summary_k_factor] = k_factor(50, group_powers);
                if (skipping()) return 0;
                summary[summary_derating] =
                    transformer_derating(summary[summary_k_factor], dsp_setup_float(dsp_state.setup, setup_derating));
                // Needs the ratio set by tif_weighted_ratios above, so that call must come first.
                summary[summary_tif_product] = summary[summary_tif_fundamental] * summary[summary_rms];
                if (skipping()) return 0;
            }
            const harmonic_channel_block_type& volts = channel_blocks[0];
            harmonic_power(n, h_count, volts.bin_scale * block.bin_scale, volts.re, volts.im, block.re, block.im,
                           summary);
            if (skipping()) return 0;
        }
        post(&block, kDspHarmonicWord + static_cast<uint32_t>(kDspHarmonicChannelWords) * k, sizeof block);
        if (skipping()) return 0;
        post(&channel_summary, kDspHarmonicSummaryWord + 32u * k, sizeof channel_summary);
        if (skipping()) return 0;
    }
    return 1;
}
