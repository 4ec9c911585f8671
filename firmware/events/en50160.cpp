/*
 * Keeps the running EN 50160 weekly report and stores it when its week ends. The check functions
 * turn incoming journal and harmonic records into pass marks in qos_flags and extremes in
 * qos_report. qos_tick, acting once per 600-second interval, adds those marks to the report's
 * counters. At the week's end it tables the events, sets the status bits, writes the record and
 * starts the next report. Both structures are shared globals, so an interval's checks must have
 * run before the tick that counts them.
 */
#include "events/en50160.h"

#include <cmath>
#include <cstring>

#include "base/date_time.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/touch_keys.h"
#include "events/event_index.h"
#include "events/setup_defaults.h"

en50160_compliance_type qos_report;
qos_flags_type qos_flags;

namespace {

// Clock second at which the current interval closes; 0 lets the first tick with a running clock
// through at once.
uint32_t next_tick = 0;
// The first tick after a start closes an interval that was only partly observed, so it is not
// counted.
uint16_t skip_first_tick = 0;
// Start-up sets the report up before the clock has been read; such a report
// has no real period and is begun again from the first clock reading.
uint16_t report_dated = 0;
// While null, events are read with UpdateDB.
qos_event_source_fn event_source = nullptr;

// Starting values for the extremes: the first real reading is below kLargest or above kSmallest
// and replaces it. The per-phase maxima start at -kSmallest, so that even a reading of 0 counts.
constexpr float kLargest = 3.4028235e38f;
constexpr float kSmallest = 1.1754944e-38f;
constexpr uint32_t kWeek = 604800;
constexpr uint32_t kTick = 600;

// Registry positions inside journal records.
constexpr int kVoltsPhaseToNeutral = 0;
constexpr int kVoltsLineToLine = 4;
constexpr int kUnbalRmsMax = 66;
constexpr int kNegUnbalTotal = 70;
constexpr int kVoltageThd = 0;
constexpr int kVoltageTid = 8;
constexpr int kPltSlide = 3;

// Indexed by interharmonic band and compared with the reading directly, not scaled by the
// fundamental.
const float kInterharmonicLimits[25] = {5.0f, 4.8f, 4.6f, 4.4f, 4.2f, 4.0f, 3.8f, 3.6f, 3.4f,
                                        3.2f, 3.0f, 2.8f, 2.6f, 2.4f, 2.2f, 2.0f, 1.8f, 1.6f,
                                        1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
// Fractions of the fundamental, indexed by harmonic order: entry 5 allows 0.06. Entries 0 and 1
// are only fillers that keep index and order equal.
const float kHarmonicDefaults[26] = {1.0f,  1.0f,   0.02f,  0.05f, 0.01f,  0.06f,  0.005f, 0.05f,  0.005f,
                                     0.015f, 0.005f, 0.035f, 0.005f, 0.03f, 0.005f, 0.005f, 0.005f, 0.02f,
                                     0.005f, 0.015f, 0.005f, 0.005f, 0.005f, 0.015f, 0.005f, 0.015f};

uint16_t phase_count() {
    const uint16_t t = setup_block.circuit_type;
    if (t == 0) return 1;
    if (t == 1) return 2;
    return 3;
}

// Circuit types 2 and 4 are judged on their line-to-line voltages, the others on phase-to-neutral.
int voltage_index(uint16_t p) {
    const uint16_t t = setup_block.circuit_type;
    return (t == 2 || t == 4 ? kVoltsLineToLine : kVoltsPhaseToNeutral) + p;
}

// Read anew by each check, so changed limits apply from the next record on while marks already set
// stand.
en50160_limits_type limits() {
    en50160_limits_type l;
    std::memcpy(&l, &setup_block.en50160_limits, sizeof l);
    return l;
}

// Takes the stored bytes as a float without numeric conversion.
float record_value(const journal_data_type* r, int i) {
    float v = 0.0f;
    std::memcpy(&v, &r->values[i], sizeof v);
    return v;
}

uint32_t record_time(const journal_data_type* r) { return r->header.time.seconds; }

// Extremes are packed pairs; read and write them by value.
void keep_if_greater(minmax_value* field, float v, uint32_t time) {
    minmax_value m;
    std::memcpy(&m, field, sizeof m);
    // Strictly greater, so the time of the first occurrence is kept among equal values, and a NaN
    // never gets in.
    if (v > m.value) {
        m.value = v;
        m.time = time;
        std::memcpy(field, &m, sizeof m);
    }
}

void keep_if_smaller(minmax_value* field, float v, uint32_t time) {
    minmax_value m;
    std::memcpy(&m, field, sizeof m);
    if (v < m.value) {
        m.value = v;
        m.time = time;
        std::memcpy(field, &m, sizeof m);
    }
}

void set_extreme(minmax_value* field, float v) {
    const minmax_value m{v, 0};
    std::memcpy(field, &m, sizeof m);
}

// Copies in and out because packed report fields may be unaligned. The sum is cast back to the
// field's type and would wrap there; a week has only 1008 intervals.
template <class T>
void add_to(T* field, uint32_t n) {
    T v;
    std::memcpy(&v, field, sizeof v);
    v = static_cast<T>(v + n);
    std::memcpy(field, &v, sizeof v);
}

template <class T>
T read(const T* field) {
    T v;
    std::memcpy(&v, field, sizeof v);
    return v;
}

}  // namespace

// Everything but validity starts as failed, so a quantity whose check has not run counts as not
// met.
void qos_clear_flags() {
    std::memset(&qos_flags, 0, sizeof qos_flags);
    qos_flags.validity = 1;
}

// Begins an empty report that runs from now to the next configured weekday at midnight. The
// zeroing must come before the extremes are set, and the shared marks are cleared as well, even
// when another report object is passed.
en50160_compliance_type* qos_start_report(en50160_compliance_type* report) {
    qos_clear_flags();
    std::memset(report, 0, sizeof *report);
    set_extreme(&report->frequency_min, kLargest);
    set_extreme(&report->voltage_min, kLargest);
    set_extreme(&report->frequency_max, kSmallest);
    set_extreme(&report->voltage_max, kSmallest);
    for (int p = 0; p < 3; ++p) {
        set_extreme(&report->phase_voltage_max[p], -kSmallest);
        set_extreme(&report->phase_flicker_max[p], -kSmallest);
    }
    for (auto& row : report->phase_harmonic_max)
        for (auto& field : row) set_extreme(&field, -kSmallest);
    report->header.record_type = DB_EN50160;

    const uint32_t now = current_time_seconds();
    // A clock reading of 0 leaves the running report undated, which makes qos_tick begin it again
    // once the clock runs.
    if (report == &qos_report) report_dated = now != 0 ? 1 : 0;
    report->week_start_time = now;
    calendar_type c;
    seconds_to_calendar(now, &c);
    // Bits 1 to 3 of the options hold the weekday on which the week ends, counted from 0 and
    // raised by one to match the calendar.
    const uint32_t target = ((setup_block.en50160_options >> 1) & 7) + 1;
    const uint32_t weekday = c.weekday;
    // Always at least one day ahead: target 3 on weekday 5 gives 5 days, and target 3 on weekday 3
    // gives 7, not 0.
    const uint32_t days = target > weekday ? target - weekday : target + 7 - weekday;
    const uint32_t past = c.hour * 3600u + c.minute * 60u + c.second;
    timestamp_type end{};
    // Subtracting the seconds since midnight moves the end to the start of the target day. At
    // 10:00 with 2 days to go it is 172800 - 36000 = 136800 seconds away.
    end.seconds = now + days * 86400u - past;
    report->week_end_time = end;
    return report;
}

void qos_init() {
    qos_start_report(&qos_report);
    skip_first_tick = 1;
    next_tick = 0;
}

uint32_t qos_next_tick() { return next_tick; }
void set_qos_event_source(qos_event_source_fn source) { event_source = source; }

uint16_t qos_week_done() { return current_time_seconds() >= qos_report.week_end_time.seconds ? 1 : 0; }

// Adds the current marks to the report, or nothing at all when a dip or swell has cleared
// validity. Such an interval is also missing from interval_count, the divisor in qos_evaluate, so
// it neither helps nor harms the week. The marks themselves are not cleared here; each stands
// until its check runs again.
void qos_count_interval() {
    en50160_compliance_type& r = qos_report;
    if (qos_flags.validity == 0) return;
    add_to(&r.interval_count, 1);
    for (uint16_t p = 0; p < phase_count(); ++p) {
        add_to(&r.variation_ok[p], qos_flags.voltage_ok[p]);
        add_to(&r.flicker_ok[p], qos_flags.flicker_ok[p]);
        bool all = true;
        // Order h is kept in slot h - 1. Slot 0 would be the fundamental and serves the total
        // distortion instead.
        for (int h = 2; h <= 25; ++h) {
            add_to(&r.harmonic_group_ok[h - 1][p], qos_flags.harmonic_ok[h - 1][p]);
            if (!qos_flags.harmonic_ok[h - 1][p]) all = false;
        }
        // The overall harmonic counter needs the total and orders 2 to 25 within limits, while
        // slot 0 counts the total alone.
        if (qos_flags.thd_ok[p]) {
            if (all) add_to(&r.harmonic_ok[p], 1);
            add_to(&r.harmonic_group_ok[0][p], 1);
        }
        bool bands = true;
        for (int b = 1; b <= 24; ++b) {
            add_to(&r.interharmonic_group_ok[b][p], qos_flags.interharmonic_ok[b][p]);
            if (!qos_flags.interharmonic_ok[b][p]) bands = false;
        }
        // Here both counters need the total and bands 1 to 24 together; band 0 is marked by the
        // check but not counted, as its slot holds this overall count.
        if (qos_flags.tid_ok[p] && bands) {
            add_to(&r.interharmonic_ok[p], 1);
            add_to(&r.interharmonic_group_ok[0][p], 1);
        }
    }
    // These are numbers of measurements within the interval, not marks of 0 or 1: measured, in
    // range 1, in range 2, signalling passed, signalling total.
    add_to(&r.frequency_total, qos_flags.frequency_counts[0]);
    add_to(&r.frequency_range1_ok, qos_flags.frequency_counts[1]);
    add_to(&r.frequency_range2_ok, qos_flags.frequency_counts[2]);
    add_to(&r.signalling_ok, qos_flags.frequency_counts[3]);
    add_to(&r.signalling_total, qos_flags.frequency_counts[4]);
    if (qos_flags.unbalance_ok) add_to(&r.unbalance_ok, 1);
}

// Sets status bit 0x02 when the week is over and the report covered all of it, with one 600-second
// interval of tolerance. A report begun 5 seconds after midnight spans 604795 seconds and still
// counts; one begun in midweek does not.
void qos_check_full_week() {
    en50160_compliance_type& r = qos_report;
    uint16_t flags = read(&r.status_flags);
    flags = static_cast<uint16_t>(flags & ~0x02);
    const uint32_t now = current_time_seconds();
    const uint32_t end = r.week_end_time.seconds;
    const uint32_t start = r.week_start_time;
    if (now >= end && (end - start) + kTick >= kWeek) flags |= 0x02;
    r.status_flags = flags;
}

// Gives the week's verdict in the status flags: 0x04 for passed, 0x08 for not judged, neither for
// failed. It only reads the counters, so it can be run again on the same report.
void qos_evaluate() {
    en50160_compliance_type& r = qos_report;
    float fractions[7];
    std::memcpy(fractions, setup_block.en50160_pass_percent, sizeof fractions);
    // Both verdict bits are cleared first, so that an earlier result cannot remain beside the new
    // one.
    uint16_t flags = static_cast<uint16_t>(read(&r.status_flags) & ~(0x04 | 0x08));
    // Without EN 50160 limits a week is not judged at all: against zero
    // limits and fractions every week would pass.
    const en50160_limits_type set = limits();
    // The negated form also refuses limits that are NaN.
    if (setup_block.en50160_limits_set == 0 || !(set.voltage_upper > set.voltage_lower && set.voltage_lower > 0.0f)) {
        r.status_flags = static_cast<uint16_t>(flags | 0x08);
        return;
    }
    const uint32_t measured = r.frequency_total;
    // Range 2 must hold for every measurement, range 1 only for the required fraction. The test
    // for measured > 0 stands before the division and guards it.
    bool pass = r.frequency_range2_ok == measured && measured > 0 &&
                static_cast<float>(r.frequency_range1_ok) / static_cast<float>(measured) >= fractions[0];
    const uint16_t counted = r.interval_count;
    // A week without one counted interval was never assessed.
    if (counted == 0) pass = false;
    if (counted > 0) {
        const float n = counted;
        for (uint16_t p = 0; p < phase_count(); ++p) {
            // With 1008 intervals and a fraction of 0.95, 958 good ones pass (0.9504) and 957 fail
            // (0.9494). One failing phase fails the week.
            if (read(&r.variation_ok[p]) / n < fractions[1]) pass = false;
            if (read(&r.flicker_ok[p]) / n < fractions[2]) pass = false;
            if (read(&r.unbalance_ok) / n < fractions[3]) pass = false;
            if (read(&r.harmonic_ok[p]) / n < fractions[4]) pass = false;
            if (read(&r.interharmonic_ok[p]) / n < fractions[5]) pass = false;
        }
    }
    const uint32_t signalling = r.signalling_total;
    // A week without signalling measurements is not held against the report.
    if (signalling > 0 && static_cast<float>(r.signalling_ok) / static_cast<float>(signalling) < fractions[6])
        pass = false;
    if (pass) flags |= 0x04;
    r.status_flags = flags;
}

// Turns the class bounds from seconds into half cycles, two per cycle plus one: at 50 Hz, 0.1 s
// gives 11 and 1 s gives 101.
void qos_duration_thresholds(float nominal_frequency, uint32_t* out) {
    static const float seconds[qos_duration_bounds] = {0.1f, 0.5f, 1.0f, 3.0f, 20.0f, 60.0f, 180.0f};
    for (int i = 0; i < qos_duration_bounds; ++i) {
        const double v = 2.0 * (static_cast<double>(nominal_frequency) * static_cast<double>(seconds[i]) + 0.5);
        // NaN, negative and too large results become 0, because converting them to an unsigned
        // integer would be undefined.
        out[i] = v > 0.0 && v < 4294967295.0 ? static_cast<uint32_t>(v) : 0;
    }
}

// Returns the depth class 0 to 5. With 230 V nominal, 207 V retained is exactly 10 percent deep
// and belongs to row 1, since a bound belongs to the deeper class. A nominal of zero or less gives
// depth 0 and row 0.
int qos_dip_row(float retained, float nominal) {
    // Depth in percent of nominal; 100 * retained / nominal first, so that a
    // retained voltage on a whole percentage lands on its class bound.
    const double depth = nominal > 0.0f ? 100.0 - 100.0 * static_cast<double>(retained) / nominal : 0.0;
    static const double bounds[5] = {10.0, 15.0, 30.0, 60.0, 99.0};
    for (int row = 0; row < 5; ++row)
        if (depth < bounds[row]) return row;
    return 5;  // interruptions: 99 % deep and more
}

// Returns 0 to 4, or -1 for no class. 264.5 V on 230 V is 115 percent, row 0; 276 V is exactly 120
// percent and already row 1.
int qos_swell_row(float highest, float nominal) {
    if (!(nominal > 0.0f)) return -1;
    const double percent = 100.0 * static_cast<double>(highest) / nominal;
    static const double bounds[5] = {110.0, 120.0, 140.0, 160.0, 200.0};
    if (!(percent >= bounds[0])) return -1;  // between nominal and 110 %: not tabled
    for (int row = 1; row < 5; ++row)
        if (percent < bounds[row]) return row - 1;
    return 4;
}

// Picks the first bound above the duration: at 50 Hz, 10 half cycles fall in column 0 and 11 in
// column 1.
int qos_duration_column(uint32_t half_cycles, float nominal_frequency) {
    uint32_t bounds[qos_duration_bounds];
    qos_duration_thresholds(nominal_frequency, bounds);
    for (int k = 0; k < qos_duration_bounds; ++k)
        if (bounds[k] > half_cycles) return k;
    return qos_duration_bounds;  // 180 s and longer
}

// The excursion is taken as riding on the crest of the nominal sine, whatever its sign. On 230 V
// the crest is 325.3 V, so an excursion of 100 V makes 130.7 percent, row 1.
int qos_transient_row(float excursion, float nominal) {
    const double reference = std::sqrt(2.0) * static_cast<double>(nominal);
    if (!(reference > 0.0) || !std::isfinite(excursion)) return -1;
    const double percent = 100.0 * (reference + std::fabs(static_cast<double>(excursion))) / reference;
    static const double bounds[5] = {110.0, 120.0, 140.0, 160.0, 200.0};
    if (percent < bounds[0]) return -1;
    for (int row = 1; row < 5; ++row)
        if (percent < bounds[row]) return row - 1;
    return 4;
}

namespace {

// Counts stop one short of 0xFFFF, which the report pages show blank.
template <class T>
void add_saturated(T* count) {
    if (*count < 0xFFFE) ++*count;
}

}  // namespace

// Builds the event tables of the report's period from the event index. The tallies start at zero
// in local arrays and replace the report's tables at the end, so running it twice does not count
// events twice.
void qos_classify_dips() {
    const float nominal = setup_block.nominal_volts;
    const float frequency = setup_block.nominal_frequency;
    uint16_t dips[6][8] = {};
    uint16_t swells[5][8] = {};
    uint16_t transients[5] = {};
    uint16_t rms_events = 0;
    uint16_t transient_events = 0;

    // Positions in an event's minima and maxima, which differ from the journal positions:
    // line-to-line voltages start at 8 here but at 4 in voltage_index.
    uint16_t channels[3];
    uint16_t count = 0;
    const uint16_t t = setup_block.circuit_type;
    if (t == 0) {
        channels[count++] = 0;
    } else if (t == 1) {
        channels[count++] = 0;
        channels[count++] = 1;
    } else if (t == 2 || t == 4) {
        channels[count++] = 8;
        channels[count++] = 9;
        channels[count++] = 10;
    } else {
        channels[count++] = 0;
        channels[count++] = 1;
        channels[count++] = 2;
    }

    en50160_compliance_type& r = qos_report;
    const uint32_t start = r.week_start_time;
    const uint32_t end = r.week_end_time.seconds;
    // The index holds RMS events and transients; the saved-event count alone
    // would stop short of the last RMS events.
    const uint32_t events =
        event_index.total_entries > setup_block.events_saved ? event_index.total_entries : setup_block.events_saved;
    static db_generic_type entry;
    for (uint32_t i = 0; i < events; ++i) {
        const uint16_t got = event_source ? event_source(i, &entry) : UpdateDB(i, &entry);
        // The first index that yields no entry ends the scan, even below the expected count.
        if (got == 0) break;
        const uint16_t type = entry.header.record_type;
        if (type == DB_TR_CHAR) {
            trans_char_type tr;
            std::memcpy(&tr, entry.bytes, sizeof tr);
            const uint32_t time = tr.header.time.seconds;
            if (time < start || time > end) continue;
            // Counted before the class is known, so this total can exceed the sum of the tabled
            // transients.
            add_saturated(&transient_events);
            // Current inputs (4 to 7) carry no overvoltage.
            if (tr.trans_input >= 4 && tr.trans_input <= 7) continue;
            const int row = qos_transient_row(tr.peak, nominal);
            if (row >= 0) add_saturated(&transients[row]);
            continue;
        }
        if (type != DB_LF_EVENT) continue;
        lf_event_type e;
        std::memcpy(&e, entry.bytes, sizeof e);
        const uint32_t time = e.start_time.seconds;
        const uint16_t kind = e.event_kind;
        // Kind 2 is tabled as a swell, kinds 1 and 3 by depth; other kinds are ignored. Events
        // exactly on the start or end second are included.
        if (time < start || time > end || kind < 1 || kind > 3) continue;
        add_saturated(&rms_events);
        float low = 0.0f;
        float high = 0.0f;
        for (uint16_t k = 0; k < count; ++k) {
            const float mn = e.minima[channels[k]];
            const float mx = e.maxima[channels[k]];
            // The first channel seeds both extremes; starting from the zeros above would hold the
            // lowest voltage at 0.
            if (k == 0 || mn < low) low = mn;
            if (k == 0 || mx > high) high = mx;
        }
        const int column = qos_duration_column(e.duration_half_cycles, frequency);
        // Swells are placed by their highest phase, dips and interruptions
        // by the depth of their lowest.
        if (kind == 2) {
            const int row = qos_swell_row(high, nominal);
            // A swell below 110 percent of nominal has no row and appears only in the RMS event
            // total.
            if (row >= 0) add_saturated(&swells[row][column]);
        } else {
            add_saturated(&dips[qos_dip_row(low, nominal)][column]);
        }
    }
    std::memcpy(r.dip_counts, dips, sizeof dips);
    std::memcpy(r.overvoltage_counts, swells, sizeof swells);
    std::memcpy(r.transient_overvoltage_counts, transients, sizeof transients);
    r.rms_event_count = rms_events;
    r.transient_event_count = transient_events;
}

// Meant to be called often: it returns at once until the current interval is over. After that it
// counts the interval and, when the week has ended, closes the report.
void qos_tick() {
    const uint32_t now = current_time_seconds();
    if (now == 0) return;  // the clock has not been read yet
    if (report_dated == 0) {
        qos_start_report(&qos_report);
        next_tick = 0;
        skip_first_tick = 1;
    }
    // The clock set back past the running interval's start: the ticks go
    // on from the interval the clock now reads, not an hour later.
    if (next_tick > kTick && now < next_tick - kTick) next_tick = (now / kTick + 1) * kTick;
    if (now < next_tick) return;
    // Intervals end on multiples of 600 seconds: at 5000 the next tick is 5400, and at exactly
    // 5400 it is 6000. After a long gap one tick is made, not one for each interval missed.
    next_tick = (now / kTick + 1) * kTick;
    // With monitoring off the schedule still advances, but nothing is counted and the week is not
    // closed.
    if (!setup_block.monitoring_on) return;
    if (skip_first_tick) {
        skip_first_tick = 0;
    } else {
        qos_count_interval();
    }
    // A dip or swell spoils only the interval it fell in.
    qos_flags.validity = 1;
    if (qos_week_done() == 0) return;
    // The order matters: these three steps complete the report from its period and counters, the
    // copy below stores the result, and qos_start_report then erases it.
    qos_classify_dips();
    qos_check_full_week();
    qos_evaluate();
    qos_report.header.record_type = DB_EN50160;
    // The record carries the nominal end of the week, not the slightly later moment of writing.
    qos_report.header.time = qos_report.week_end_time;
    db_generic_type record{};
    std::memcpy(record.bytes, &qos_report, sizeof qos_report);
    db_write_record(&record);
    // skip_first_tick stays clear, since the new report begins with a tick and its first interval
    // is observed from there.
    qos_start_report(&qos_report);
}

// Searches from the newest record back to the oldest and copies the first EN 50160 report over the
// running qos_report. A record that cannot be read ends the search and leaves qos_report as it
// was.
void qos_load_last_report() {
    const uint32_t last = setup_block.last_record_index;
    // Testing before decrementing lets the unsigned index reach 0 without wrapping: last = 2
    // visits 2, 1, 0.
    for (uint32_t n = last + 1; n-- > 0;) {
        db_generic_type* record = nullptr;
        if (db_read_record(n, &record) != 0 || record == nullptr) return;
        if (record_type(*record) == DB_EN50160) {
            std::memcpy(&qos_report, record->bytes, sizeof qos_report);
            return;
        }
    }
}

// Writes trigger limits derived from the nominal voltage for each voltage channel of the circuit
// and, with strict, the weekly limits and pass fractions too. Other types than 1 to 4 keep the
// nominal voltage already set.
void qos_set_limits(uint16_t type, uint16_t strict) {
    if (type == 1 || type == 3 || type == 4) setup_block.nominal_volts = 230.0f;
    else if (type == 2) setup_block.nominal_volts = 11000.0f;
    const float nominal = setup_block.nominal_volts;
    float hi = 1.10f;
    float lo = 0.90f;
    // On 230 V, type 3 raises the lower limit to 216.2 V and type 4 lowers the upper one to 243.8
    // V.
    if (type == 3) lo = 0.94f;
    if (type == 4) hi = 1.06f;
    hi *= nominal;
    lo *= nominal;
    uint32_t voltage_mask = 0;
    uint32_t current_mask = 0;
    uint32_t phases = 0;
    circuit_channel_masks(&voltage_mask, &current_mask, &phases);
    const bool fast = is_advanced_model() != 0 && setup_block.fast_board_word != 0;
    for (int t = 0; t < 11; ++t) {
        if (!(voltage_mask & (1u << t))) continue;
        trigger_limit_type row;
        // The row is read first so that the entries not set below keep their values, including
        // entry 7 when no fast board is used.
        std::memcpy(&row, &setup_block.trigger_limits[t], sizeof row);
        row.value[0] = hi;
        row.value[8] = lo;
        row.value[9] = 0.01f * nominal;
        row.value[2] = 0.07f * nominal;
        row.value[1] = 1.7f * nominal;
        row.value[5] = 0.1f * nominal;
        row.value[6] = 10.0f;
        if (fast) row.value[7] = nominal;
        std::memcpy(&setup_block.trigger_limits[t], &row, sizeof row);
    }
    if (!strict) return;
    en50160_limits_type l;
    l.voltage_upper = 1.10f * nominal;
    l.voltage_lower = 0.90f * nominal;
    // Outside 0.85 to 1.15 of nominal an interval is left out of the count, so between these
    // thresholds and the limits above it counts as a failed one.
    l.swell_threshold = 1.15f * nominal;
    l.dip_threshold = 0.85f * nominal;
    l.unbalance_limit = 2.0f;
    l.flicker_limit = 1.0f;
    l.thd_limit = 8.0f;
    std::memcpy(l.harmonic_limits, kHarmonicDefaults, sizeof l.harmonic_limits);
    l.interharmonic_limit = 1.0f;
    std::memcpy(&setup_block.en50160_limits, &l, sizeof l);
    const float pass[7] = {0.95f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f, 0.99f};
    std::memcpy(setup_block.en50160_pass_percent, pass, sizeof pass);
    // Without this flag qos_evaluate reports the week as not judged.
    setup_block.en50160_limits_set = 1;
}

// Marks each phase's average voltage; values on a limit pass, and a NaN fails.
void qos_check_voltage_avg(journal_data_type* record) {
    const en50160_limits_type l = limits();
    for (uint16_t p = 0; p < phase_count(); ++p) {
        const float v = record_value(record, voltage_index(p));
        qos_flags.voltage_ok[p] = (l.voltage_lower <= v && v <= l.voltage_upper) ? 1 : 0;
    }
}

// Takes the interval's maxima: a phase above the swell threshold cancels the interval, and the
// record also supplies the highest voltages and the unbalance mark. Validity is only ever cleared
// here, so a later normal record in the same interval does not restore it.
void qos_check_voltage_max(journal_data_type* record) {
    const en50160_limits_type l = limits();
    const uint32_t time = record_time(record);
    for (uint16_t p = 0; p < phase_count(); ++p)
        if (record_value(record, voltage_index(p)) > l.swell_threshold) qos_flags.validity = 0;
    // This entry of the record feeds the frequency extremes, here the highest and in
    // qos_check_voltage_min the lowest.
    keep_if_greater(&qos_report.frequency_max, record_value(record, kNegUnbalTotal), time);
    for (uint16_t p = 0; p < phase_count(); ++p) {
        const float v = record_value(record, voltage_index(p));
        keep_if_greater(&qos_report.voltage_max, v, time);
        keep_if_greater(&qos_report.phase_voltage_max[p], v, time);
    }
    qos_flags.unbalance_ok = record_value(record, kUnbalRmsMax) <= l.unbalance_limit ? 1 : 0;
}

// The counterpart for minima: a phase below the dip threshold cancels the interval. Only one
// lowest voltage is kept, shared by the phases.
void qos_check_voltage_min(journal_data_type* record) {
    const en50160_limits_type l = limits();
    const uint32_t time = record_time(record);
    for (uint16_t p = 0; p < phase_count(); ++p)
        if (record_value(record, voltage_index(p)) < l.dip_threshold) qos_flags.validity = 0;
    keep_if_smaller(&qos_report.frequency_min, record_value(record, kNegUnbalTotal), time);
    for (uint16_t p = 0; p < phase_count(); ++p)
        keep_if_smaller(&qos_report.voltage_min, record_value(record, voltage_index(p)), time);
}

void qos_check_flicker(journal_data_type* record) {
    const en50160_limits_type l = limits();
    const uint32_t time = record_time(record);
    // Marks all three phases whatever the circuit; qos_count_interval reads only those the circuit
    // has.
    for (uint16_t p = 0; p < 3; ++p) {
        const float v = record_value(record, kPltSlide + p);
        qos_flags.flicker_ok[p] = v <= l.flicker_limit ? 1 : 0;
        keep_if_greater(&qos_report.phase_flicker_max[p], v, time);
    }
}

void qos_check_harmonics(harmonics_200msec_type* record, uint16_t channel) {
    // Only even channels are judged, so channels 0, 2 and 4 become phases 0, 1 and 2.
    if (channel & 1) return;
    const uint16_t p = channel / 2;
    if (p >= phase_count()) return;
    const en50160_limits_type l = limits();
    const uint32_t time = record->header.time.seconds;
    float first[50];
    float second[50];
    std::memcpy(first, record->harmonics, sizeof first);
    std::memcpy(second, record->interharmonic_groups, sizeof second);
    // Entry 1 is the fundamental and the base of the limits: at 230 V a limit of 0.06 allows 13.8
    // V.
    const float fund = first[1];
    for (int h = 1; h <= 25; ++h) {
        const float v = first[h];
        qos_flags.harmonic_ok[h - 1][p] = v <= fund * l.harmonic_limits[h] ? 1 : 0;
        // Maxima are kept for orders 2 to 15 only. Slot 0 is left alone because
        // qos_check_distortion keeps the total's maximum there.
        if (h >= 2 && h <= 15) {
            minmax_value* field = &qos_report.phase_harmonic_max[h - 1][p];
            const minmax_value m = read(field);
            // A field still at its starting value takes the first reading whatever it is;
            // afterwards only larger ones replace it.
            if (v > m.value || m.value == -kSmallest) {
                const minmax_value n{v, time};
                std::memcpy(field, &n, sizeof n);
            }
        }
    }
    for (int b = 0; b < 25; ++b)
        qos_flags.interharmonic_ok[b][p] = second[b] <= kInterharmonicLimits[b] ? 1 : 0;
}

// Marks the two distortion totals of each phase; qos_count_interval joins them with the marks that
// qos_check_harmonics set for the single orders and bands.
void qos_check_distortion(journal_data_type* record) {
    const en50160_limits_type l = limits();
    const uint32_t time = record_time(record);
    for (uint16_t p = 0; p < phase_count(); ++p) {
        const float thd = record_value(record, kVoltageThd + p);
        qos_flags.thd_ok[p] = thd <= l.thd_limit ? 1 : 0;
        keep_if_greater(&qos_report.phase_harmonic_max[0][p], thd, time);
        qos_flags.tid_ok[p] = record_value(record, kVoltageTid + p) <= l.interharmonic_limit ? 1 : 0;
    }
}

// Takes the interval's measurement counts, which arrive as floats. Negative, NaN and oversized
// values become 0, keeping the conversion defined.
void qos_check_frequency(journal_data_type* record) {
    for (int i = 0; i < 5; ++i) {
        const float v = record_value(record, i);
        qos_flags.frequency_counts[i] = v > 0.0f && v < 4294967295.0f ? static_cast<uint32_t>(v) : 0;
    }
    // The record's order is range 1, range 2, measured; the marks keep
    // measured first.
    const uint32_t range1 = qos_flags.frequency_counts[0];
    // Both ranges are saved before slot 0 is overwritten: values 590, 600, 601 end up as 601, 590,
    // 600. The two signalling counts keep their places.
    const uint32_t range2 = qos_flags.frequency_counts[1];
    qos_flags.frequency_counts[0] = qos_flags.frequency_counts[2];
    qos_flags.frequency_counts[1] = range1;
    qos_flags.frequency_counts[2] = range2;
}
