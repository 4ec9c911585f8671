// EN 50160 weekly statistics on an injected clock: report periods, the
// ten-minute counting and the week's close, the pass rules, the dip and
// swell table, the hooks and the limit defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/date_time.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "events/en50160.h"

namespace {

std::string& trace() {
    static std::string text;
    return text;
}
void sink(const char* data, std::size_t n) { trace().append(data, n); }

void set_clock(uint32_t seconds) { seconds_to_calendar(seconds, &rtc_calendar); }

uint32_t at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute = 0) {
    calendar_type c{};
    c.year = year;
    c.month = month;
    c.day = static_cast<uint8_t>(day - 1);
    c.hour = hour;
    c.minute = minute;
    return calendar_to_seconds(c);
}

// A copy of a value, for fields of packed records.
template <class T>
T get(T v) {
    return v;
}

// 2025-01-01 was a Wednesday.
const uint32_t kWednesday1500 = at(2025, 0, 1, 15);

class En50160 : public ::testing::Test {
protected:
    void SetUp() override {
        set_console_sink(sink);
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.circuit_type = 3;
        setup_block.nominal_volts = 230.0f;
        setup_block.nominal_frequency = 50.0f;
        qos_set_limits(3, 1);
        setup_block.en50160_options = 0;  // weekday code 0: Monday
        set_qos_event_source(nullptr);
        db_store_reset();
    }
    void TearDown() override {
        set_qos_event_source(nullptr);
        db_store_reset();
        set_console_sink(nullptr);
    }
    // Every mark of the running interval says "within limits".
    static void all_marks_good() {
        for (int p = 0; p < 3; ++p) {
            qos_flags.voltage_ok[p] = 1;
            qos_flags.flicker_ok[p] = 1;
            qos_flags.thd_ok[p] = 1;
            qos_flags.tid_ok[p] = 1;
            for (int h = 0; h < 25; ++h) {
                qos_flags.harmonic_ok[h][p] = 1;
                qos_flags.interharmonic_ok[h][p] = 1;
            }
        }
        qos_flags.unbalance_ok = 1;
        const uint32_t counts[5] = {60, 60, 60, 10, 10};
        std::memcpy(qos_flags.frequency_counts, counts, sizeof counts);
    }
    static std::vector<en50160_compliance_type> stored_reports() {
        std::vector<en50160_compliance_type> out;
        if (db_store.next_record_index == 0) return out;
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            if (db_read_record(i, &r) != 0 || r == nullptr) continue;
            en50160_compliance_type report;
            std::memcpy(&report, r->bytes, sizeof report);
            if (report.header.record_type == DB_EN50160) out.push_back(report);
        }
        return out;
    }
};

TEST_F(En50160, ReportEndsAtTheMidnightThatBeginsTheConfiguredWeekday) {
    struct {
        uint32_t now;
        uint16_t code;
        uint32_t end;
    } cases[] = {
        {kWednesday1500, 0, at(2025, 0, 6, 0)},        // Monday, 4 d 9 h ahead
        {kWednesday1500, 2, at(2025, 0, 8, 0)},        // the next Wednesday
        {kWednesday1500, 3, at(2025, 0, 2, 0)},        // Thursday, 9 h ahead
        {at(2025, 0, 5, 23, 59), 0, at(2025, 0, 6, 0)},  // Sunday night
        {at(2025, 0, 6, 0), 0, at(2025, 0, 13, 0)},    // Monday midnight itself
    };
    for (const auto& c : cases) {
        set_clock(c.now);
        setup_block.en50160_options = static_cast<uint16_t>(c.code << 1 | 1);
        en50160_compliance_type report;
        qos_start_report(&report);
        EXPECT_EQ(get(report.week_end_time.seconds), c.end) << c.now << " code " << c.code;
        EXPECT_EQ(get(report.week_start_time), c.now);
    }
    EXPECT_EQ(at(2025, 0, 6, 0) - kWednesday1500, 4u * 86400 + 9 * 3600);
}

