/*
 * Checks the power-up and default values the firmware writes into its global records: error
 * counters, circuit masks, frequency bands, trigger and journal limits, and nominal voltages and
 * frequencies. The mode tests share a fixture that fills setup_block with a known installation; a
 * test may then change a field, calls apply_mode_defaults and reads the block back. Expected
 * limits are nominal values times a factor, and expected masks are built from the channel bits of
 * the circuit type. The records are globals that outlive a test, so a test must set up what it
 * depends on before the call under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/error_counters.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "events/setup_defaults.h"
#include "firmware/spine/spine_fixture.h"
#include "link/vantor.h"
#include "measure/nominal_values.h"
#include "support/fake_panel.h"

using spine_test::val;

// Counter 11 is put one step below the 16-bit maximum: the first count takes 65534 to 65535 and
// the second must leave it there, since a plain increment would wrap to 0.
TEST(ErrorCounters, SaturateAndIgnoreOtherNumbers) {
    clear_error_counters();
    count_error(0);
    count_error(0);
    EXPECT_EQ(error_counters[0], 2);
    error_counters[11] = 65534;
    count_error(11);
    EXPECT_EQ(error_counters[11], 65535);
    count_error(11);
    EXPECT_EQ(error_counters[11], 65535);
    // The snapshot is taken after the counts above, so the comparison shows that numbers outside
    // the table change no counter, whether just past 11, negative or far too large.
    uint16_t before[error_counter_count];
    std::memcpy(before, error_counters, sizeof before);
    count_error(12);
    count_error(-1);
    count_error(1 << 20);
    EXPECT_EQ(std::memcmp(before, error_counters, sizeof before), 0);

    // Given a non-zero value before the clear, so that a clear reaching too far would show.
    cycle_mismatch_words[0] = 9;
    clear_error_counters();
    for (uint16_t c : error_counters) EXPECT_EQ(c, 0);
    EXPECT_EQ(cycle_mismatch_words[0], 9);  // kept by the clear
    EXPECT_STREQ(error_counter_names[9], "host_missed_dsp_cyc");
}

TEST(CircuitChannelMasks, ByCircuitType) {
    struct row {
        uint16_t type;
        uint32_t voltage, current, phases;
    };
    // Voltage bits start at 0x001, current bits at 0x010 and line-to-line voltages at 0x100, which
    // is why type 2 reads 0x700. The phase count is not the number of voltage bits: types 6 and 7
    // have two voltages but three currents and count 3. Types 8 and 0xFFFF fall back to the answer
    // for type 0.
    const row rows[] = {
        {0, 0x001, 0x010, 1}, {1, 0x003, 0x030, 2}, {2, 0x700, 0x070, 3}, {3, 0x007, 0x070, 3},
        {4, 0x003, 0x030, 2}, {5, 0x00F, 0x0F0, 4}, {6, 0x005, 0x070, 3}, {7, 0x003, 0x070, 3},
        {8, 0x001, 0x010, 1}, {0xFFFF, 0x001, 0x010, 1},
    };
    for (const row& r : rows) {
        setup_block.circuit_type = r.type;
        uint32_t v = 0, i = 0, n = 0;
        EXPECT_EQ(circuit_channel_masks(&v, &i, &n), 1);
        EXPECT_EQ(v, r.voltage) << r.type;
        EXPECT_EQ(i, r.current) << r.type;
        EXPECT_EQ(n, r.phases) << r.type;
    }
}

TEST(SameFrequencyBand, OpenBands) {
    struct row {
        float a, b;
        uint16_t same;
    };
    // Two frequencies match when one band holds both, and bands overlap: 52 goes with 60 as well
    // as with 56. The pair 57 and 58 can match in the band around 60 but not in the one around 50,
    // which ends at 57.6. Edges are outside, so 57.6 with 50 fails. Equal values are not enough
    // either: 18 and 18 lie in no band and give 0.
    const row rows[] = {
        {60, 52, 1},   {52, 56, 1},   {49, 61, 0},   {50, 50, 1},   {16.6f, 17, 1}, {20, 20.5f, 1},
        {400, 360, 1}, {400, 60, 0},  {15.6f, 16, 0}, {17.6f, 17, 0}, {42.4f, 50, 0}, {57.6f, 50, 0},
        {69.1f, 60, 0}, {450, 400, 0}, {350, 400, 0}, {18, 18, 0},   {0, 0, 0},      {57, 58, 1},
    };
    for (const row& r : rows) EXPECT_EQ(same_frequency_band(r.a, r.b), r.same) << r.a << " " << r.b;
}

TEST(PreferenceHooks, KeyFilterBacklightAndTypes) {
    for (int key = 0; key < 256; ++key) EXPECT_EQ(filter_key(static_cast<uint8_t>(key), 1), key);
    backlight_on_word = 0;
    backlight_on();
    EXPECT_EQ(backlight_on_word, 1);

    instrument_identity.lcd_type = 1;
    instrument_identity.touch_type = 0;
    EXPECT_EQ(get_lcd_type(), 1);
    // The identity flash keeps nothing, so the live record keeps its values.
    set_lcd_type(0);
    set_touch_type(1);
    EXPECT_EQ(get_lcd_type(), 1);
    EXPECT_EQ(get_touch_type(), 0);
    // Puts the global record back for later tests; touch_type needs no reset, as the check above
    // found it still 0.
    instrument_identity.lcd_type = 0;
}

TEST(PreferenceHooks, ThresholdBeepFollowsTheBeeperSetting) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    // The beeps are counted after both calls, so a beep sent while the setting is 0 would make the
    // total 2.
    system_setup_record.beeper = 0;
    beep_on_threshold();
    system_setup_record.beeper = 1;
    beep_on_threshold();
    EXPECT_EQ(panel.beeps(), 1);
}

namespace {

// Stands in as the data-ready source and answers 1 on every call, so the code under test is told
// that data is there without any hardware behind it.
uint16_t fresh_data() { return 1; }

// Starts each test from the same installation: circuit type 3 (wye), 120 V, 10 A, 60 Hz, currents
// enabled. Tests for other circuits or frequencies overwrite single fields before applying a mode,
// so the expected numbers below are worked out from these values.
class ModeDefaults : public ::testing::Test {
 protected:
    void SetUp() override {
        set_data_ready_source(fresh_data);
        // Must come before the assignments below, which it would otherwise wipe out.
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.start_time = no_time;
        setup_block.stop_time = no_time;
        setup_block.circuit_type = 3;
        setup_block.nominal_volts = 120.0f;
        setup_block.nominal_amps = 10.0f;
        setup_block.nominal_frequency = 60.0f;
        setup_block.window_cycles = 12;
        setup_block.currents_enabled = 1;
        setup_block.fast_board_word = 1;
        instrument_identity.instrument_type = 1;
        // Fields 3 and 4 of every row are not the defaults' to touch.
        for (int t = 0; t < trigger_channel_count; ++t)
            for (int f = 0; f < 10; ++f) setup_block.trigger_limits[t].value[f] = 99.0f;
    }
    // Removes the stub, so tests outside this fixture do not run with it installed.
    void TearDown() override { set_data_ready_source(nullptr); }
    const uint16_t* masks() { return masks_copy(); }
    // Copies the eleven masks into masks_ and returns that array. The result is a snapshot: after
    // another apply_mode_defaults it is stale until masks() is called again, which also overwrites
    // what earlier pointers show.
    const uint16_t* masks_copy() {
        std::memcpy(masks_, setup_block.capture_setup.trigger_channel_masks, sizeof masks_);
        return masks_;
    }
    float limit(int channel, int field) { return setup_block.trigger_limits[channel].value[field]; }
    // Compares the capture lengths that differ between modes, then two values expected to be the
    // same for each mode checked through here: mode_default_word at 1 and snapshot_interval at 0.
    void expect_counts(uint16_t rms_pre, uint16_t wave_pre, uint32_t start, uint32_t end, uint32_t wave_post,
                       uint16_t transient) {
        const capture_setup_type& c = setup_block.capture_setup;
        EXPECT_EQ(val(c.rms_pre_cycles), rms_pre);
        EXPECT_EQ(val(c.wave_pre_cycles), wave_pre);
        EXPECT_EQ(val(c.rms_post_start_cycles), start);
        EXPECT_EQ(val(c.rms_post_end_cycles), end);
        EXPECT_EQ(val(c.wave_post_cycles), wave_post);
        EXPECT_EQ(val(c.transient_same_as_rms), transient);
        EXPECT_EQ(val(c.mode_default_word), 1);
        EXPECT_EQ(val(c.snapshot_interval), 0);
    }
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it covers
    // the whole test.
    scoped_rendezvous_dir no_panel;
    uint16_t masks_[11];
};

}  // namespace

TEST_F(ModeDefaults, StandardPqOnWye) {
    apply_mode_defaults(mode_standard_pq);
    for (int t = 0; t < 3; ++t) {
        // With 120 V nominal, high is 1.1 x 120 = 132, distortion and waveshape magnitude 0.2 x
        // 120 = 24, low 0.9 x 120 = 108 and very low 0.1 x 120 = 12.
        EXPECT_FLOAT_EQ(limit(t, trig_rms_high), 132.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_peak_abs), 255.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_rms_distortion), 24.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_waveshape_magnitude), 24.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_waveshape_duration), 15.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_high_frequency), 1.6666f * 120.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_rms_low), 108.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_rms_very_low), 12.0f);
        EXPECT_EQ(limit(t, 3), 99.0f);
        EXPECT_EQ(limit(t, 4), 99.0f);
    }
    // Channels without limits in this mode are written to 0 and not skipped, while fields 3 and 4
    // still hold the 99 from SetUp.
    for (int t = 3; t < 11; ++t) {
        EXPECT_EQ(limit(t, trig_rms_high), 0.0f) << t;
        EXPECT_EQ(limit(t, trig_rms_low), 0.0f) << t;
        EXPECT_EQ(limit(t, 3), 99.0f);
    }
    // A phase voltage has 0x77, the three voltages 0x07 plus the three currents 0x70. Channels 3
    // to 7 have just their own bit, 1 << 3 = 0x08 up to 1 << 7 = 0x80, and the line-to-line
    // channels have none on a wye.
    const uint16_t want[11] = {0x77, 0x77, 0x77, 0x08, 0x10, 0x20, 0x40, 0x80, 0, 0, 0};
    const uint16_t* m = masks();
    for (int t = 0; t < 11; ++t) EXPECT_EQ(m[t], want[t]) << t;
    expect_counts(6, 2, 6, 6, 2, 1);
    EXPECT_EQ(val(setup_block.characterizer_mode), 1);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(val(setup_block.journal_enabled[c]), 1) << c;
    EXPECT_EQ(val(setup_block.harmonic_list_count), 32u);
    EXPECT_EQ(val(setup_block.harmonic_list[4].parameter), trig_IA);
    // 300 is five times the 60 Hz nominal.
    EXPECT_EQ(val(setup_block.harmonic_list[8].frequency), 300);

    // Journal limits of phase A.
    const threshold_record_type& rms = setup_block.journal_limits.volts[0];
    // The four limits are 1.2, 1.1, 0.9 and 0.8 times 120 V. A phase the circuit does not have is
    // recognised by flags of 0.
    EXPECT_FLOAT_EQ(val(rms.limit_very_high), 144.0f);
    EXPECT_FLOAT_EQ(val(rms.limit_high), 132.0f);
    EXPECT_FLOAT_EQ(val(rms.limit_low), 108.0f);
    EXPECT_FLOAT_EQ(val(rms.limit_very_low), 96.0f);
    EXPECT_EQ(val(rms.limit_flags), 0x8fu);
    EXPECT_EQ(val(setup_block.journal_limits.volts[14].limit_flags), 0x8fu);
    EXPECT_EQ(val(setup_block.journal_limits.volts[3].limit_flags), 0u);  // VD is not a phase of wye
    EXPECT_EQ(val(setup_block.journal_limits.flkr_st[0].limit_flags), 0x82u);
    EXPECT_EQ(val(setup_block.journal_limits.harm[2].limit_flags), 0x83u);
    // One percent either side of the nominal frequency: 60 x 1.01 = 60.6 and 60 x 0.99 = 59.4.
    EXPECT_FLOAT_EQ(val(setup_block.journal_limits.volts[72].limit_high), 60.6f);
    EXPECT_FLOAT_EQ(val(setup_block.journal_limits.volts[72].limit_low), 59.4f);
    EXPECT_EQ(val(setup_block.journal_limits.volts[72].limit_flags), 0x86u);
    // Current limits scale with the 10 A nominal: 1.6 x 10 = 16 here and 1.3 x 10 = 13 below.
    EXPECT_FLOAT_EQ(val(setup_block.journal_limits.amps[8].limit_very_high), 16.0f);
    EXPECT_FLOAT_EQ(val(setup_block.journal_limits.amps[2].limit_high), 13.0f);
    EXPECT_EQ(val(setup_block.journal_limits.volts[70].limit_flags), 0u);
}

TEST_F(ModeDefaults, StandardPqOnDeltaUsesTheLineToLineChannels) {
    // On delta the limits move from channels 0 to 2 to channels 8 to 10, and the mask becomes
    // 0x700 | 0x070 = 0x770.
    setup_block.circuit_type = 2;
    apply_mode_defaults(mode_standard_pq);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(limit(t, trig_rms_high), 0.0f);
    for (int t = 8; t < 11; ++t) EXPECT_FLOAT_EQ(limit(t, trig_rms_high), 132.0f);
    const uint16_t* m = masks();
    for (int t = 0; t < 3; ++t) EXPECT_EQ(m[t], 0);
    for (int t = 8; t < 11; ++t) EXPECT_EQ(m[t], 0x770);
    // Delta journal voltages are the line-to-line ones.
    EXPECT_EQ(val(setup_block.journal_limits.volts[4].limit_flags), 0x8fu);
    EXPECT_EQ(val(setup_block.journal_limits.volts[0].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.harmonic_list[0].parameter), trig_VAB);
}

TEST_F(ModeDefaults, CurrentInrush) {
    apply_mode_defaults(mode_current_inrush);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(limit(t, trig_rms_high), 0.0f);
    for (int t = 4; t < 7; ++t) {
        // Inrush limits come from the 10 A nominal: 1.2 x 10 = 12 and 3.5 x 10 = 35. The low limit
        // stays 0.
        EXPECT_FLOAT_EQ(limit(t, trig_rms_high), 12.0f);
        EXPECT_FLOAT_EQ(limit(t, trig_peak_abs), 35.0f);
        EXPECT_EQ(limit(t, trig_rms_low), 0.0f);
    }
    EXPECT_EQ(limit(7, trig_rms_high), 0.0f);  // ID is not in the wye current mask
    // Masks and limits are set separately: channel 7 has its own bit here although its limit above
    // is 0.
    const uint16_t want[11] = {0, 0, 0, 0, 0x10, 0x20, 0x40, 0x80, 0, 0, 0};
    const uint16_t* m = masks();
    for (int t = 0; t < 11; ++t) EXPECT_EQ(m[t], want[t]) << t;
    expect_counts(4, 4, 200, 200, 200, 0);
    EXPECT_EQ(val(setup_block.characterizer_mode), 0);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(val(setup_block.journal_enabled[c]), 0);
    EXPECT_EQ(val(setup_block.harmonic_list_count), 0u);
}

TEST_F(ModeDefaults, FaultRecorderSavesEachChannelAlone) {
    apply_mode_defaults(mode_fault_recorder);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 132.0f);
    // Each of channels 0 to 7 has the single bit 1 << t, unlike the 0x77 groups of standard PQ,
    // even though the 132 V limit is the same.
    const uint16_t want[11] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0, 0, 0};
    const uint16_t* m = masks();
    for (int t = 0; t < 11; ++t) EXPECT_EQ(m[t], want[t]) << t;
    expect_counts(4, 4, 1000, 1000, 1000, 0);
}

TEST_F(ModeDefaults, LongTermTimedPostCyclesFollowTheFrequency) {
    struct row {
        float frequency;
        uint32_t post;
    };
    // From 45 to 55 Hz, both ends included, the count is 6; outside it is 8, as 44.9 and 55.1
    // show. The block is not cleared between rows, so applying the mode again must replace the
    // earlier count.
    const row rows[] = {{60.0f, 8}, {55.0f, 6}, {55.1f, 8}, {50.0f, 6}, {45.0f, 6}, {44.9f, 8}};
    for (const row& r : rows) {
        setup_block.nominal_frequency = r.frequency;
        apply_mode_defaults(mode_long_term_timed);
        expect_counts(1, 1, r.post, r.post, r.post, 0);
        EXPECT_EQ(limit(0, trig_rms_high), 0.0f);
        EXPECT_EQ(val(setup_block.characterizer_mode), 0);
    }
}

TEST_F(ModeDefaults, ContinuousLoggingRecordsEverySecond) {
    apply_mode_defaults(mode_continuous_logging);
    const uint16_t* m = masks();
    // No channel has a capture mask and the voltage journal has no limit flags: recording here
    // follows the interval of 1, not a threshold.
    for (int t = 0; t < 11; ++t) EXPECT_EQ(m[t], 0) << t;
    for (int c : {VOLTS, AMPS, POWER}) {
        EXPECT_EQ(val(setup_block.journal_intervals[c]), 1);
        EXPECT_EQ(val(setup_block.journal_enabled[c]), 1);
    }
    EXPECT_EQ(val(setup_block.journal_enabled[DMD]), 1);
    EXPECT_EQ(val(setup_block.journal_enabled[ENG]), 1);
    EXPECT_EQ(val(setup_block.journal_enabled[HARM]), 0);
    EXPECT_EQ(val(setup_block.journal_limits.volts[0].limit_flags), 0u);
    expect_counts(2, 2, 2, 2, 2, 0);
}

TEST_F(ModeDefaults, En50160) {
    apply_mode_defaults(mode_en50160);
    EXPECT_EQ(val(setup_block.en50160_options), 12);
    EXPECT_EQ(val(setup_block.en50160_level), 0);
    EXPECT_EQ(val(setup_block.characterizer_mode), 2);
    // The values fit the nominal frequency cut to whole hertz, times 32, 34, 36, 38 and 40, plus
    // 5: 60 x 32 + 5 = 1925 and 60 x 40 + 5 = 2405.
    const uint32_t at60[5] = {1925, 2045, 2165, 2285, 2405};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(val(setup_block.signalling_frequencies[k]), at60[k]);
    expect_counts(1, 1, 1, 1, 1, 0);
    EXPECT_EQ(val(setup_block.journal_limits.volts[70].limit_flags), 0x82u);
    EXPECT_EQ(val(setup_block.journal_limits.harm[4].limit_flags), 0x83u);
    EXPECT_EQ(val(setup_block.journal_limits.amps[0].limit_flags), 0u);

    setup_block.nominal_frequency = 16.666666f;
    apply_mode_defaults(mode_en50160);
    // The cut to whole hertz shows here: 16.666666 counts as 16, giving 16 x 32 + 5 = 517 and
    // steps of 32. Unrounded, the steps would be about 33.
    const uint32_t at16[5] = {517, 549, 581, 613, 645};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(val(setup_block.signalling_frequencies[k]), at16[k]);
}

TEST_F(ModeDefaults, MotorQuality) {
    apply_mode_defaults(mode_motor_quality);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 132.0f);
    // Unlike standard PQ, this mode also puts limits on the currents: 1.1 x 10 = 11 and 0.9 x 10 =
    // 9, with the peak limit left at 0.
    EXPECT_FLOAT_EQ(limit(4, trig_rms_high), 11.0f);
    EXPECT_FLOAT_EQ(limit(4, trig_rms_low), 9.0f);
    EXPECT_EQ(limit(4, trig_peak_abs), 0.0f);
    expect_counts(6, 2, 6, 6, 2, 1);
    EXPECT_EQ(val(setup_block.characterizer_mode), 1);
    EXPECT_EQ(val(setup_block.journal_limits.volts[63].limit_flags), 0x83u);
    EXPECT_EQ(val(setup_block.journal_limits.flkr_st[0].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.journal_limits.volts[72].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.journal_limits.amps[42].limit_flags), 0x83u);
    EXPECT_EQ(val(setup_block.journal_limits.power[23].limit_flags), 0x8cu);
    // Not scaled by the nominal volts or amps, unlike the voltage and current limits.
    EXPECT_FLOAT_EQ(val(setup_block.journal_limits.power[23].limit_low), 0.85f);
    EXPECT_EQ(val(setup_block.journal_limits.power[0].limit_flags), 0x8eu);
    EXPECT_EQ(val(setup_block.journal_limits.power[4].limit_flags), 0x82u);
    EXPECT_EQ(val(setup_block.harmonic_list_count), 0u);
}

TEST_F(ModeDefaults, WithoutCurrentsNothingOfTheCurrents) {
    setup_block.currents_enabled = 0;
    apply_mode_defaults(mode_standard_pq);
    const uint16_t* m = masks();
    // The current bits drop out of the group, 0x77 to 0x07, and the current channels lose their
    // own masks too. Channel 3 is a voltage and keeps 0x08. The power journal goes off along with
    // the amps, and the harmonic list halves from 32 entries to 16.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(m[t], 0x07) << t;
    for (int t = 4; t < 8; ++t) EXPECT_EQ(m[t], 0) << t;
    EXPECT_EQ(m[3], 0x08);
    EXPECT_EQ(val(setup_block.journal_enabled[AMPS]), 0);
    EXPECT_EQ(val(setup_block.journal_enabled[POWER]), 0);
    EXPECT_EQ(val(setup_block.journal_enabled[VOLTS]), 1);
    EXPECT_EQ(val(setup_block.journal_limits.amps[0].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.harmonic_list_count), 16u);
}

TEST_F(ModeDefaults, OtherCircuitsDropTheirMissingPhase) {
    setup_block.circuit_type = 6;  // no B
    apply_mode_defaults(mode_standard_pq);
    const uint16_t* m = masks();
    // Voltages A and C with all three currents: 0x05 | 0x70 = 0x75.
    EXPECT_EQ(m[0], 0x75);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 132.0f);
    EXPECT_EQ(limit(1, trig_rms_high), 0.0f);
    EXPECT_FLOAT_EQ(limit(2, trig_rms_high), 132.0f);
    EXPECT_EQ(val(setup_block.journal_limits.volts[1].limit_flags), 0u);

    setup_block.circuit_type = 0;
    apply_mode_defaults(mode_standard_pq);
    m = masks();
    // One voltage and one current, 0x01 | 0x10 = 0x11. The block still holds the previous
    // circuit's results when this mode is applied, so masks must be rewritten for absent phases
    // too.
    EXPECT_EQ(m[0], 0x11);
    EXPECT_EQ(m[4], 0x10);
    EXPECT_EQ(m[1], 0);

    setup_block.circuit_type = 5;  // four phases: the VD and ID masks are overwritten
    apply_mode_defaults(mode_standard_pq);
    m = masks();
    // Four voltages and four currents, 0x0f | 0xf0, in place of the single bit 0x08 this channel
    // has on a wye.
    EXPECT_EQ(m[3], 0xff);
    EXPECT_EQ(m[7], 0x80);
    EXPECT_EQ(limit(3, trig_high_frequency), 0.0f);
    EXPECT_FLOAT_EQ(limit(3, trig_rms_high), 132.0f);
}

TEST(JournalDefaults, ResetLeavesTheNeutralDefaults) {
    // Fills the block with a pattern that none of the defaults match, so a field the reset skips
    // stands out, and one it should leave alone can be recognised. The mode is set afterwards
    // because the fill would overwrite it.
    std::memset(&setup_block, 0xA5, sizeof setup_block);
    setup_block.monitoring_mode = mode_current_inrush;
    reset_journal_defaults();
    const uint16_t intervals[10] = {600, 600, 600, 600, 300, 600, 600, 600, 7200, 600};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(val(setup_block.journal_intervals[c]), intervals[c]);
        EXPECT_EQ(val(setup_block.journal_enabled[c]), 0);
        EXPECT_EQ(val(setup_block.journal_counters[c]), 0u);
    }
    EXPECT_EQ(val(setup_block.demand_subintervals), 3);
    EXPECT_EQ(val(setup_block.journal_limits.flkr_i[11].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.harmonic_list_count), 0u);
    // Nothing outside the journal block is touched.
    EXPECT_EQ(val(setup_block.circuit_type), 0xA5A5);
    // Has to be read before reset_current_probes below, which sets these same fields to 0.
    EXPECT_EQ(val(setup_block.probe_index[3]), 0xA5A5A5A5u);

    reset_current_probes();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(val(setup_block.probe_index[k]), 0u);
        EXPECT_EQ(val(setup_block.probe_scale[k]), 1.0f);
    }
}

TEST(NominalValues, FrequencyClassesAndVoltageRows) {
    struct frow {
        float measured, nominal;
        uint16_t metering;
        uint32_t samples;
    };
    // Classifying also writes the metering mode and samples per cycle, which the loop reads back.
    // The choice is not the nearest nominal: 45.0 becomes 60, while 50.2 becomes 50. At 55.0 the
    // answer is 60, although the long-term timed mode still gives that frequency its lower count
    // of 6.
    const frow frows[] = {{55.0f, 60, 0, 256}, {50.2f, 50, 0, 256}, {400, 400, 1, 32},
                          {16.7f, 16.666666f, 2, 256}, {20.5f, 20, 2, 256}, {45.0f, 60, 0, 256}};
    for (const frow& r : frows) {
        EXPECT_FLOAT_EQ(classify_nominal_frequency(r.measured), r.nominal) << r.measured;
        EXPECT_EQ(val(setup_block.metering_mode), r.metering) << r.measured;
        EXPECT_EQ(val(run_state.samples_per_cycle), r.samples) << r.measured;
        EXPECT_EQ(val(setup_block.tracking_mode), 2);
    }
    float lo = 0, hi = 0;
    // A first argument of 1 gives the wide range; with 0 the range is the one whose edges the band
    // test uses around 50 Hz.
    frequency_tracking_range(1, 50, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 25);
    EXPECT_FLOAT_EQ(hi, 70);
    frequency_tracking_range(0, 50, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 42.4f);
    EXPECT_FLOAT_EQ(hi, 57.6f);

    EXPECT_FLOAT_EQ(standard_supply_voltage(230, 3), 230);
    // A value is not forced onto a standard one: 224.95 comes back unchanged, while 118 becomes
    // 120 and 105000 becomes 115000.
    EXPECT_FLOAT_EQ(standard_supply_voltage(224.95f, 3), 224.95f);
    EXPECT_FLOAT_EQ(standard_supply_voltage(105000, 2), 115000);
    EXPECT_FLOAT_EQ(standard_supply_voltage(118, 0), 120);
    EXPECT_EQ(classify_voltage_level(120, 121, 119), 1);
    EXPECT_EQ(classify_voltage_level(208, 208, 208), 2);
    // The three voltages must agree on a level: one at 208 among two at 120 gives 0, as do three
    // that match but are far too low.
    EXPECT_EQ(classify_voltage_level(120, 208, 120), 0);
    EXPECT_EQ(classify_voltage_level(10, 10, 10), 0);
}
