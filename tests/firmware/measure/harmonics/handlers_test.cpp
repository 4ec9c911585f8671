// The host's harmonic handlers on windows from the processor program:
// per-window accumulation, the 3-second fold, the interval close and the
// records it writes, the user list of spectral lines and limit crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../engine_fixture.h"
#include "base/record_store.h"
#include "base/stored_records.h"
#include "events/en50160.h"
#include "measure/harmonics.h"
#include "measure/limits.h"

using namespace engine_test;

namespace {

// Reads back every stored record of one type.
template <class T>
std::vector<T> stored(uint16_t type) {
    std::vector<T> out;
    for (uint32_t i = 0;; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0) break;
        if (val(r->header.record_type) != type) continue;
        T t;
        std::memcpy(&t, r->bytes, sizeof t);
        out.push_back(t);
    }
    return out;
}

struct harmonic_engine : engine {
    int closes = 0;
    // One key poll in the key wait's order of the harmonic steps.
    int poll() {
        const int interval = cycle();
        service_harmonic_block();
        if (interval) {
            closes += service_harmonic_10cycle();
            if (setup_block.monitoring_on) close_background_harmonics();
        }
        return interval;
    }
    void seconds(int n) {
        int done = 0;
        for (int guard = 0; guard < 100000 && done < n; ++guard) done += poll();
        publish_metered_values();
    }
};

constexpr float none = 1e30f;

}  // namespace

class HarmonicHandlers : public testing::Test {
protected:
    harmonic_engine e;
    void SetUp() override {
        engine::default_setup(3, 60.0f);
        setup_block.journal_intervals[HARM] = 3;
        e.inputs[0] = {120.0, 0.0, 5, 6.0, 30.0};
        e.inputs[1] = {10.0, -30.0, 5, 2.0, 0.0};
        e.inputs[2] = {120.0, -120.0};
        e.inputs[4] = {120.0, 120.0};
        db_store_reset();
    }
    void begin() {
        e.start(800000002u);  // folds and closes on 800,000,004, 800,000,007 ...
        clear_harmonic_accumulators();
        init_limit_records();
    }
};

TEST_F(HarmonicHandlers, ValuesFollowTheSignalsWithoutMonitoring) {
    begin();
    e.seconds(5);
    EXPECT_EQ(e.closes, 0);
    const float* harm = &metered_values.values[metered_harm];
    EXPECT_NEAR(harm[0], 5.0, 0.05);     // VoltageFundNormTHD_PhA
    EXPECT_NEAR(harm[4], 20.0, 0.2);     // CurrentFundNormTHD_PhA
    EXPECT_NEAR(harm[16], 6.0, 0.05);    // VoltageTHD_RSS_PhA
    EXPECT_NEAR(harm[72], 200.0 / 104.0, 0.02);  // XfmrKfactor_PhA
    EXPECT_NEAR(harm[64], 12.0 * std::cos(M_PI / 6.0), 0.2);  // SignedPower_PhA
    EXPECT_NEAR(harm[76], std::sqrt(120.0 * 120.0 + 36.0), 0.1);  // H_VRMS_PhAN
    EXPECT_NEAR(harm[80], 120.0 * std::sqrt(3.0), 0.3);   // H_VRMS_PhAB
    EXPECT_NEAR(harm[90], 100.0 * (std::sqrt(120.0 * 120.0 + 36.0) - 120.0) / 120.0, 0.02);  // OV_PhAN
    EXPECT_EQ(harm[83], 0.0f);
    // Nothing is written while monitoring is off.
    EXPECT_TRUE(stored<harmonics_200msec_type>(DB_HARM_200).empty());
    EXPECT_TRUE(stored<journal_data_type>(DB_JOURNAL).empty());
}