TEST_F(En50160, NewReportStartValues) {
    set_clock(kWednesday1500);
    qos_init();
    EXPECT_EQ(get(qos_report.header.record_type), DB_EN50160);
    EXPECT_EQ(get(qos_report.frequency_min.value), 3.4028235e38f);
    EXPECT_EQ(get(qos_report.voltage_min.value), 3.4028235e38f);
    EXPECT_EQ(get(qos_report.frequency_max.value), 1.1754944e-38f);
    EXPECT_EQ(get(qos_report.voltage_max.value), 1.1754944e-38f);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&qos_report);
    for (int off = 608; off < 1016; off += 8) {
        float v;
        uint32_t t;
        std::memcpy(&v, bytes + off, 4);
        std::memcpy(&t, bytes + off + 4, 4);
        EXPECT_EQ(v, -1.1754944e-38f) << off;
        EXPECT_EQ(t, 0u) << off;
    }
    EXPECT_EQ(qos_flags.validity, 1u);
}

// A simulated week: one tick every ten minutes of the clock. The report
// begun on a Wednesday afternoon closes on Monday without the full-week
// flag; the next closes a week later with it; both pass.
TEST_F(En50160, WeekClosesAndTheNextIsAFullWeek) {
    setup_block.monitoring_on = 1;
    set_clock(kWednesday1500 + 5);
    qos_init();
    uint32_t ticks = 0;
    for (uint32_t t = kWednesday1500 + 5; t <= at(2025, 0, 13, 0) + 30; t += 60) {
        set_clock(t);
        all_marks_good();
        const uint32_t before = qos_next_tick();
        qos_tick();
        if (qos_next_tick() != before) ++ticks;
    }
    const auto reports = stored_reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(get(reports[0].week_end_time.seconds), at(2025, 0, 6, 0));
    EXPECT_EQ(get(reports[0].header.time.seconds), at(2025, 0, 6, 0));
    EXPECT_EQ(get(reports[0].status_flags), 0x04);
    // 4 d 9 h of ticks after the first one, which start-up skips.
    EXPECT_EQ(get(reports[0].interval_count), (4u * 24 + 9) * 6);
    EXPECT_EQ(get(reports[0].status_flags) & 0x02, 0);
    EXPECT_EQ(get(reports[1].status_flags), 0x06);
    EXPECT_EQ(get(reports[1].interval_count), 7u * 24 * 6);
    EXPECT_EQ(get(reports[1].frequency_total), 7u * 24 * 6 * 60);
    EXPECT_EQ(get(reports[1].week_start_time), at(2025, 0, 6, 0) + 5);
    EXPECT_GT(ticks, 1000u);
}

// Start-up sets the statistics up before the clock has been read: the
// first report must take its period from the first reading, not from
// second 0, and must not be stored at once as an empty week of 2000.
TEST_F(En50160, ReportSetUpBeforeTheClockIsReadTakesItsPeriodFromTheClock) {
    setup_block.monitoring_on = 1;
    rtc_calendar = calendar_type{};
    qos_init();
    for (uint32_t t = kWednesday1500 + 5; t <= at(2025, 0, 6, 0) + 30; t += 60) {
        set_clock(t);
        all_marks_good();
        qos_tick();
    }
    const auto reports = stored_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(get(reports[0].week_start_time), kWednesday1500 + 5);
    EXPECT_EQ(get(reports[0].week_end_time.seconds), at(2025, 0, 6, 0));
    EXPECT_EQ(get(reports[0].interval_count), (4u * 24 + 9) * 6);
    EXPECT_EQ(get(reports[0].status_flags) & 0x02, 0);  // not a whole week
    EXPECT_EQ(get(qos_report.week_start_time), at(2025, 0, 6, 0) + 5);
}

TEST_F(En50160, TicksWhileMonitoringIsOffAreLost) {
    set_clock(kWednesday1500);
    qos_init();
    setup_block.monitoring_on = 0;
    for (uint32_t t = kWednesday1500; t < kWednesday1500 + 7200; t += 600) {
        set_clock(t);
        all_marks_good();
        qos_tick();
    }
    EXPECT_EQ(get(qos_report.interval_count), 0u);
    setup_block.monitoring_on = 1;
    for (uint32_t t = kWednesday1500 + 7200; t < kWednesday1500 + 7200 + 1800; t += 600) {
        set_clock(t);
        qos_tick();
    }
    EXPECT_EQ(get(qos_report.interval_count), 2u);  // the first tick with monitoring on is skipped
}

