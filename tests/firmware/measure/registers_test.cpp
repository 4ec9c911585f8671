// Parameter registry, journal registers and the limit definitions.
#include <gtest/gtest.h>

#include <set>

#include "engine_fixture.h"
#include "measure/harmonics.h"

namespace {

using engine_test::engine;

// The lookup takes the index first and the category second. The samples sit at the ends of the
// tables and on block boundaries, so a name inserted or dropped in the middle shifts at least one
// of them.
TEST(ParameterNames, ByIndexAndCategory) {
    struct name_case {
        uint16_t index, category;
        const char* name;
    };
    // The comparison is exact, so the space at the end of "VARHrs_Total " belongs to the name and
    // must stay.
    const name_case cases[] = {
        {0, VOLTS, "RMS_PhAN"},          {62, VOLTS, "Deg_PhCA"},        {26, VOLTS, "CycWavRMSdif_PhBC"},
        {72, VOLTS, "FreqHz"},           {73, VOLTS, "FreqRateChange"},  {0, AMPS, "RMS_PhA"},
        {35, AMPS, "Deg_PhD"},           {45, AMPS, "Residual"},         {46, AMPS, "Net"},
        {4, POWER, "Watts_Total"},       {31, POWER, "VIdeg_PhA"},       {42, POWER, "ArithDPF_Total"},
        {0, HARM, "VoltageFundNormTHD_PhA"}, {75, HARM, "XfmrKfactor_PhD"}, {76, HARM, "H_VRMS_PhAN"},
        {96, HARM, "OV_PhCA"},           {0, DMD, "Watts_Total"},        {26, DMD, "AvgPFcoodVA"},
        {9, ENG, "VARHrs_Total "},       {34, ENG, "NegVARHrs_Total"},   {0, FlkrI, "Pinst_PhA"},
        {11, FlkrI, "PinstDiv2rootLPF_PhC"}, {5, FlkrST, "PltSlide_PhC"}, {2, FlkrLT, "Plt_PhC"},
        {0, COMPL, "FundFreqCountInRange1"}, {4, COMPL, "HarmFreqCountMeasured"},
    };
    for (const name_case& c : cases) {
        const char* name = parameter_internal_name(c.index, c.category);
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    // 73 is the last voltage index and 9 the last category, so 74 and 10 are each one step past
    // the end. Both give a null pointer, as does a category far outside the tables.
    EXPECT_EQ(parameter_internal_name(74, VOLTS), nullptr);
    EXPECT_EQ(parameter_internal_name(0, 10), nullptr);
    EXPECT_EQ(parameter_internal_name(0, 0xCAFE), nullptr);
}

TEST(ParameterNames, AllDistinctWithinACategory) {
    int total = 0;
    for (uint16_t category = 0; category < 10; ++category) {
        // A set drops duplicates, so its size equals the count only when the names all differ. It
        // starts empty for each category because a name may recur in another one: "Watts_Total" is
        // in both POWER and DMD.
        std::set<std::string> names;
        for (uint16_t i = 0; i < parameter_count(category); ++i) {
            const char* n = parameter_internal_name(i, category);
            // This has to stop the test, since building a std::string from a null pointer is
            // undefined.
            ASSERT_NE(n, nullptr);
            names.insert(n);
            ++total;
        }
        EXPECT_EQ(names.size(), parameter_count(category)) << category;
    }
    // Ties the separate counts to the overall constant: a parameter added to one category without
    // raising parameter_total fails here.
    EXPECT_EQ(total, parameter_total);
}

TEST(ParameterValue, OutOfRangeAndComplianceValuesReadZero) {
    engine::default_setup();
    // With 1 in every slot, a reading of 0 can only come from the range check and not from an
    // empty block.
    for (float& v : metered_values.values) v = 1.0f;
    EXPECT_EQ(parameter_value(74, VOLTS), 0.0f);
    EXPECT_EQ(parameter_value(0, 10), 0.0f);
    EXPECT_EQ(parameter_value(73, VOLTS), 1.0f);
    // The metered block order differs from the name table: flicker before COMPL.
    metered_values.values[metered_compl] = 0.0f;
    // 7 differs from the 1 in the neighbouring slots, so a lookup that followed the order of the
    // name table would read the wrong number here.
    metered_values.values[metered_flkr_st] = 7.0f;
    EXPECT_EQ(parameter_value(0, FlkrST), 7.0f);
    // The block is global; zeroing it also removes the 1s and the 7 before the next test runs.
    std::memset(&metered_values, 0, sizeof metered_values);
    EXPECT_EQ(parameter_value(0, COMPL), 0.0f);
}

TEST(ParameterUnavailable, ByCategoryAndCurrents) {
    struct availability_case {
        // The function under test takes category before index, the reverse of parameter_value, and
        // the fields follow that order.
        uint16_t currents, category, index, expected;
    };
    // Harmonic parameters come in fours, so without currents index 3 (the last of the voltage THD
    // group) stays available while index 4 (the first of the current THD group) does not.
    // Switching currents on frees HARM 80, AMPS 0 and 0xFACE, but 0xCAFE stays unavailable.
    const availability_case cases[] = {
        {0, HARM, 48, 0},   {0, HARM, 52, 1},    {0, HARM, 80, 1},   {0, HARM, 4, 1},   {0, HARM, 3, 0},
        {0, 0xFACE, 0, 1},  {0, 0xFEED, 0, 0},   {0, 12, 0, 1},      {0, AMPS, 0, 1},   {0, VOLTS, 73, 0},
        {0, COMPL, 0, 0},   {0, ENG, 0, 1},      {1, HARM, 80, 0},   {1, AMPS, 0, 0},   {1, 0xFACE, 0, 0},
        {1, 0xCAFE, 0, 1},
    };
    engine::default_setup();
    clear_harmonic_accumulators();  // no 3-second block lacked a fundamental
    for (const availability_case& c : cases) {
        setup_block.currents_enabled = c.currents;
        EXPECT_EQ(parameter_unavailable(c.category, c.index), c.expected)
            << c.currents << " " << c.category << " " << c.index;
    }
}

TEST(LimitDefinition, FromThresholdRecords) {
    struct limit_case {
        const char* name;
        threshold_record_type record;
        float expected[7];
    };
    // An upper or band limit that is off becomes 1e30, which no real reading reaches; the third
    // and fourth slots become 0 instead.
    const float none = 1e30f;
    // The last field holds flags. 0x3F turns on all the limits and 0 turns on none. 0x42 turns on
    // the second limit and makes it a percentage of the seventh field: 110 % of 120 gives 132. Six
    // values fill seven slots because the fifth is used twice, so 2, 1 becomes 2, 2, 1.
    const limit_case cases[] = {
        {"percent of nominal", {0, 110, 0, 0, 0, 0, 120, 0x42}, {none, 132, 0, 0, none, none, none}},
        {"all on", {130, 125, 110, 100, 2, 1, 0, 0x3F}, {130, 125, 110, 100, 2, 2, 1}},
        {"all off", {130, 125, 110, 100, 2, 1, 0, 0}, {none, none, 0, 0, none, none, none}},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        float def[7];
        threshold_to_limit_definition(&c.record, def);
        for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(def[i], c.expected[i]) << i;
    }
}

// Follows one record through its two forms: the raw thresholds kept in the setup block, and the
// converted limits that apply_parameter_thresholds puts in the journal register.
TEST(LimitDefinition, AppliedToTheRegisterLimitRecord) {
    engine::default_setup();
    const threshold_record_type t = {0, 110, 0, 0, 0, 0, 120, 0x42};
    write_limit_record(3, &t, VOLTS);
    // Starts zeroed, so a match with t can only come from the read.
    threshold_record_type back{};
    read_limit_record(3, &back, VOLTS);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    EXPECT_EQ(std::memcmp(&setup_block.journal_limits.volts[3], &t, sizeof t), 0);
    apply_parameter_thresholds(3, VOLTS);
    const hyst_limit_type& r = journal_registers.volts_limits[3];
    EXPECT_FLOAT_EQ(r.high, 132.0f);
    EXPECT_FLOAT_EQ(r.very_high, 1e30f);
    EXPECT_FLOAT_EQ(r.band_high, 1e30f);
    EXPECT_EQ(r.band_low, 0.0f);
    // Applying new limits also leaves the register's window marked as pending.
    EXPECT_EQ(r.window_pending, 1);
    // Out of range: nothing copied, nothing applied.
    threshold_record_type untouched = t;
    read_limit_record(74, &untouched, VOLTS);
    // FlkrI index 0 is a named parameter, yet it has no limit record, so the read must leave the
    // caller's record as it was.
    read_limit_record(0, &untouched, FlkrI);
    EXPECT_EQ(std::memcmp(&untouched, &t, sizeof t), 0);
}

TEST(PfWorstAndAverage, Table) {
    struct pf_case {
        float x1, x2, x3, worst, average;
    };
    // For the average a negative factor x counts as 2 + x, and a mean above 1 has 2 taken off
    // again. In the first row -0.8 becomes 1.2, the mean is 3.05 / 3 = 1.0167, and the result is
    // -0.9833. The worst factor is the one smallest in magnitude with its sign kept; in the tie of
    // 0.5 and -0.5 the result is 0.5.
    const pf_case cases[] = {
        {0.9f, -0.8f, 0.95f, -0.8f, (0.9f + 1.2f + 0.95f) / 3.0f - 2.0f},
        {0.9f, 0.0f, 0.0f, 0.0f, 0.3f},
        {0.5f, -0.5f, 0.7f, 0.5f, (0.5f + 1.5f + 0.7f) / 3.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const pf_case& c : cases) {
        float average = 0.0f;
        EXPECT_FLOAT_EQ(pf_worst_and_average(c.x1, c.x2, c.x3, &average), c.worst);
        EXPECT_NEAR(average, c.average, 1e-6f);
    }
}

TEST(JournalRegisters, ClearedExtremesAndTracking) {
    clear_journal_registers();
    EXPECT_EQ(journal_registers.volts[0].min, 1e30f);
    EXPECT_EQ(journal_registers.power[0].max, -1e30f);
    // The extremes start at the far ends so that the first reading replaces both. A maximum
    // starting at 0 would never take the -4 tracked below.
    journal_register_type r{0.0f, -1e30f, 1e30f, 0.0f};
    // The arguments are the value, the candidate maximum and the candidate minimum. The value is
    // simply the latest, while the extremes keep the furthest seen: -4 from the first call and -7
    // from the second.
    track_register(-5.0f, -4.0f, -6.0f, &r);
    track_register(-5.5f, -4.5f, -7.0f, &r);
    EXPECT_EQ(r.value, -5.5f);
    EXPECT_EQ(r.max, -4.0f);
    EXPECT_EQ(r.min, -7.0f);
}

TEST(JournalRegisters, PublishOnlyWhenNewer) {
    engine e;
    engine::default_setup();
    e.start();
    e.inputs[0] = {120.0, 0.0};
    // No interval has finished yet, so there is nothing to publish.
    EXPECT_EQ(publish_metered_values(), 0);
    e.run_intervals(2);   // publishes once
    EXPECT_EQ(publish_metered_values(), 0);
    EXPECT_NEAR(parameter_value(0, VOLTS), 120.0f, 0.1f);
    e.run_intervals(1);
    EXPECT_EQ(publish_metered_values(), 0);
    // Stepping by single cycles finishes an interval without publishing it, unlike run_intervals.
    // The first publish afterwards therefore returns 1, and the second finds nothing newer.
    int processed = 0;
    while (!processed) processed = e.cycle();
    EXPECT_EQ(publish_metered_values(), 1);
    EXPECT_EQ(publish_metered_values(), 0);
}

// Sequence components are those of the fundamentals, in the rotation the
// phasors show whatever the setup's rotation word says; unbalance is that of
// the RMS values.
TEST(JournalRegisters, UnbalanceSequenceAndRotation) {
    struct sequence_case {
        const char* name;
        uint16_t setup_rotation;
        double b_phase, c_phase;
        // Used for both B and C; 0 leaves phase A alone.
        double b_rms;
        double pos, neg, zero;
    };
    const sequence_case cases[] = {
        {"ABC, rotation word 0", 0, -120.0, 120.0, 120.0, 120.0, 0.0, 0.0},
        {"ABC, rotation word 1", 1, -120.0, 120.0, 120.0, 120.0, 0.0, 0.0},
        {"ACB, rotation word 0", 0, 120.0, -120.0, 120.0, 120.0, 0.0, 0.0},
        {"ACB, rotation word 1", 1, 120.0, -120.0, 120.0, 120.0, 0.0, 0.0},
        // A alone: each sequence a third of it.
        {"A only", 0, -120.0, 120.0, 0.0, 40.0, 40.0, 40.0},
    };
    engine e;
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup(3);
        setup_block.rotation = c.setup_rotation;
        // A new engine for each case, so the state left by the previous rotation does not carry
        // over.
        e = engine();
        e.start();
        // Even inputs are the voltages A, B and C, and odd inputs the currents of the same phases.
        e.inputs[0] = {120.0, 0.0};
        e.inputs[2] = {c.b_rms, c.b_phase};
        e.inputs[4] = {c.b_rms, c.c_phase};
        // Currents of 10 A with 15 % of 5th: the positive sequence is the
        // fundamental's 10 A, not the RMS of 10.11 A.
        e.inputs[1] = {10.0, -30.0, 5, 1.5, 0.0};
        e.inputs[3] = {10.0, c.b_phase - 30.0, 5, 1.5, 0.0};
        e.inputs[5] = {10.0, c.c_phase - 30.0, 5, 1.5, 0.0};
        e.run_intervals(3);
        EXPECT_NEAR(parameter_value(v_seq_pos, VOLTS), c.pos, 0.2);
        EXPECT_NEAR(parameter_value(v_seq_neg, VOLTS), c.neg, 0.2);
        EXPECT_NEAR(parameter_value(v_seq_zero, VOLTS), c.zero, 0.2);
        // Negative sequence in percent of positive: 0 for the balanced cases and 100 for A alone,
        // where both are 40 V.
        EXPECT_NEAR(parameter_value(v_neg_unbal, VOLTS), 100.0 * c.neg / c.pos, 0.2);
        EXPECT_NEAR(parameter_value(a_seq_pos, AMPS), 10.0, 0.01);
        EXPECT_NEAR(parameter_value(4 * q_rms, AMPS), std::hypot(10.0, 1.5), 0.01);
        // The currents stay at 10 A and 120 degrees apart in every case, A only included, so their
        // unbalance is 0 throughout.
        EXPECT_NEAR(parameter_value(a_neg_unbal, AMPS), 0.0, 0.05);
        if (c.b_rms > 0.0) {
            EXPECT_NEAR(parameter_value(v_unbal_max, VOLTS), 0.0f, 0.05f);
            // Voltages have seven channels to a quantity, and channel 4 is the first line-to-line
            // one: 120 V times the square root of 3 is 207.8 V.
            EXPECT_NEAR(parameter_value(7 * q_rms + 4, VOLTS), 120.0f * std::sqrt(3.0f), 0.2f);
        } else {
            // The largest deviation from the mean, in percent of the mean: 120, 0 and 0 V average
            // 40 V, A is 80 V away, and 80 / 40 is 200 %.
            EXPECT_NEAR(parameter_value(v_unbal_max, VOLTS), 200.0f, 0.2f);
        }
        EXPECT_NEAR(parameter_value(v_freq_hz, VOLTS), 60.0f, 1e-3f);
    }
}

TEST(JournalRegisters, PowerFactorTotalsOnlyForListedCircuits) {
    engine e;
    for (uint16_t circuit : {0, 5}) {
        SCOPED_TRACE(circuit);
        engine::default_setup(circuit);
        e = engine();
        e.start();
        e.inputs[0] = {120.0, 0.0};
        e.inputs[1] = {10.0, -30.0};
        e.run_intervals(3);
        const float vector_tpf = parameter_value(p_vector_tpf_total, POWER);
        if (circuit == 0) {
            // The current lags by 30 degrees, so the factor is cos 30 = 0.866, and 120 V times 10
            // A gives 1200 VA and 1039.23 W.
            EXPECT_NEAR(vector_tpf, std::cos(M_PI / 6), 1e-3);
            EXPECT_NEAR(parameter_value(p_watts_total, POWER), 1039.23f, 1.0f);
            EXPECT_NEAR(parameter_value(p_vector_va_total, POWER), 1200.0f, 1.5f);
            // The mean is taken over three phases although only A carries load; the idle ones
            // count as 0.
            EXPECT_NEAR(parameter_value(p_tpf_avg_mag, POWER), 0.866f / 3.0f, 1e-3f);
        } else {
            // For this circuit the totals stay at exactly 0 although the inputs are the same.
            EXPECT_EQ(vector_tpf, 0.0f);
            EXPECT_EQ(parameter_value(p_vector_va_total, POWER), 0.0f);
        }
        EXPECT_EQ(parameter_value(a_residual, AMPS), 0.0f);
    }
}

}  // namespace
