// Scripted impulses through the real start-up, the wizard's Standard PQ
// limits and the key wait: each impulse's characterisation against where
// the script put it (time, point on its voltage's own wave, size), and the
// week's transient-overvoltage table against the impulses and swells of
// the script.
#include <cmath>
#include <fstream>
#include <sstream>

#include "events/en50160.h"
#include "events_e2e_fixture.h"
#include "measure/dsp_setup.h"

namespace events_e2e {
namespace {

// What the script set on the three voltages for the cycle just
// synthesised, with the processor's count after it (the cycle's first
// half cycle was measured with that count less 2).
struct impulse_cycle {
    uint16_t count;
    int16_t imp[3];
    int16_t iphase[3];
};
std::vector<impulse_cycle>& impulse_log() {
    static std::vector<impulse_cycle> log;
    return log;
}
void observe_impulses(const char* step) {
    setup_test::script_step(step);
    if (std::strcmp(step, "dsp_window_process") != 0) return;
    impulse_cycle c;
    c.count = dsp_hc_count();
    for (int p = 0; p < 3; ++p) {
        c.imp[p] = input_settings.input[2 * p].imp;
        c.iphase[p] = input_settings.input[2 * p].iphase;
    }
    impulse_log().push_back(c);
}

// The phases of the supply's voltages VA, VB, VC in degrees.
constexpr int voltage_phase[3] = {0, -120, 120};

std::string supply(int hz) {
    std::ostringstream s;
    s << "freqx100 " << hz * 100 << "\n"
      << "wave 9\ninput 0 1 2 3 4 5 6 7\nrms 120\ninput 0 2 4\nrms 10\ninput 1 3 5\nrms 1\ninput 6\nrms 0\ninput 7\n"
      << "phase 0\ninput 0\nphase -120\ninput 2\nphase 120\ninput 4\n"
      << "phase -30\ninput 1\nphase -150\ninput 3\nphase 90\ninput 5\n"
      << "cycle 1800\n";
    return s.str();
}

// An impulse of `volts` on voltage v (0 VA, 1 VB, 2 VC) at `degrees` of
// that voltage's own wave, then `after` cycles (120: two quiet seconds).
std::string impulse(int v, int volts, int degrees, int after = 120) {
    const int position = ((degrees - voltage_phase[v]) % 360 + 360) % 360;
    std::ostringstream s;
    s << "imp " << volts << " input " << 2 * v << "\niphase " << position << " input " << 2 * v << "\ncycle 1\nimp 0 input "
      << 2 * v << "\ncycle " << after << "\n";
    return s.str();
}

// Where an impulse of the log went: voltage, the count after its cycle,
// its position in 256ths of that cycle and its size.
struct placed {
    int v;
    uint16_t count;
    int position;
    int volts;
};
std::vector<placed> placed_impulses() {
    std::vector<placed> out;
    const std::vector<impulse_cycle>& log = impulse_log();
    for (std::size_t k = 1; k < log.size(); ++k)
        for (int v = 0; v < 3; ++v)
            if (log[k].imp[v] != 0 && log[k - 1].imp[v] == 0)
                out.push_back({v, log[k].count, log[k].iphase[v], log[k].imp[v]});
    return out;
}

double stamp_us(const stored_event& e) {
    return static_cast<double>(e.u32(offsetof(db_header_type, time))) * 1e6 +
           static_cast<double>(e.u32(offsetof(db_header_type, time) + 4));
}

// Degrees from b to a, -180 to 180.
double angle_apart(double a, double b) { return std::remainder(a - b, 360.0); }

class ImpulseRuns : public ::testing::Test {
 protected:
    void SetUp() override {
        char templ[] = "/tmp/impulse-runs-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        set_pc_clock_source(fixed_clock);
    }
    void TearDown() override {
        set_step_observer(nullptr);
        setup_test::script() = setup_test::key_script{};
        set_pc_clock_source(nullptr);
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }

    // Runs the script from the wizard's Standard PQ start until `cycles`
    // cycles have passed after the steady start, then stops monitoring;
    // the store's records afterwards.
    std::vector<stored_event> run(const std::string& script, std::size_t cycles, void (*edit_setup)()) {
        std::ofstream(dir / "zorudata.tst") << script << "cycle 3000\n";
        std::ofstream(dir / "zoruwave.tst") << "wave 0\n";
        impulse_log().clear();
        std::vector<stored_event> records;
        fake_panel panel;
        EXPECT_TRUE(panel.running());
        start_standard_pq(panel, edit_setup);
        set_step_observer(observe_impulses);
        // Far enough past the last disturbance for its half cycles to
        // leave the cycle ring.
        while (impulse_log().size() < cycles) wait_key();
        stop_monitoring();
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            EXPECT_EQ(db_read_record(i, &r), 0) << i;
            if (r) records.push_back({*r});
        }
        return records;
    }