// Pass rules on a week of 1,008 counted intervals.
TEST_F(En50160, PassFractions) {
    struct {
        uint16_t voltage_b;
        uint32_t range2;
        uint32_t signalling_ok;
        bool pass;
    } cases[] = {
        {958, 6048, 100, true},
        {957, 6048, 100, false},   // one phase below 95 %
        {1008, 6047, 100, false},  // one 10-second frequency value outside range 2
        {1008, 6048, 98, false},   // signalling below 99 %
        {1008, 6048, 99, true},
    };
    for (const auto& c : cases) {
        set_clock(kWednesday1500);
        qos_start_report(&qos_report);
        qos_report.interval_count = 1008;
        for (int p = 0; p < 3; ++p) {
            qos_report.variation_ok[p] = p == 1 ? c.voltage_b : 958;
            qos_report.flicker_ok[p] = 1008;
            qos_report.harmonic_ok[p] = 1008;
            qos_report.interharmonic_ok[p] = 1008;
        }
        qos_report.unbalance_ok = 1008;
        qos_report.frequency_total = 6048;
        qos_report.frequency_range1_ok = 6048;
        qos_report.frequency_range2_ok = c.range2;
        qos_report.signalling_total = 100;
        qos_report.signalling_ok = c.signalling_ok;
        qos_evaluate();
        EXPECT_EQ((get(qos_report.status_flags) & 0x04) != 0, c.pass) << c.voltage_b << " " << c.range2;
    }
    // A week in which no interval was counted was never assessed.
    qos_start_report(&qos_report);
    qos_report.frequency_total = 6048;
    qos_report.frequency_range1_ok = 6048;
    qos_report.frequency_range2_ok = 6048;
    qos_evaluate();
    EXPECT_EQ(get(qos_report.status_flags) & 0x04, 0);
}

// Without EN 50160 limits (another monitoring mode: no limits and no pass
// fractions) a week is not judged: never passed, marked as not judged, also
// when its one counted interval was "in range" of nothing. With the limits
// set, the same week is judged again.
TEST_F(En50160, WeekWithoutLimitsIsNotJudged) {
    const struct {
        bool limits_set;
        uint16_t voltage_ok;
        uint16_t flags;
    } cases[] = {{false, 0, 0x08}, {false, 1, 0x08}, {true, 0, 0x00}, {true, 1, 0x04}};
    for (const auto& c : cases) {
        if (c.limits_set) {
            qos_set_limits(3, 1);
        } else {
            std::memset(&setup_block.en50160_limits, 0, sizeof setup_block.en50160_limits);
            std::memset(setup_block.en50160_pass_percent, 0, sizeof setup_block.en50160_pass_percent);
            setup_block.en50160_limits_set = 0;
        }
        set_clock(kWednesday1500);
        qos_start_report(&qos_report);
        qos_report.status_flags = 0x04 | 0x08;  // whatever an earlier evaluation left
        qos_report.interval_count = 1;
        for (int p = 0; p < 3; ++p) {
            qos_report.variation_ok[p] = c.voltage_ok;
            qos_report.flicker_ok[p] = 1;
            qos_report.harmonic_ok[p] = 1;
            qos_report.interharmonic_ok[p] = 1;
        }
        qos_report.unbalance_ok = 1;
        qos_report.frequency_total = 6;
        qos_report.frequency_range1_ok = 6;
        qos_report.frequency_range2_ok = 6;
        qos_evaluate();
        EXPECT_EQ(get(qos_report.status_flags) & 0x0C, c.flags) << c.limits_set << " " << c.voltage_ok;
    }
}

journal_data_type volts_record(uint32_t seconds, float a, float b, float c) {
    journal_data_type r{};
    r.header.record_type = DB_JOURNAL;
    r.header.time.seconds = seconds;
    r.values[0] = a;
    r.values[1] = b;
    r.values[2] = c;
    r.values[4] = a * 1.732f;
    r.values[5] = b * 1.732f;
    r.values[6] = c * 1.732f;
    return r;
}

