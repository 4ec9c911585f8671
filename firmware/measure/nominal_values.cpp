/*
 * Snaps measured voltages and frequencies to nominal ones by testing them against constant bands,
 * and falls back to 60 Hz or to the measured voltage when no band fits. detect_nominal_values
 * joins the steps: it waits for a cycle, averages the channels that count for the circuit type,
 * then hands the results to the two classifiers. Classifying a frequency is more than a lookup,
 * since it also rewrites fields of setup_block and run_state, so calling it changes the working
 * setup.
 */
#include "measure/nominal_values.h"

namespace {
struct band {
    float low;
    float high;
};
// The third and fourth bands overlap from 50.9 to 57.6 Hz, so the relation is not transitive: 45
// matches 55 and 55 matches 65, but 45 does not match 65.
const band frequency_bands[5] = {{15.6f, 17.6f}, {19.0f, 21.0f}, {42.4f, 57.6f}, {50.9f, 69.1f}, {350.0f, 450.0f}};
}  // namespace

uint16_t same_frequency_band(float a, float b) {
    for (const band& x : frequency_bands)
        if (a > x.low && a < x.high && b > x.low && b < x.high) return 1;
    return 0;
}

#include "base/records.h"

namespace {
struct voltage_row {
    float low;
    float high;
    float nominal;
};
// Bounds are inclusive and the first matching row wins, so row order matters where rows overlap.
// Between rows there are gaps: 224.95 V fits neither 220 nor 230 and stays as measured.
const voltage_row phase_rows[] = {
    {105, 130, 120},       {215, 224.9f, 220},    {225, 235, 230},          {236, 265, 240},
    {265.1f, 300.1f, 277}, {470, 490, 480},       {550, 650, 600},          {6480, 7920, 7200},
    {6858, 8382, 7620},    {7173, 8767, 7970},    {12960, 15840, 14400},    {179280, 219120, 199200},
};
const voltage_row line_rows[] = {
    {200, 216, 208},          {390, 410, 400},          {2160, 2640, 2400},       {3744, 4576, 4160},
    {4320, 5280, 4800},       {6210, 7590, 6900},       {12420, 15180, 13800},    {20700, 25300, 23000},
    {31050, 37950, 34500},    {41400, 50600, 46000},    {62100, 75900, 69000},    {103500, 126500, 115000},
    {124200, 151800, 138000}, {144900, 177100, 161000}, {207000, 253000, 230000}, {310500, 379500, 345000},
    {450000, 550000, 500000}, {688500, 841500, 765000}, {99000, 121000, 110000},
};
const float wye_levels[] = {120, 277, 7200, 7620, 7970, 14400, 199200};
const float delta_levels[] = {208,   480,   600,   2400,   4160,   4800,   6900,   13800,  23000,  34500,
                              46000, 69000, 115000, 138000, 161000, 230000, 345000, 500000, 765000, 110000};

template <std::size_t N>
bool in_level(const float (&levels)[N], float v) {
    for (float n : levels)
        if (v >= n * 0.8f && v <= n * 1.2f) return true;
    return false;
}
// Wye is tested first and wins where the 20 % bands overlap: 230 V lies within 20 % of both 277
// and 208 and yields 1, while 208 V yields 2.
uint16_t level_of(float v) { return in_level(wye_levels, v) ? 1 : in_level(delta_levels, v) ? 2 : 0; }
}  // namespace

// The last branch takes whatever fits no other class, including exactly 55 Hz and a reading of
// zero. The wide flag affects just the 50 and 60 Hz classes.
void frequency_tracking_range(uint16_t wide, float f, float* min, float* max) {
    if (f > 15.6f && f < 17.6f) {
        *min = 15.6f, *max = 17.6f;
    } else if (f > 19.0f && f < 21.0f) {
        *min = 19.0f, *max = 21.0f;
    } else if (f > 45.0f && f < 55.0f) {
        *min = wide ? 25.0f : 42.4f, *max = wide ? 70.0f : 57.6f;
    } else if (f > 350.0f && f < 450.0f) {
        *min = 350.0f, *max = 450.0f;
    } else {
        *min = wide ? 25.0f : 50.9f, *max = wide ? 70.0f : 69.1f;
    }
}