    std::filesystem::path dir, old;
};

// The nominal frequency a user in a 50 Hz country sets before starting.
void nominal_50_hz() {
    setup_block.nominal_frequency = 50.0f;
    update_channel_scales();
}

TEST_F(ImpulseRuns, EveryImpulseAtItsTimePointOnWaveAndSize) {
    const int angles[] = {45, 90, 185, 270, 350};
    for (int hz : {60, 50}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        std::string script = supply(hz);
        for (int v = 0; v < 3; ++v)
            for (int degrees : angles) script += impulse(v, 400, degrees);
        const std::vector<stored_event> records = run(script, 1800 + 15 * 121 + 400, hz == 50 ? nominal_50_hz : nullptr);
        EXPECT_FLOAT_EQ(setup_block.nominal_frequency, static_cast<float>(hz));
        std::vector<stored_event> indexed, in_store;
        read_events(indexed, in_store);

        const std::vector<placed> impulses = placed_impulses();
        ASSERT_EQ(impulses.size(), 15u);
        std::vector<bool> used(indexed.size(), false);
        for (std::size_t i = 0; i < impulses.size(); ++i) {
            const placed& p = impulses[i];
            const int degrees = angles[i % 5];
            SCOPED_TRACE(testing::Message() << "V" << char('A' + p.v) << " at " << degrees << " degrees");
            // The cycle's first half cycle, its waveform's time and sample
            // period: the impulse lies `position` samples after its start.
            const uint16_t first_half = static_cast<uint16_t>(p.count - 2);
            double expected_us = -1.0, sample_us = 0.0;
            for (const stored_event& r : records) {
                if (r.type() != DB_HC_WAVE || r.tag() != first_half || r.u16(18) != p.v) continue;
                sample_us = r.f32(20) * 1e6;
                expected_us = stamp_us(r) + p.position * sample_us;
            }
            ASSERT_GT(expected_us, 0.0) << "no waveform of the impulse's cycle";
            int found = 0;
            for (std::size_t k = 0; k < indexed.size(); ++k) {
                const stored_event& e = indexed[k];
                if (e.type() != DB_TR_CHAR || e.u16(offsetof(trans_char_type, trans_input)) != p.v) continue;
                const double at = stamp_us(e) + e.f32(offsetof(trans_char_type, time_offset_us));
                if (std::fabs(at - expected_us) > 2 * sample_us) continue;
                used[k] = true;
                ++found;
                EXPECT_LE(std::fabs(at - expected_us), sample_us) << "tag " << e.tag();
                EXPECT_LE(std::fabs(angle_apart(e.f32(offsetof(trans_char_type, phase_angle)), degrees)), 360.0 / 256);
                EXPECT_NEAR(e.f32(offsetof(trans_char_type, peak)), p.volts, 0.02 * p.volts);
                EXPECT_NE(e.u16(offsetof(trans_char_type, trans_kind)), TRANS_BAD);
            }
            EXPECT_EQ(found, 1);
        }
        // Nothing else: no copy of an impulse half a cycle away.
        for (std::size_t k = 0; k < indexed.size(); ++k)
            EXPECT_TRUE(used[k]) << "an event of type " << indexed[k].type() << " at tag " << indexed[k].tag();
    }
}

// The transient-limits page's lowest high-frequency limit on the phase
// voltages (1,500 fast counts), so that impulses from some 43 V are
// captured.
void lowest_hf_limit() {
    for (int v = 0; v < 3; ++v) {
        const float scale = setup_block.hf_channel_scale[2 * v];
        setup_block.trigger_limits[v].value[trig_high_frequency] = std::fabs(scale) * 1500.0f;
    }
}

TEST_F(ImpulseRuns, TransientOvervoltageTableHoldsTheImpulsesEachInItsClass) {
    // On the 169.7 V crest of 120 V: 110-120 % is 17-34 V above it,
    // 120-140 % 34-68 V, 140-160 % 68-102 V, 160-200 % 102-170 V.
    std::string script = supply(60);
    const char* swell_cycles = "cycle 10\nrms 120 input 0 2 4\ncycle 120\n";
    script += std::string("rms 138 input 0\n") + swell_cycles;  // 115 %
    script += std::string("rms 150 input 2\n") + swell_cycles;  // 125 %
    script += std::string("rms 145 input 0 2 4\n") + swell_cycles;
    script += std::string("rms 138 input 4\n") + swell_cycles;
    script += impulse(0, 50, 90);   // 129 %: 120-140
    script += impulse(1, 85, 90);   // 150 %: 140-160
    script += impulse(2, 130, 90);  // 177 %: 160-200
    script += impulse(0, 250, 90);  // 247 %: above 200
    script += impulse(2, 45, 0);    // 127 % wherever on the wave: 120-140
    // 60 V on the crest of a 150 V swell: 135 % by its own rise, not 160 %
    // by the swell's crest.
    script += "rms 150 input 2\ncycle 5\n" + impulse(1, 60, 90, 4) + "rms 120 input 2\ncycle 120\n";
    run(script, 1800 + 5 * 130 + 5 * 121 + 400, lowest_hf_limit);
    ASSERT_EQ(placed_impulses().size(), 6u);

    // What the DISDIP pages ask before they copy the tables.
    qos_classify_dips();
    uint16_t transients[5];
    std::memcpy(transients, reinterpret_cast<const uint8_t*>(&qos_report) + 218, sizeof transients);
    const uint16_t want[5] = {0, 3, 1, 1, 1};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(transients[row], want[row]) << "row " << row;
    // The swells' edges were characterised as waveshape transients too, on
    // crests of up to 125 % of the nominal, and count for nothing in the
    // table.
    uint16_t characterised = 0;
    std::memcpy(&characterised, reinterpret_cast<const uint8_t*>(&qos_report) + 40, sizeof characterised);
    EXPECT_GT(characterised, 6);
}

}  // namespace
}  // namespace events_e2e