TEST_F(HarmonicHandlers, IntervalRecordsAfterTheFirstClose) {
    setup_block.monitoring_on = 1;
    setup_block.harmonic_list_count = 1;
    setup_block.harmonic_list[0].parameter = 0;
    setup_block.harmonic_list[0].frequency = 300;
    begin();
    e.seconds(8);
    // Closes on the window starts of 800,000,004 (not recorded: the first
    // after a reset is incomplete) and 800,000,007.
    EXPECT_EQ(e.closes, 2);
    EXPECT_NE(console_text().find(" H_10 "), std::string::npos);
    EXPECT_NE(console_text().find(" bgH_Time "), std::string::npos);

    const auto harm = stored<harmonics_200msec_type>(DB_HARM_200);
    ASSERT_EQ(harm.size(), 18u);  // six channels of a wye circuit, AVG MAX MIN
    const uint16_t kinds[3] = {VALUE_AVG, VALUE_MAX, VALUE_MIN};
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 3; ++k) {
            const harmonics_200msec_type& r = harm[3 * c + k];
            EXPECT_EQ(val(r.value_kind), kinds[k]);
            EXPECT_EQ(val(r.input_channel), channel_order(3, static_cast<uint16_t>(c)));
            EXPECT_EQ(val(r.header.time.seconds), 800000007u);
            EXPECT_EQ(val(r.header.time.microseconds), 0u);
        }
    const harmonics_200msec_type& va = harm[0];
    EXPECT_NEAR(val(va.harmonics[1]), 120.0, 0.3);
    EXPECT_NEAR(val(va.harmonics[5]), 6.0, 0.05);
    EXPECT_LT(val(va.harmonics[0]), 0.05);
    EXPECT_LT(val(va.interharmonic_groups[1]), 0.05);
    EXPECT_NEAR(val(harm[1].harmonics[5]), 6.0, 0.05);  // MAX
    EXPECT_NEAR(val(harm[2].harmonics[5]), 6.0, 0.05);  // MIN
    EXPECT_NEAR(val(harm[3].harmonics[1]), 10.0, 0.03); // IA AVG
    EXPECT_NEAR(val(harm[3].harmonics[5]), 2.0, 0.02);

    const auto journal = stored<journal_data_type>(DB_JOURNAL);
    ASSERT_EQ(journal.size(), 3u);
    const uint16_t journal_kinds[3] = {VALUE_MAX, VALUE_MIN, VALUE_AVG};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(val(journal[k].journal_kind), HARM);
        EXPECT_EQ(val(journal[k].value_kind), journal_kinds[k]);
        EXPECT_NEAR(val(journal[k].values[0]), 5.0, 0.05);
        EXPECT_NEAR(val(journal[k].values[76]), std::sqrt(120.0 * 120.0 + 36.0), 0.1);
    }

    const auto user = stored<user_freq_bins_type>(DB_USER_FREQ);
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(val(user[0].value_kind), VALUE_AVG);
    EXPECT_EQ(val(user[1].value_kind), VALUE_MAX);
    EXPECT_EQ(val(user[0].bins_used), 1);
    EXPECT_EQ(val(user[0].frequency[0]), 300);
    EXPECT_NEAR(val(user[0].values[0]), 6.0, 0.05);
    EXPECT_NEAR(val(user[1].values[0]), 6.0, 0.05);
    EXPECT_EQ(val(user[0].values[1]), 0.0f);
}

TEST_F(HarmonicHandlers, CircuitAndCurrentsChooseTheRecordedChannels) {
    struct case_t {
        uint16_t circuit;
        uint16_t currents;
        std::vector<uint16_t> inputs;  // channel_order of the recorded channels
    } cases[] = {
        {0, 1, {0, 4}},
        {0, 0, {0}},
        {1, 1, {0, 4, 1, 5}},
        {3, 0, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "circuit " << c.circuit << " currents " << c.currents);
        engine::default_setup(c.circuit, 60.0f);
        setup_block.journal_intervals[HARM] = 3;
        setup_block.currents_enabled = c.currents;
        setup_block.monitoring_on = 1;
        db_store_reset();
        e.closes = 0;
        begin();
        e.seconds(8);
        const auto harm = stored<harmonics_200msec_type>(DB_HARM_200);
        ASSERT_EQ(harm.size(), 3 * c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); ++i) EXPECT_EQ(val(harm[3 * i].input_channel), c.inputs[i]);
    }
}