float classify_nominal_frequency(float f) {
    setup_block.metering_mode = 0;
    setup_block.tracking_mode = 2;
    setup_block.sync_channel = 0;
    // These are the 50 and 60 Hz values; the 400 Hz branch replaces both sample counts, so they
    // must be set before the tests.
    run_state.samples_per_cycle = 256;
    run_state.samples_per_half_cycle = 128;
    float nominal = 60.0f;
    if (f > 15.6f && f < 17.6f) {
        nominal = 16.666666f;
        setup_block.metering_mode = 2;
    } else if (f > 19.0f && f < 21.0f) {
        nominal = 20.0f;
        setup_block.metering_mode = 2;
    } else if (f > 45.0f && f < 55.0f) {
        nominal = 50.0f;
    } else if (f > 350.0f && f < 450.0f) {
        nominal = 400.0f;
        setup_block.metering_mode = 1;
        run_state.samples_per_cycle = 32;
        run_state.samples_per_half_cycle = 32;
    }
    float min = 0, max = 0;
    // Passing the nominal rather than the measured value picks the same class, because each
    // nominal lies inside its own band.
    frequency_tracking_range(0, nominal, &min, &max);
    setup_block.tracking_min = min;
    setup_block.tracking_max = max;
    return nominal;
}

float standard_supply_voltage(float v, uint16_t circuit_type) {
    bool line = circuit_type == 2 || circuit_type == 4;
    const voltage_row* rows = line ? line_rows : phase_rows;
    std::size_t n = line ? sizeof line_rows / sizeof line_rows[0] : sizeof phase_rows / sizeof phase_rows[0];
    for (std::size_t i = 0; i < n; ++i)
        if (v >= rows[i].low && v <= rows[i].high) return rows[i].nominal;
    return v;
}

uint16_t classify_voltage_level(float a, float b, float c) {
    uint16_t level = level_of(a);
    // Phases in different levels yield 0, as do three phases that fit no level.
    if (level_of(b) != level || level_of(c) != level) return 0;
    return level;
}

#include "base/key_wait.h"
#include "measure/half_cycle_service.h"

void detect_nominal_values(float* voltage, float* current, float* frequency) {
    while (wait_key_or_waveform() != 0) {
    }
    struct circuit_row {
        uint16_t phases, voltage_divisor, current_divisor, voltage_bits;
    };
    // The divisor equals the number of bits set in voltage_bits, so v becomes a mean. Type 6 uses
    // channels 0 and 2: 120 V and 122 V give 242 / 2 = 121, which rounds to 120. Its current is
    // still averaged over three channels.
    static const circuit_row rows[8] = {{1, 1, 1, 0x1}, {2, 2, 2, 0x3}, {3, 3, 3, 0x7}, {3, 3, 3, 0x7},
                                        {2, 2, 2, 0x3}, {4, 4, 4, 0xF}, {3, 2, 3, 0x5}, {3, 2, 3, 0x3}};
    // An unknown circuit type is treated as type 0, both here and in the voltage lookup below.
    uint16_t type = setup_block.circuit_type < 8 ? setup_block.circuit_type : 0;
    const circuit_row& r = rows[type];
    float v = 0, i = 0;
    for (uint16_t p = 0; p < r.phases; ++p) {
        if (r.voltage_bits & (1u << p)) v += realtime_wave_record.rms[p];
        i += realtime_wave_record.rms[4 + p];
    }
    v /= static_cast<float>(r.voltage_divisor);
    i /= static_cast<float>(r.current_divisor);
    *frequency = classify_nominal_frequency(realtime_wave_record.frequency);
    *voltage = standard_supply_voltage(v, type);
    *current = i;
}