TEST_F(En50160, VoltageHooksMarkAndKeepExtremes) {
    set_clock(kWednesday1500);
    qos_init();
    setup_block.monitoring_on = 1;
    qos_tick();  // the first tick after start-up
    journal_data_type avg = volts_record(100, 230.0f, 255.0f, 207.0f);
    qos_check_voltage_avg(&avg);
    EXPECT_EQ(qos_flags.voltage_ok[0], 1u);
    EXPECT_EQ(qos_flags.voltage_ok[1], 0u);  // above 1.10 x 230
    EXPECT_EQ(qos_flags.voltage_ok[2], 1u);  // 0.90 x 230 is within

    journal_data_type max = volts_record(200, 240.0f, 241.0f, 239.0f);
    max.values[66] = 1.5f;  // UnbalRMSmax
    max.values[70] = 0.7f;  // NegUnbalTotal
    qos_check_voltage_max(&max);
    EXPECT_EQ(qos_flags.validity, 1u);
    EXPECT_EQ(qos_flags.unbalance_ok, 1u);
    EXPECT_EQ(get(qos_report.voltage_max.value), 241.0f);
    EXPECT_EQ(get(qos_report.voltage_max.time), 200u);
    EXPECT_EQ(get(qos_report.phase_voltage_max[2].value), 239.0f);
    EXPECT_EQ(get(qos_report.frequency_max.value), 0.7f);

    journal_data_type swell = volts_record(300, 265.0f, 230.0f, 230.0f);  // above 1.15 x 230
    qos_check_voltage_max(&swell);
    EXPECT_EQ(qos_flags.validity, 0u);
    journal_data_type min = volts_record(400, 220.0f, 200.0f, 225.0f);  // above 0.85 x 230
    qos_check_voltage_min(&min);
    EXPECT_EQ(get(qos_report.voltage_min.value), 200.0f);
    EXPECT_EQ(get(qos_report.voltage_min.time), 400u);

    // The spoilt interval is not counted; the next one is.
    set_clock(kWednesday1500 + 1200);
    qos_tick();
    EXPECT_EQ(get(qos_report.interval_count), 0u);
    set_clock(kWednesday1500 + 1800);
    qos_tick();
    EXPECT_EQ(get(qos_report.interval_count), 1u);
}

TEST_F(En50160, SinglePhaseCircuitMarksAndCountsPhaseAOnly) {
    setup_block.circuit_type = 0;
    set_clock(kWednesday1500);
    qos_init();
    journal_data_type avg = volts_record(100, 230.0f, 230.0f, 230.0f);
    qos_check_voltage_avg(&avg);
    EXPECT_EQ(qos_flags.voltage_ok[0], 1u);
    EXPECT_EQ(qos_flags.voltage_ok[1], 0u);
    all_marks_good();
    qos_count_interval();
    EXPECT_EQ(get(qos_report.variation_ok[0]), 1u);
    EXPECT_EQ(get(qos_report.variation_ok[1]), 0u);
    EXPECT_EQ(get(qos_report.harmonic_ok[1]), 0u);
    qos_report.frequency_total = 6;
    qos_report.frequency_range1_ok = 6;
    qos_report.frequency_range2_ok = 6;
    qos_evaluate();
    EXPECT_EQ(get(qos_report.status_flags) & 0x04, 0x04);
}

