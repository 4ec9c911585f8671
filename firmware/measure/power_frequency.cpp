/*
 * Averages frequency readings over ten seconds, counts how many averages fall inside two ranges,
 * and counts harmonic windows by their signalling level. Both counters are kept in two banks:
 * accumulate_frequency switches banks when an interval ends, and close_frequency_interval later
 * turns the finished bank into a journal record. A pending flag links the two, so the close has to
 * run before the next interval ends. reset_frequency_state must come before setup_signalling_bins,
 * because it clears the bin list as well.
 */
#include "measure/power_frequency.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "base/record_store.h"
#include "base/stored_records.h"
#include "measure/dsp_memory.h"
#include "measure/measure_links.h"

namespace {

// Fields that start at zero have a meaning: started stays 0 until the first ten-second boundary,
// and first_done stays 0 until one interval has been closed and dropped.
struct frequency_module_state {
    uint16_t frequency_bank;
    float nominal;
    uint16_t island_system;
    uint16_t interval_seconds;
    uint16_t pending;
    uint16_t first_done;
    uint16_t started;
    frequency_interval_state interval[2];
    signalling_counts signalling[2];
    uint16_t signalling_bank;
    uint16_t bin_count;
    uint16_t bins[kSignallingBins];
    uint16_t phase_count;
    uint16_t fundamental_bin;
};

frequency_module_state fs;
journal_data_type compl_journal;
int16_t spectrum_re[3][kSpectrumBins];
int16_t spectrum_im[3][kSpectrumBins];

}  // namespace

// The nominal frequency is later a divisor and must not be zero. Just the lowest bit of island
// counts.
void reset_frequency_state(uint16_t island, uint16_t interval_seconds, float nominal_frequency) {
    std::memset(&fs, 0, sizeof fs);
    fs.island_system = island & 1;
    fs.interval_seconds = interval_seconds;
    fs.nominal = nominal_frequency;
}

uint32_t spectrum_line_bin(uint32_t frequency) {
    if (setup_block.metering_mode == 2) {
        const float nominal = setup_block.nominal_frequency;
        const float cycles = static_cast<float>(setup_block.window_cycles);
        if (nominal > 0.0f) {
            // Bins are one window length apart in frequency, so a line falls at its number of
            // cycles per window, rounded. With ten cycles of 16.67 Hz, 100 Hz gives 100 * 10 /
            // 16.67 = 60.
            const float k = std::floor(static_cast<float>(frequency) * cycles / nominal + 0.5f);
            return k < static_cast<float>(kSpectrumBins) ? static_cast<uint32_t>(k) : kSpectrumBins;
        }
    }
    return frequency / 5u;
}

void setup_signalling_bins(const uint32_t* frequencies) {
    const uint16_t circuit = setup_block.circuit_type;
    fs.phase_count = circuit == 0 ? 1 : (circuit == 1 || circuit == 4) ? 2 : 3;
    // A window of n fundamental cycles puts the fundamental in bin n, for example bin 10 for ten
    // cycles of 50 Hz.
    fs.fundamental_bin = setup_block.window_cycles;
    fs.bin_count = 0;
    for (uint16_t i = 0; i < kSignallingBins; ++i) {
        const uint32_t bin = spectrum_line_bin(frequencies[i]);
        // Bins beyond the computed spectrum would read past it.
        if (bin == 0 || bin >= kSpectrumBins) continue;
        fs.bins[fs.bin_count++] = static_cast<uint16_t>(bin);
    }
}

uint16_t accumulate_frequency(float f, const timestamp_type* stamp) {
    // The reference is taken before the banks switch, so the last ten-second value of an interval
    // still goes into the bank that is being closed.
    frequency_interval_state& s = fs.interval[fs.frequency_bank];
    if (fs.started) s.sum += f;
    const uint32_t seconds = stamp->seconds;
    // Ten-second blocks are aligned to the clock. The first boundary just starts the summing, so
    // no partial block is counted.
    if (seconds == 0 || seconds % 10 != 0) return 0;
    const uint16_t was = fs.started;
    fs.started = 1;
    if (fs.interval_seconds == 0) return 0;
    uint16_t result = 0;
    if (was && seconds % fs.interval_seconds == 0) {
        // The switch hands the other bank straight back for counting, which is why its record must
        // have been written and its counts cleared by now.
        fs.frequency_bank ^= 1;
        fs.signalling_bank ^= 1;
        if (fs.pending) put_console_text(" Frq_10_ovrun ");
        fs.pending = 1;
        s.stamp = *stamp;
        s.stamp.microseconds = 0;
        put_console_text(" Fr_10 ");
        result = 1;
    }
    if (was) {
        ++s.count;
        // 0.1 * sum is the mean only when ten readings arrived, one per second. With a nominal of
        // 50, a sum of 502 gives 50.2 / 50 = 1.004, inside both ranges. The bounds themselves are
        // excluded.
        const float r = (0.1f * s.sum) / fs.nominal;
        if (fs.island_system) {
            if (r > 0.98f && r < 1.02f) ++s.range1;
            if (r > 0.85f && r < 1.15f) ++s.range2;
        } else {
            if (r > 0.99f && r < 1.01f) ++s.range1;
            if (r > 0.94f && r < 1.04f) ++s.range2;
        }
        s.trigger_flags = 0;
        s.sum = 0.0f;
    }
    return result;
}