TEST_F(HarmonicHandlers, LimitCrossingsWriteExceptionRecords) {
    setup_block.monitoring_on = 1;
    setup_block.harmonic_list_count = 2;
    setup_block.harmonic_list[0] = {0, 300, {}};
    setup_block.harmonic_list[1] = {4, 60, {}};
    begin();
    // THD of VA above 4 %, the 300 Hz line of VA above 5 V.
    const float thd_high[7] = {none, 4.0f, 0.0f, 0.0f, none, none, 0.0f};
    const float line_high[7] = {none, 5.0f, 0.0f, 0.0f, none, none, 0.0f};
    set_harmonic_limit(thd_high, 0);
    set_user_harmonic_limit(line_high, 0);
    e.seconds(5);

    std::vector<journal_data_type> exc;
    for (const auto& j : stored<journal_data_type>(DB_JOURNAL))
        if (val(j.value_kind) == VALUE_EXC) exc.push_back(j);
    ASSERT_EQ(exc.size(), 1u);  // the crossing, and no record while it stays high
    EXPECT_EQ(val(exc[0].journal_kind), HARM);
    EXPECT_EQ(val(exc[0].transitions[0]), NORM_to_HI);
    EXPECT_EQ(val(exc[0].transitions[1]), 0);
    EXPECT_NEAR(val(exc[0].values[0]), 5.0, 0.05);
    EXPECT_NEAR(val(exc[0].values[76]), std::sqrt(120.0 * 120.0 + 36.0), 0.1);

    std::vector<user_freq_bins_type> user;
    for (const auto& u : stored<user_freq_bins_type>(DB_USER_FREQ))
        if (val(u.value_kind) == VALUE_EXC) user.push_back(u);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(val(user[0].value_kind), VALUE_EXC);
    EXPECT_EQ(val(user[0].bins_used), 2);
    EXPECT_EQ(val(user[0].transitions[0]), NORM_to_HI);
    EXPECT_EQ(val(user[0].transitions[1]), 0);
    EXPECT_EQ(val(user[0].parameter[1]), 4);
    EXPECT_EQ(val(user[0].frequency[1]), 60);
    EXPECT_NEAR(val(user[0].values[0]), 6.0, 0.05);
    EXPECT_NEAR(val(user[0].values[1]), 10.0, 0.05);
}