TEST_F(En50160, FlickerHarmonicAndFrequencyHooks) {
    set_clock(kWednesday1500);
    qos_init();
    journal_data_type flicker{};
    flicker.header.time.seconds = 50;
    const float values[6] = {0.5f, 0.6f, 0.7f, 0.9f, 1.0f, 1.2f};
    std::memcpy(flicker.values, values, sizeof values);
    qos_check_flicker(&flicker);
    EXPECT_EQ(qos_flags.flicker_ok[0], 1u);
    EXPECT_EQ(qos_flags.flicker_ok[1], 1u);  // equal to the limit
    EXPECT_EQ(qos_flags.flicker_ok[2], 0u);
    EXPECT_EQ(get(qos_report.phase_flicker_max[2].value), 1.2f);

    harmonics_200msec_type h{};
    h.header.time.seconds = 60;
    float first[50] = {};
    float second[50] = {};
    first[1] = 230.0f;
    first[3] = 0.05f * 230.0f;          // fifth of the limit of 5 %: equal, within
    first[5] = 0.061f * 230.0f;         // above 6 %
    second[0] = 5.0f;                   // equal to the band limit
    second[24] = 1.01f;                 // above 1.0
    std::memcpy(h.harmonics, first, sizeof first);
    std::memcpy(h.interharmonic_groups, second, sizeof second);
    qos_check_harmonics(&h, 2);  // VB
    EXPECT_EQ(qos_flags.harmonic_ok[2][1], 1u);
    EXPECT_EQ(qos_flags.harmonic_ok[4][1], 0u);
    EXPECT_EQ(qos_flags.interharmonic_ok[0][1], 1u);
    EXPECT_EQ(qos_flags.interharmonic_ok[24][1], 0u);
    EXPECT_EQ(get(qos_report.phase_harmonic_max[2][1].value), first[3]);
    EXPECT_EQ(get(qos_report.phase_harmonic_max[1][1].value), 0.0f);  // start value replaced
    EXPECT_EQ(get(qos_report.phase_harmonic_max[1][0].value), -1.1754944e-38f);
    qos_flags.harmonic_ok[2][0] = 7;
    qos_check_harmonics(&h, 1);  // a current channel: nothing
    qos_check_harmonics(&h, 6);  // VD, beyond the phase count: nothing
    EXPECT_EQ(qos_flags.harmonic_ok[2][0], 7u);

    journal_data_type compl_record{};
    const float counts[5] = {58.0f, 59.0f, 60.0f, 8.0f, 10.0f};
    std::memcpy(compl_record.values, counts, sizeof counts);
    qos_check_frequency(&compl_record);
    EXPECT_EQ(qos_flags.frequency_counts[0], 60u);  // measured
    EXPECT_EQ(qos_flags.frequency_counts[1], 58u);
    EXPECT_EQ(qos_flags.frequency_counts[2], 59u);
    EXPECT_EQ(qos_flags.frequency_counts[3], 8u);
    EXPECT_EQ(qos_flags.frequency_counts[4], 10u);
}

TEST(En50160Table, DurationThresholds) {
    uint32_t t[qos_duration_bounds];
    qos_duration_thresholds(50.0f, t);
    const uint32_t at50[qos_duration_bounds] = {11, 51, 101, 301, 2001, 6001, 18001};
    for (int i = 0; i < qos_duration_bounds; ++i) EXPECT_EQ(t[i], at50[i]) << i;
    qos_duration_thresholds(60.0f, t);
    const uint32_t at60[qos_duration_bounds] = {13, 61, 121, 361, 2401, 7201, 21601};
    for (int i = 0; i < qos_duration_bounds; ++i) EXPECT_EQ(t[i], at60[i]) << i;
    qos_duration_thresholds(400.0f, t);
    EXPECT_EQ(t[6], 144001u);
}

// The eight columns are the page's: under 0.1 s, 0.1-0.5, 0.5-1, 1-3, 3-20,
// 20-60, 60-180 s, and 180 s and more.
TEST(En50160Table, DurationColumns) {
    const struct {
        uint32_t half_cycles;
        int column;
    } rows[] = {{0, 0},     {1, 0},     {7, 0},       {12, 0},      {13, 1},     {60, 1},
                {61, 2},    {120, 2},   {121, 3},     {240, 3},     {361, 4},    {2400, 4},
                {2401, 5},  {7200, 5},  {7201, 6},    {21600, 6},   {21601, 7},  {24000, 7},
                {0xFFFFFFFFu, 7}};
    for (const auto& r : rows) EXPECT_EQ(qos_duration_column(r.half_cycles, 60.0f), r.column) << r.half_cycles;
}