void check_signalling_spectra(const int16_t* const re[3], const int16_t* const im[3]) {
    if (fs.bin_count == 0) return;
    float worst = 0.0f;
    const uint16_t f = fs.fundamental_bin < kSpectrumBins ? fs.fundamental_bin : 0;
    for (uint16_t p = 0; p < fs.phase_count && p < 3; ++p) {
        int32_t best = 0;
        for (uint16_t i = 0; i < fs.bin_count; ++i) {
            const int32_t r = re[p][fs.bins[i]];
            const int32_t m = im[p][fs.bins[i]];
            // Adding as unsigned avoids signed overflow, which is undefined; two components of
            // 32767 sum to 2147352578, which still fits the signed result.
            const int32_t power = static_cast<int32_t>(static_cast<uint32_t>(r * r) + static_cast<uint32_t>(m * m));
            if (power > best) best = power;
        }
        const float fund = magnitude_f(static_cast<float>(re[p][f]), static_cast<float>(im[p][f]));
        // Compares the strongest signalling bin of the phase with its fundamental. A phase without
        // a fundamental contributes 0.
        const float ratio = fund > 0.0f ? std::sqrt(static_cast<float>(best)) / fund : 0.0f;
        if (ratio > worst) worst = ratio;
    }
    signalling_counts& c = fs.signalling[fs.signalling_bank];
    ++c.measured;
    // The worst phase decides for the whole window. A line of 40 against a fundamental of 10000 is
    // 0.004 and counts; 50 gives 0.005 and does not.
    if (worst < 0.005f) ++c.in_range;
}

void check_signalling_voltage() {
    if (fs.bin_count == 0) return;
    const int16_t* re[3];
    const int16_t* im[3];
    for (uint16_t p = 0; p < 3; ++p) {
        // Voltage channels are the even ones, hence 2 * p. The imaginary parts follow directly
        // after the kSpectrumBins real parts.
        const uint32_t word = kDspHarmonicWord + kDspHarmonicChannelWords * (2u * p);
        dsp_read_words(spectrum_re[p], word, 0, sizeof spectrum_re[p]);
        dsp_read_words(spectrum_im[p], word + kSpectrumBins, 0, sizeof spectrum_im[p]);
        re[p] = spectrum_re[p];
        im[p] = spectrum_im[p];
    }
    check_signalling_spectra(re, im);
}

void close_frequency_interval() {
    if (!fs.pending) return;
    // accumulate_frequency has already switched, so the finished counts are in the bank that is
    // not current.
    frequency_interval_state& s = fs.interval[fs.frequency_bank ^ 1];
    signalling_counts& c = fs.signalling[fs.signalling_bank ^ 1];
    journal_data_type& j = compl_journal;
    std::memset(&j, 0, sizeof j);
    j.header.record_type = DB_JOURNAL;
    j.header.time = s.stamp;
    j.journal_kind = COMPL;
    j.value_kind = VALUE_PRS;
    j.values[0] = s.range1;
    j.values[1] = s.range2;
    j.values[2] = s.count;
    j.values[3] = c.in_range;
    j.values[4] = c.measured;
    // Cleared even when no record is written, since this bank is counted into again after the next
    // switch.
    s.range1 = 0;
    s.range2 = 0;
    s.count = 0;
    c.in_range = 0;
    c.measured = 0;
    // The first interval starts at whichever ten-second boundary came first and may be incomplete,
    // so it is dropped. The check runs before the copy so that marks it sets in the journal are
    // stored too.
    if (fs.first_done) {
        measure_links.qos_check_frequency(&j);
        db_generic_type record{};
        std::memcpy(record.bytes, &j, sizeof j);
        db_write_record(&record);
    }
    fs.first_done = 1;
    fs.pending = 0;
}

// Replaces the previous word in both current banks; bits are not merged.
void set_frequency_event_word(uint16_t word) {
    fs.interval[fs.frequency_bank].trigger_flags = word;
    fs.signalling[fs.signalling_bank].trigger_flags = word;
}

const frequency_interval_state* frequency_state(uint16_t bank) { return &fs.interval[bank & 1]; }
const signalling_counts* signalling_state(uint16_t bank) { return &fs.signalling[bank & 1]; }
uint16_t current_frequency_bank() { return fs.frequency_bank; }
uint16_t signalling_bin_count() { return fs.bin_count; }
const uint16_t* signalling_bin_list() { return fs.bins; }
