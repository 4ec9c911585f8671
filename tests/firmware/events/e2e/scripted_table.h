#pragma once
// The table of scripted disturbances: the script lines of each after the
// steady start (screen_test::lagging_supply), the wave tables they use, and
// what each must give.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "events_e2e_fixture.h"

namespace events_e2e {

// One cycle of a capacitor being switched in at 112 degrees: the voltage
// collapses by `depth` of its instantaneous value and rings back at
// `ring_hz` (60 Hz system), decaying within half a cycle. 128 values with
// the RMS that the board plays at the script's rms.
inline void capacitor_table(std::ostringstream& out, int number, double depth, double ring_hz) {
    std::vector<double> cap(128);
    double squares = 0.0;
    const double period = 128.0 * 60.0 / ring_hz;  // table values a ring period
    for (int k = 0; k < 128; ++k) {
        double v = std::sin(2 * M_PI * k / 128.0);
        if (k >= 40) {
            const double step = -depth * std::sin(2 * M_PI * 40 / 128.0);
            v += step * std::exp(-(k - 40) / 15.0) * std::cos(2 * M_PI * (k - 40) / period);
        }
        cap[static_cast<size_t>(k)] = v;
        squares += v * v;
    }
    const double scale = 378880.0 / std::sqrt(squares / 128.0);
    out << "wave " << number << "\n";
    for (double v : cap) out << std::lround(v * scale) << "\n";
}

// Wave tables: 0 a pure sine; 5 the developers' capacitor switching, a
// 600 Hz ring of 0.7 of the voltage. The board plays only a table's
// harmonics below its stepping limit, so the table's instant collapse
// undershoots by some 9 % of its step: at 0.8 the notch reached 0.12 of
// the peak, one tenth-of-peak row from zero, where the shape grid rightly
// reads a dropout that takes the oscillation's start. At 0.7 it stays at
// 0.22.
inline std::string wave_tables() {
    std::ostringstream out;
    const double a = 535817.0;
    out << "wave 0\n";
    for (int k = 0; k < 128; ++k) out << std::lround(a * std::sin(2 * M_PI * k / 128.0)) << "\n";
    capacitor_table(out, 5, 0.7, 600.0);
    return out.str();
}

struct scripted_case {
    const char* name;
    const char* disturbance;  // script lines after the steady start
    // The LF_Event expected: kind (0 none), parameters, half cycles.
    uint16_t kind;
    uint16_t params;
    uint32_t half_cycles;
    // A characterised transient expected on this input (-1 none), of this
    // kind; for an oscillation its ring frequency (0: none), for an impulse
    // its phase angle (-1: not asked).
    int transient_input;
    uint16_t transient_kind;
    float ring_hz;
    float angle;
    // Direction code of the RMS event (0: not asked) and capacitor
    // switching kind of the transient (-1: not asked).
    uint16_t direction;
    int switching;
    // The transient's own rise above the wave it rides on, in volts (-1:
    // not asked): for the capacitor, its ring above the collapsed wave.
    float excursion = -1.0f;
};

inline const scripted_case scripted_cases[] = {
    {"sag_a_50_percent_10_cycles", "rms 60 input 0\ncycle 10\nrms 120 input 0\n", 1, 0x1, 21, -1, 0, 0, -1, 0, -1},
    {"interruption_three_phase", "rms 0 input 0 1 2 3 4 5\ncycle 10\nrms 120 input 0 2 4\nrms 10 input 1 3 5\n", 3,
     0x7, 22, -1, 0, 0, -1, 0, -1},
    {"swell_b_115_percent", "rms 138 input 2\ncycle 30\nrms 120 input 2\n", 2, 0x2, 61, -1, 0, 0, -1, 0, -1},
    // The ring rises 0.425 of the table's crest above the wave: 71.7 V at 120 V.
    {"capacitor_switching_a", "wave 5 input 0\ncycle 1\nwave 9 input 0\n", 0, 0, 0, 0, TRANS_CAPSW, 600.0f, -1, 0,
     EVENT_SWITCHING_RESTRIKE, 71.7f},
    // VC leads by 120 degrees: its own 45 degrees lie at 285 of the cycle.
    {"impulse_600_v_c_at_45_degrees", "imp 600 input 4\niphase 285 input 4\ncycle 1\nimp 0 input 4\n", 0, 0, 0, 2,
     TRANS_MULT_ZERO_CROSS, 0, 45.0f, 0, -1, 600.0f},
    {"sag_downstream_current_rises",
     "rms 84 input 0\nrms 30 input 1\nphase -75 input 1\ncycle 10\nrms 120 input 0\nrms 10 input 1\nphase -30 input 1\n",
     1, 0x1, 21, -1, 0, 0, -1, EVENT_DIRECTION_DOWNSTREAM, -1},
    {"sag_upstream_current_drops", "rms 84 input 0\nrms 7 input 1\ncycle 10\nrms 120 input 0\nrms 10 input 1\n", 1,
     0x1, 21, -1, 0, 0, -1, EVENT_DIRECTION_UPSTREAM, -1},
};

}  // namespace events_e2e