// Rows of dips and interruptions by depth below nominal, of swells by their
// highest voltage (percentages of a nominal of 100 V), of transients by
// the peak their own excursion reaches on the nominal peak.
TEST(En50160Table, DepthSwellAndTransientRows) {
    const struct {
        float retained_percent;
        int row;
    } dips[] = {{100.0f, 0}, {95.0f, 0}, {90.5f, 0}, {90.0f, 1}, {85.0f, 2}, {70.0f, 3}, {69.0f, 3},
                {40.5f, 3},  {40.0f, 4}, {1.5f, 4},  {1.0f, 5},  {0.5f, 5},  {0.0f, 5},  {105.0f, 0}};
    for (const auto& d : dips) EXPECT_EQ(qos_dip_row(d.retained_percent, 100.0f), d.row) << d.retained_percent;
    const struct {
        float percent;
        int row;
    } swells[] = {{105.0f, -1}, {110.0f, 0}, {115.0f, 0}, {120.0f, 1}, {139.0f, 1},
                  {140.0f, 2},  {160.0f, 3}, {199.0f, 3}, {200.0f, 4}, {300.0f, 4}};
    for (const auto& w : swells) EXPECT_EQ(qos_swell_row(w.percent, 100.0f), w.row) << w.percent;
    // A transient by the peak its own excursion reaches on the nominal
    // crest (169.7 V at 120 V); an excursion below the wave counts by its size.
    const float nominal_peak = 120.0f * std::sqrt(2.0f);
    const struct {
        float excursion_percent;
        int row;
    } transients[] = {{0.0f, -1},  {9.0f, -1},  {10.5f, 0},  {25.0f, 1},   {50.0f, 2},
                      {70.0f, 3},  {105.0f, 4}, {253.0f, 4}, {-150.0f, 4}, {-15.0f, 0}};
    for (const auto& t : transients)
        EXPECT_EQ(qos_transient_row(t.excursion_percent / 100.0f * nominal_peak, 120.0f), t.row)
            << t.excursion_percent;
    EXPECT_EQ(qos_transient_row(25.0f, 120.0f), 0);   // 114.7 %
    EXPECT_EQ(qos_transient_row(150.0f, 120.0f), 3);  // 188.4 %
}

std::vector<db_generic_type> test_events;

uint16_t events_source(uint32_t n, db_generic_type* destination) {
    if (n >= test_events.size()) return 0;
    *destination = test_events[n];
    return 1;
}

db_generic_type event(uint16_t kind, uint32_t seconds, float low, float high, uint32_t half_cycles) {
    lf_event_type e{};
    e.header.record_type = DB_LF_EVENT;
    e.start_time.seconds = seconds;
    e.event_kind = kind;
    for (int k = 0; k < 11; ++k) {
        e.minima[k] = 230.0f;
        e.maxima[k] = 230.0f;
    }
    e.minima[1] = low;
    e.maxima[2] = high;
    e.duration_half_cycles = half_cycles;
    db_generic_type r{};
    std::memcpy(r.bytes, &e, sizeof e);
    return r;
}

db_generic_type transient(uint32_t seconds, uint16_t input, float peak) {
    trans_char_type t{};
    t.header.record_type = DB_TR_CHAR;
    t.header.time.seconds = seconds;
    t.trans_input = input;
    t.peak = peak;
    db_generic_type r{};
    std::memcpy(r.bytes, &t, sizeof t);
    return r;
}