TEST_F(HarmonicHandlers, UserListConversionOnRequest) {
    struct case_t {
        const char* name;
        std::vector<limit_entry_type> list;
        uint16_t ready;
        std::vector<float> values;  // expected view values of the entries before any stop
    } cases[] = {
        {"lines and DC", {{0, 300, {}}, {0, 0, {}}, {4, 60, {}}, {0, 180, {}}}, 1, {6.0f, 0.0f, 10.0f, 0.0f}},
        {"3,840 Hz ends it", {{0, 300, {}}, {0, 3840, {}}, {0, 60, {}}}, 0, {6.0f}},
        {"no channel for VAB in wye", {{4, 60, {}}, {8, 60, {}}}, 0, {10.0f}},
        {"3,835 Hz is the last bin", {{0, 3835, {}}}, 1, {0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup_block.harmonic_list_count = static_cast<uint32_t>(c.list.size());
        for (size_t i = 0; i < c.list.size(); ++i) setup_block.harmonic_list[i] = c.list[i];
        begin();
        e.seconds(1);
        std::memset(&user_list_view, 0, sizeof user_list_view);
        set_harmonic_request_flag();
        for (int guard = 0; guard < 100 && harmonic_state.request_conversion; ++guard) e.poll();
        EXPECT_EQ(harmonic_state.request_conversion, 0);
        EXPECT_EQ(user_list_view.ready, c.ready);
        EXPECT_EQ(user_list_view.entry_count, c.list.size());
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(user_list_view.value[i], c.values[i], 0.05) << i;
        // A request converts one window only.
        const float before = harmonic_state.user[harmonic_state.interval_bank].sum[0];
        e.seconds(1);
        EXPECT_EQ(harmonic_state.user[harmonic_state.interval_bank].sum[0], before);
    }
    // A count above 64 is corrected in place.
    setup_block.harmonic_list_count = 70;
    for (auto& entry : setup_block.harmonic_list) entry = {0, 60, {}};
    begin();
    e.seconds(1);
    set_harmonic_request_flag();
    for (int guard = 0; guard < 100 && harmonic_state.request_conversion; ++guard) e.poll();
    EXPECT_EQ(val(setup_block.harmonic_list_count), 64u);
    EXPECT_EQ(user_list_view.entry_count, 64);
}

TEST_F(HarmonicHandlers, LatchAndOverrunTraces) {
    begin();
    timestamp_type stamp{800000004u, 500u, 7};
    latch_harmonic_start(&stamp);
    latch_harmonic_start(&stamp);
    EXPECT_NE(console_text().find(" H_S "), std::string::npos);
    EXPECT_EQ(service_harmonic_block(), 1);
    EXPECT_EQ(service_harmonic_block(), 0);
    EXPECT_EQ(harmonic_state.screen_state, 1);
    // Not monitoring: the fold runs, the close does not.
    EXPECT_EQ(service_harmonic_10cycle(), 0);
    EXPECT_EQ(harmonic_state.screen_state, 3);
    EXPECT_EQ(harmonic_state.accumulation_bank, 1);
    EXPECT_EQ(service_harmonic_10cycle(), 0);  // no new block

    setup_block.monitoring_on = 1;
    for (int i = 0; i < 2; ++i) {
        latch_harmonic_start(&stamp);
        service_harmonic_block();
        EXPECT_EQ(service_harmonic_10cycle(), 1);
    }
    EXPECT_NE(console_text().find(" H_10_ovrun "), std::string::npos);
    EXPECT_EQ(val(harmonic_state.interval_stamp.seconds), 800000004u);
    EXPECT_EQ(val(harmonic_state.interval_stamp.microseconds), 0u);
    // Interval seconds 0 never closes.
    setup_block.journal_intervals[HARM] = 0;
    clear_harmonic_accumulators();
    latch_harmonic_start(&stamp);
    service_harmonic_block();
    EXPECT_EQ(service_harmonic_10cycle(), 0);
}

TEST_F(HarmonicHandlers, EmptyIntervalRecordsZerosNotNaN) {
    // An interval whose windows never started on a multiple of 3 has no
    // 3-second value: its averages are 0.
    setup_block.monitoring_on = 1;
    setup_block.harmonic_list_count = 1;
    setup_block.harmonic_list[0] = {0, 300, {}};
    setup_block.journal_intervals[HARM] = 1;
    begin();
    harmonic_state.first_interval_done = 1;
    timestamp_type stamp{800000001u, 0u, 0};
    latch_harmonic_start(&stamp);
    service_harmonic_block();
    ASSERT_EQ(service_harmonic_10cycle(), 1);
    // The closed bank holds no fold and no converted window.
    harmonic_state.user[harmonic_state.interval_bank ^ 1].window_count = 0;
    close_background_harmonics();
    for (const auto& r : stored<harmonics_200msec_type>(DB_HARM_200))
        for (int j = 0; j < 50; ++j) {
            EXPECT_EQ(val(r.harmonics[j]), 0.0f);
            EXPECT_EQ(val(r.interharmonic_groups[j]), 0.0f);
        }
    for (const auto& r : stored<journal_data_type>(DB_JOURNAL))
        for (int i = 0; i < 97; ++i) EXPECT_EQ(val(r.values[i]), 0.0f) << i;
    const auto user = stored<user_freq_bins_type>(DB_USER_FREQ);
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(val(user[0].values[0]), 0.0f);
}

TEST_F(HarmonicHandlers, UserListBinsFollowTheLongerWindowOfTheLowFrequencyMode) {
    // Ten cycles of 16 2/3 Hz last 600 ms: bins are 1 2/3 Hz apart, so the
    // 5th harmonic (83 Hz) lies at bin 50, not at 83 / 5.
    engine::default_setup(3, 16.666667f, 2);
    setup_block.tracking_min = 15.0f;
    setup_block.tracking_max = 18.0f;
    setup_block.harmonic_list_count = 2;
    setup_block.harmonic_list[0] = {0, 83, {}};
    setup_block.harmonic_list[1] = {0, 17, {}};
    begin();
    e.seconds(2);
    set_harmonic_request_flag();
    for (int guard = 0; guard < 100 && harmonic_state.request_conversion; ++guard) e.poll();
    EXPECT_EQ(user_list_view.ready, 1);
    EXPECT_NEAR(user_list_view.value[0], 6.0, 0.1);
    EXPECT_NEAR(user_list_view.value[1], 120.0, 0.5);
}

namespace {

struct distortion_case {
    const char* name;
    float nominal;
    std::vector<harmonic_line> lines;  // of VA, fundamental 120 V
};

// The journal AVG record, the Harm_200 AVG record of VA and the published
// values after two harmonic intervals of 3 s, the first not recorded.
struct recorded_harmonics {
    journal_data_type journal{};
    harmonics_200msec_type va{};
};

recorded_harmonics record_intervals(harmonic_engine& e) {
    setup_block.monitoring_on = 1;
    e.start(800000002u);
    clear_harmonic_accumulators();
    init_limit_records();
    e.seconds(8);
    recorded_harmonics out;
    for (const auto& j : stored<journal_data_type>(DB_JOURNAL))
        if (val(j.value_kind) == VALUE_AVG) out.journal = j;
    for (const auto& h : stored<harmonics_200msec_type>(DB_HARM_200))
        if (val(h.value_kind) == VALUE_AVG && val(h.input_channel) == channel_order(3, 0)) out.va = h;
    return out;
}

}  // namespace

// THD over harmonics 2 to 50 (to 41 at 50 Hz, the highest the 42 groups
// hold): a high single harmonic and a spread of them read their exact THD,
// in the published value, the interval record and so the EN 50160 check's
// input; each line's magnitude reads within 0.5 % of itself or 0.05 % of
// the fundamental.
TEST_F(HarmonicHandlers, DistortionCoversTheWholeHarmonicRange) {
    const std::vector<harmonic_line> spread = {{2, 2.4, 10},  {3, 6.0, 0},   {5, 7.2, 30}, {7, 6.0, 200},
                                               {11, 4.2, 0},  {13, 3.6, 90}, {19, 1.8, 0}, {23, 1.8, 45},
                                               {29, 1.2, 0},  {37, 0.96, 0}, {41, 0.6, 60}};
    std::vector<harmonic_line> spread_60 = spread;
    spread_60.push_back({47, 0.6, 0});
    spread_60.push_back({50, 0.6, 0});  // counted in THD, beyond the 49 lines of a record
    const distortion_case cases[] = {
        {"5 % 23rd at 50 Hz", 50.0f, {{23, 6.0, 0}}},
        {"9 % 23rd at 50 Hz", 50.0f, {{23, 10.8, 0}}},  // beyond the EN 50160 limit of 8 %
        {"5 % 31st at 60 Hz", 60.0f, {{31, 6.0, 0}}},
        {"5 % 41st at 50 Hz", 50.0f, {{41, 6.0, 0}}},
        {"5 % 50th at 60 Hz", 60.0f, {{50, 6.0, 0}}},
        {"spread at 50 Hz", 50.0f, spread},
        {"spread at 60 Hz", 60.0f, spread_60},
    };
    for (const distortion_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::default_setup(3, c.nominal);
        setup_block.journal_intervals[HARM] = 3;
        en50160_limits_type limits{};
        limits.thd_limit = 8.0f;
        std::memcpy(&setup_block.en50160_limits, &limits, sizeof limits);
        db_store_reset();
        harmonic_engine h;
        h.inputs[0] = {120.0, 0.0};
        h.inputs[0].lines = c.lines.data();
        h.inputs[0].line_count = static_cast<int>(c.lines.size());
        h.inputs[2] = {120.0, -120.0};
        h.inputs[4] = {120.0, 120.0};
        const recorded_harmonics r = record_intervals(h);

        double sum = 0.0;
        for (const harmonic_line& l : c.lines) sum += l.rms * l.rms;
        const double thd = 100.0 * std::sqrt(sum) / 120.0;
        EXPECT_NEAR(metered_values.values[metered_harm + 0], thd, 0.05);  // VoltageFundNormTHD_PhA
        EXPECT_NEAR(val(r.journal.values[0]), thd, 0.05);
        EXPECT_EQ(qos_flags.thd_ok[0], thd <= 8.0 ? 1 : 0);
        EXPECT_NEAR(metered_values.values[metered_harm + 16], std::sqrt(sum), 0.06);  // VoltageTHD_RSS_PhA
        EXPECT_LT(metered_values.values[metered_harm + 8], 0.05);                    // VoltageFundNormTID_PhA

        EXPECT_NEAR(val(r.va.harmonics[1]), 120.0, 0.6);
        for (int j = 2; j < 50; ++j) {
            double expected = 0.0;
            for (const harmonic_line& l : c.lines)
                if (l.order == j) expected = l.rms;
            EXPECT_NEAR(val(r.va.harmonics[j]), expected, std::max(0.005 * expected, 0.0005 * 120.0)) << j;
        }
    }
}

// A current harmonic in antiphase with its voltage flows back into the
// supply: its power is negative, and the published value and the interval's
// average, maximum and minimum keep the sign; the unsigned power does not.
TEST_F(HarmonicHandlers, SignedPowerKeepsItsSign) {
    e.inputs[1] = {10.0, -30.0, 5, 2.0, 30.0 + 180.0};
    const double p5 = -6.0 * 2.0;
    const recorded_harmonics r = record_intervals(e);
    EXPECT_NEAR(metered_values.values[metered_harm + 64], p5, 0.2);  // SignedPower_PhA
    EXPECT_NEAR(metered_values.values[metered_harm + 60], -p5, 0.3);  // UnsignedPower_PhA
    EXPECT_NEAR(val(r.journal.values[64]), p5, 0.2);
    const auto journal = stored<journal_data_type>(DB_JOURNAL);
    ASSERT_EQ(journal.size(), 3u);
    for (const journal_data_type& j : journal) {
        SCOPED_TRACE(val(j.value_kind));
        EXPECT_NEAR(val(j.values[64]), p5, 0.2);
        EXPECT_NEAR(val(j.values[60]), -p5, 0.3);
        EXPECT_NEAR(val(j.values[65]), 0.0, 0.05);  // phase B carries no harmonic
    }
}