TEST_F(En50160, DipSwellAndTransientTablesAndTheWeeksEventCounts) {
    set_clock(kWednesday1500);
    qos_init();
    const uint32_t in = kWednesday1500 + 100;
    const float peak = 230.0f * std::sqrt(2.0f);
    test_events = {
        event(1, in, 0.70f * 230, 230.0f, 3),           // 30 % deep, 30 ms: row 3, column 0
        event(1, in, 0.55f * 230, 230.0f, 11),          // 45 % deep, 110 ms: row 3, column 1
        event(3, in, 0.0f, 230.0f, 200),                // interruption of 2 s: row 5, column 3
        event(1, in, 0.85f * 230, 230.0f, 20000),       // 15 % deep for 200 s: row 2, column 7
        event(1, in, 0.995f * 230, 230.0f, 10),         // 0.5 % deep: row 0, column 0
        event(2, in, 0.95f * 230, 1.25f * 230, 50),     // a swell: row 1, column 1
        event(2, in, 0.95f * 230, 1.05f * 230, 50),     // under 110 %: counted, not tabled
        event(1, kWednesday1500 - 1, 0.45f * 230, 230.0f, 6),  // before the report
        event(4, in, 0.45f * 230, 230.0f, 6),           // not a dip or swell
        transient(in, 2, 275.0f),                       // 185 % of the nominal peak: 160-200
        transient(in, 0, 0.15f * peak),                 // 110-120
        transient(in, 8, 0.05f * peak),                 // below 110 %: counted, not tabled
        transient(in, 5, 5.0f * peak),                  // a current: counted, no overvoltage
        transient(kWednesday1500 - 1, 2, 275.0f),       // before the report
    };
    setup_block.events_saved = static_cast<uint32_t>(test_events.size());
    set_qos_event_source(events_source);
    qos_classify_dips();
    const struct {
        int row, column;
    } dips[] = {{3, 0}, {3, 1}, {5, 3}, {2, 7}, {0, 0}};
    uint32_t total = 0;
    for (auto& row : qos_report.dip_counts)
        for (auto& c : row) total += get(c);
    EXPECT_EQ(total, 5u);
    for (const auto& d : dips) EXPECT_EQ(get(qos_report.dip_counts[d.row][d.column]), 1u) << d.row << "," << d.column;
    total = 0;
    for (auto& row : qos_report.overvoltage_counts)
        for (auto& c : row) total += get(c);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(get(qos_report.overvoltage_counts[1][1]), 1u);
    const uint16_t want_transients[5] = {1, 0, 0, 1, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(get(qos_report.transient_overvoltage_counts[k]), want_transients[k]) << k;
    EXPECT_EQ(get(qos_report.rms_event_count), 7u);
    EXPECT_EQ(get(qos_report.transient_event_count), 4u);
}

TEST_F(En50160, LimitDefaults) {
    setup_block.circuit_type = 3;
    qos_set_limits(3, 1);
    EXPECT_EQ(get(setup_block.nominal_volts), 230.0f);
    trigger_limit_type va;
    std::memcpy(&va, &setup_block.trigger_limits[0], sizeof va);
    EXPECT_FLOAT_EQ(va.value[0], 1.10f * 230);
    EXPECT_FLOAT_EQ(va.value[8], 0.94f * 230);
    EXPECT_FLOAT_EQ(va.value[9], 2.3f);
    EXPECT_FLOAT_EQ(va.value[1], 1.7f * 230);
    EXPECT_FLOAT_EQ(va.value[6], 10.0f);
    trigger_limit_type ia;
    std::memcpy(&ia, &setup_block.trigger_limits[4], sizeof ia);
    EXPECT_EQ(ia.value[0], 0.0f);  // currents untouched
    en50160_limits_type l;
    std::memcpy(&l, &setup_block.en50160_limits, sizeof l);
    EXPECT_FLOAT_EQ(l.voltage_upper, 253.0f);
    EXPECT_FLOAT_EQ(l.dip_threshold, 0.85f * 230);
    EXPECT_EQ(l.harmonic_limits[5], 0.06f);
    float pass[7];
    std::memcpy(pass, setup_block.en50160_pass_percent, sizeof pass);
    EXPECT_EQ(pass[6], 0.99f);
    EXPECT_EQ(get(setup_block.en50160_limits_set), 1u);

    qos_set_limits(2, 0);
    EXPECT_EQ(get(setup_block.nominal_volts), 11000.0f);
    std::memcpy(&va, &setup_block.trigger_limits[0], sizeof va);
    EXPECT_FLOAT_EQ(va.value[8], 0.90f * 11000);
    std::memcpy(&l, &setup_block.en50160_limits, sizeof l);
    EXPECT_FLOAT_EQ(l.voltage_upper, 253.0f);  // without the flag the EN 50160 limits stay
}

TEST_F(En50160, LoadsTheLatestStoredReport) {
    set_clock(kWednesday1500);
    qos_init();
    db_generic_type record{};
    for (uint16_t n = 1; n <= 3; ++n) {
        std::memset(&record, 0, sizeof record);
        en50160_compliance_type r{};
        r.header.record_type = DB_EN50160;
        r.interval_count = n;
        std::memcpy(record.bytes, &r, sizeof r);
        db_write_record(&record);
        journal_data_type j{};
        j.header.record_type = DB_JOURNAL;
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.bytes, &j, sizeof j);
        if (n < 3) db_write_record(&record);
    }
    qos_load_last_report();
    EXPECT_EQ(get(qos_report.interval_count), 3u);  // the very last record
}

}  // namespace
