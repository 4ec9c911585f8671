// The event list is a function of the recording alone. The same scripted
// input, through the real start-up, the wizard's Standard PQ limits and the
// key wait, is characterised in six ways: as the key wait schedules it on
// the fast clock, the same paced on an injected computer clock, after every
// cycle, at random points, once at the end, and with the event screen's
// calls while a fast capture's summary is still in the cycle ring. Every
// way gives the same events, and the RMS events are the scripted ones.
#include <cinttypes>
#include <cstdio>
#include <algorithm>

#include "base/date_time.h"
#include "events/trigger_control.h"
#include "measure/half_cycle_service.h"
#include "scripted_table.h"

namespace events_e2e {
namespace {

using screen_test::lagging_supply;

enum class timing { fast, paced, every_cycle, random_points, once_at_end, capture_pending };
constexpr timing all_timings[] = {timing::once_at_end, timing::fast,          timing::paced,
                                  timing::every_cycle, timing::random_points, timing::capture_pending};
const char* timing_name(timing t) {
    switch (t) {
        case timing::fast: return "fast";
        case timing::paced: return "paced";
        case timing::every_cycle: return "after every cycle";
        case timing::random_points: return "at random points";
        case timing::once_at_end: return "once at the end";
        case timing::capture_pending: return "while a capture is pending";
    }
    return "";
}

// The computer's clock of a paced run: its monotonic clock moves only when
// the firmware waits for it, and its wall clock keeps step from where the
// instrument's clock stood when pacing began, so nothing sleeps.
int64_t monotonic_ns = 0;
std::time_t paced_from = 0;
int64_t test_monotonic() { return monotonic_ns; }
void test_wait(int64_t until_ns) {
    if (until_ns > monotonic_ns) monotonic_ns = until_ns;
}
std::time_t paced_wall() { return paced_from + static_cast<std::time_t>(monotonic_ns / 1000000000); }

// One characterisation run now, whatever the key wait would decide.
void run_now() {
    characterisation_state.busy = 0;
    force_event_characterisation();
    characterisation_state.busy = 1;
}

// An event as the event screens show it: everything but the numbers that
// only say where its records lie in the store (its own record and event
// number, the summaries it refers to). Its times count from the recording's
// first summary, in half cycles and in microseconds, since monitoring
// starts at a point of the script that depends on the start-up, and the
// microseconds of the stamps round differently by a microsecond from one
// start to the next.
struct event_view {
    std::string what;
    std::vector<int> halves;
    std::vector<int64_t> us;
    std::string text() const {
        std::string t = what;
        for (std::size_t k = 0; k < halves.size(); ++k)
            t += " t" + std::to_string(k) + "=" + std::to_string(halves[k]) + "/" + std::to_string(us[k]) + "us";
        return t;
    }
    bool same(const event_view& o) const {
        if (what != o.what || halves != o.halves || us.size() != o.us.size()) return false;
        for (std::size_t k = 0; k < us.size(); ++k)
            if (std::llabs(us[k] - o.us[k]) > 2) return false;
        return true;
    }
};

timestamp_type first_summary_stamp() {
    for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) == 0 && load_field<uint16_t>(r->bytes, 4) == DB_HC_SUM)
            return load_field<timestamp_type>(r->bytes, offsetof(db_header_type, time));
    }
    return {};
}

void add_time(event_view& v, const timestamp_type& t, const timestamp_type& origin) {
    v.halves.push_back(halves_apart(t.tag, origin.tag));
    v.us.push_back((static_cast<int64_t>(t.seconds) - origin.seconds) * 1000000 +
                   (static_cast<int64_t>(t.microseconds) - origin.microseconds));
}

event_view describe(const stored_event& e, const timestamp_type& origin) {
    char s[512];
    event_view v;
    if (e.type() == DB_LF_EVENT) {
        lf_event_type f;
        std::memcpy(&f, e.r.bytes, sizeof f);
        std::snprintf(s, sizeof s, "RMS kind %u cat %u class %u params %03x halves %u", f.event_kind,
                      f.event_category, f.duration_class, f.channel_mask, f.duration_half_cycles);
        v.what = s;
        for (int p = 0; p < 11; ++p) {
            if (f.minima[p] > 1e29f && f.maxima[p] < -1e29f) continue;
            std::snprintf(s, sizeof s, " %d:%.4g..%.4g", p, static_cast<double>(f.minima[p]),
                          static_cast<double>(f.maxima[p]));
            v.what += s;
        }
        add_time(v, f.start_time, origin);
        add_time(v, f.end_time, origin);
        return v;
    }
    trans_char_type t;
    std::memcpy(&t, e.r.bytes, sizeof t);
    std::snprintf(s, sizeof s,
                  "transient input %u %s class %u severity %u polarity %u +%.1f us angle %.2f duration %.1f "
                  "rise %.1f peak %.2f p-p %.2f f %.1f %.1f",
                  t.trans_input, transient_kind_text(t.trans_kind), t.trans_duration_class, t.trans_severity,
                  t.trans_polarity, static_cast<double>(t.time_offset_us), static_cast<double>(t.phase_angle),
                  static_cast<double>(t.duration_us), static_cast<double>(t.rise_time_us),
                  static_cast<double>(t.peak), static_cast<double>(t.peak_to_peak),
                  static_cast<double>(t.osc_freq[0]), static_cast<double>(t.osc_freq[1]));
    v.what = s;
    add_time(v, t.header.time, origin);
    return v;
}

// The two lists are the same; where they are not, the first entries that
// differ.
void expect_same_list(const std::vector<event_view>& got, const std::vector<event_view>& want) {
    std::string text;
    std::size_t shown = 0;
    for (std::size_t k = 0; k < std::max(got.size(), want.size()) && shown < 6; ++k) {
        if (k < got.size() && k < want.size() && got[k].same(want[k])) continue;
        text += "\n  entry " + std::to_string(k) + "\n    got:  " + (k < got.size() ? got[k].text() : "(none)") +
                "\n    want: " + (k < want.size() ? want[k].text() : "(none)");
        ++shown;
    }
    if (shown == 0) return;
    ADD_FAILURE() << got.size() << " events, " << want.size() << " once at the end; first differences:" << text;
}

struct recording {
    std::vector<event_view> events;  // in index order
    std::vector<stored_event> rms;    // the RMS events
    std::vector<disturbance> expected;
    uint32_t events_saved = 0;
    std::size_t in_store = 0;
    int pending_calls = 0;  // scheduler calls made while a capture was pending
};

// The input files of a recording.
struct inputs {
    std::string script;
    std::string waves;
};
// A disturbance script after the steady start, with the table's waves.
inputs scripted_inputs(const std::string& disturbance_lines) {
    return {std::string(lagging_supply) + disturbance_lines + "cycle 1200\n", wave_tables()};
}

// The inputs recorded for `cycles` cycles and characterised as `t` says.
// `edit_setup` changes the wizard's setup before monitoring starts: it sets
// current limits, which make the currents' rises events too.
recording record(const inputs& files, std::size_t cycles, timing t, void (*edit_setup)() = nullptr) {
    recording out;
    screen_test::run_folder folder(files.script, files.waves);
    EXPECT_TRUE(folder.ok());
    set_console_sink(screen_test::quiet_console);
    set_pc_clock_source(fixed_clock);
    simulated_clock = {};  // the stamps begin on the test's clock
    script_log().clear();
    {
        fake_panel panel;
        EXPECT_TRUE(panel.running());
        start_standard_pq(panel, edit_setup);
        if (t == timing::paced) {
            // The wizard's key script counts polls, which come a
            // millisecond apart when paced: the recording alone is paced.
            monotonic_ns = 0;
            // The computer's time whose local time the instrument shows.
            const std::time_t now = fixed_clock();
            std::tm local{};
            localtime_r(&now, &local);
            paced_from = static_cast<std::time_t>(current_time_seconds() + epoch_2000_unix - local.tm_gmtoff);
            set_pc_clock_source(paced_wall);
            set_monotonic_clock(test_monotonic, test_wait);
            set_clock_pacing(clock_pacing::paced);
        }
        const bool held = t == timing::every_cycle || t == timing::random_points || t == timing::once_at_end;
        if (held) characterisation_state.busy = 1;
        uint32_t lcg = 12345u;
        uint32_t countdown = 1;
        // The script's cycles: paced, the processor's window step runs at
        // every poll, a new cycle or not.
        std::size_t looked = 0, produced = 0;
        auto cycles_run = [&] {
            const std::vector<script_cycle>& log = script_log();
            for (; looked < log.size(); ++looked)
                if (looked == 0 || log[looked].count != log[looked - 1].count) ++produced;
            return produced;
        };
        while (cycles_run() < cycles) {
            setup_test::script().idle = 0;  // nothing is touched meanwhile
            wait_key();
            if (t == timing::every_cycle) run_now();
            if (t == timing::random_points && --countdown == 0) {
                run_now();
                lcg = lcg * 1103515245u + 12345u;
                countdown = 1 + (lcg >> 16) % 300;
            }
            if (t == timing::capture_pending && capture_summary_pending()) {
                // The event screen opened twice in a row, as by a user who
                // looks at once: neither call runs before the summary is in.
                const uint32_t covered = characterisation_state.char_to;
                update_event_characterisation();
                update_event_characterisation();
                EXPECT_EQ(characterisation_state.char_to, covered);
                ++out.pending_calls;
            }
        }
        characterisation_state.busy = 0;
        stop_monitoring();
        std::vector<stored_event> indexed, in_store;
        read_events(indexed, in_store);
        const timestamp_type origin = first_summary_stamp();
        for (const stored_event& e : indexed) {
            out.events.push_back(describe(e, origin));
            if (e.type() == DB_LF_EVENT) out.rms.push_back(e);
        }
        out.in_store = in_store.size();
        out.events_saved = setup_block.events_saved;
        out.expected = scripted(0, edit_setup != nullptr);
    }
    if (t == timing::paced) {
        // The recording was paced: its cycles came as the clock reached them.
        EXPECT_GT(monotonic_ns, static_cast<int64_t>(cycles / 2) * 16666667);
        set_clock_pacing(clock_pacing::fast);
        set_monotonic_clock(nullptr, nullptr);
    }
    set_pc_clock_source(nullptr);
    set_console_sink(nullptr);
    return out;
}

// The scripted disturbances of one group at the same half cycles are one
// event of the group.
std::vector<disturbance> merged(const std::vector<disturbance>& list) {
    std::vector<disturbance> out;
    for (const disturbance& d : list) {
        if (d.kind == 0) continue;
        bool joined = false;
        for (disturbance& m : out) {
            const bool same_group = (m.params & 0x0F) ? (d.params & 0x0F) != 0 : (d.params & 0xF0) != 0;
            if (m.kind == d.kind && same_group && m.first_half == d.first_half && m.last_half == d.last_half &&
                m.level == d.level) {
                m.params = static_cast<uint16_t>(m.params | d.params);
                joined = true;
            }
        }
        if (!joined) out.push_back(d);
    }
    return out;
}

// Every scripted RMS disturbance is one RMS event of its kind on its
// parameters, starting within a half cycle of the script, as long as the
// script made it (give or take the half cycles that straddle its edges)
// and as deep or as high; and there is no other.
void expect_scripted_rms_events(const recording& rec) {
    const std::vector<disturbance> expected = merged(rec.expected);
    std::vector<bool> used(rec.rms.size(), false);
    for (const disturbance& d : expected) {
        SCOPED_TRACE(testing::Message() << "scripted kind " << d.kind << " params " << d.params << " at "
                                        << d.first_half << ".." << d.last_half << " level " << d.level);
        int found = 0;
        for (std::size_t k = 0; k < rec.rms.size(); ++k) {
            const stored_event& e = rec.rms[k];
            if (e.u16(offsetof(lf_event_type, event_kind)) != d.kind) continue;
            if (e.u16(offsetof(lf_event_type, channel_mask)) != d.params) continue;
            if (std::abs(halves_apart(e.start_tag(), d.first_half)) > 1) continue;
            used[k] = true;
            ++found;
            const int scripted_halves = halves_apart(d.last_half, d.first_half) + 1;
            EXPECT_NEAR(static_cast<double>(e.u32(offsetof(lf_event_type, duration_half_cycles))), scripted_halves,
                        2.0);
            for (int p = 0; p < 11; ++p) {
                if (!(d.params & (1u << p))) continue;
                const float level = d.kind == 2 ? e.f32(offsetof(lf_event_type, maxima) + 4 * p)
                                                : e.f32(offsetof(lf_event_type, minima) + 4 * p);
                EXPECT_NEAR(level, static_cast<float>(d.level), 0.02f * 120.0f) << "parameter " << p;
            }
        }
        EXPECT_EQ(found, 1);
    }
    for (std::size_t k = 0; k < rec.rms.size(); ++k) {
        EXPECT_TRUE(used[k]) << "an event the script did not make: " << describe(rec.rms[k], {}).what;
    }
}

// Records `disturbance_lines` in every timing: the same list each time,
// written once each, and the scripted RMS events.
// Answers the scheduler calls made while a capture was pending. Without
// `rms_events` the list is compared across the timings only.
int expect_one_list_whatever_the_timing(const inputs& files, std::size_t cycles, void (*edit_setup)() = nullptr,
                                        bool rms_events = true) {
    std::vector<event_view> reference;
    int pending_calls = 0;
    for (timing t : all_timings) {
        SCOPED_TRACE(timing_name(t));
        const recording rec = record(files, cycles, t, edit_setup);
        pending_calls += rec.pending_calls;
        EXPECT_EQ(rec.events.size(), rec.in_store);
        EXPECT_EQ(rec.events_saved, rec.in_store);
        if (t == timing::once_at_end) {
            reference = rec.events;
            if (rms_events) expect_scripted_rms_events(rec);
        } else {
            expect_same_list(rec.events, reference);
        }
    }
    return pending_calls;
}

// ------------------------------------------------------------ the scripted table

class TimingOfScriptedDisturbances : public ::testing::TestWithParam<scripted_case> {};

TEST_P(TimingOfScriptedDisturbances, SameEventsWhateverTheTiming) {
    const scripted_case& c = GetParam();
    const int pending_calls = expect_one_list_whatever_the_timing(scripted_inputs(c.disturbance), 1800 + 600);
    // An impulse's capture waits for its summary, and the event screen's
    // calls meanwhile are held.
    if (c.transient_kind == TRANS_MULT_ZERO_CROSS) {
        EXPECT_GT(pending_calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TimingOfScriptedDisturbances, ::testing::ValuesIn(scripted_cases),
                         [](const ::testing::TestParamInfo<scripted_case>& info) { return info.param.name; });

// ------------------------------------------------------------ short dips

// Current limits as a setup page sets them: IA, IB and IC above 15 A.
void current_limits() {
    for (int t = 4; t <= 6; ++t) setup_block.trigger_limits[t].value[trig_rms_high] = 15.0f;
}

struct dip_row {
    const char* name;
    const char* inputs;    // the dipped voltages ("0 2 4": all three)
    int cycles;            // of each dip
    int count;             // dips in a row
    int apart;             // cycles from one dip's end to the next one's start
    int current_from;      // a motor start on IA from this cycle of the dip (-1: none)
    int current_cycles;
};

std::string dips_script(const dip_row& row) {
    std::string s;
    for (int k = 0; k < row.count; ++k) {
        s += std::string("rms 60 input ") + row.inputs + "\n";
        if (row.current_from < 0) {
            s += "cycle " + std::to_string(row.cycles) + "\n";
        } else {
            if (row.current_from > 0) s += "cycle " + std::to_string(row.current_from) + "\n";
            s += "rms 40 input 1\ncycle " + std::to_string(row.current_cycles) + "\nrms 10 input 1\n";
            const int rest = row.cycles - row.current_from - row.current_cycles;
            if (rest > 0) s += "cycle " + std::to_string(rest) + "\n";
        }
        s += std::string("rms 120 input ") + row.inputs + "\ncycle " + std::to_string(row.apart) + "\n";
    }
    return s;
}

class ShortDips : public ::testing::TestWithParam<dip_row> {};

TEST_P(ShortDips, EveryDipOnceWhateverTheTiming) {
    const dip_row& row = GetParam();
    const std::size_t cycles = 1800 + static_cast<std::size_t>(row.count * (row.cycles + row.apart)) + 600;
    expect_one_list_whatever_the_timing(scripted_inputs(dips_script(row)), cycles, current_limits);
}

const dip_row dip_rows[] = {
    {"two_cycles_three_phases", "0 2 4", 2, 5, 60, -1, 0},
    {"three_cycles_on_a_close_together", "0", 3, 6, 20, -1, 0},
    {"four_cycles_three_phases", "0 2 4", 4, 5, 180, -1, 0},
    {"six_cycles_with_a_motor_start_inside", "0 2 4", 6, 4, 120, 1, 3},
    {"eight_cycles_on_a_with_a_motor_start_inside", "0", 8, 4, 90, 2, 4},
    {"ten_cycles_three_phases", "0 2 4", 10, 5, 180, -1, 0},
    {"twelve_cycles_with_a_motor_start_at_once", "0 2 4", 12, 3, 240, 0, 6},
    {"eight_seconds_with_a_motor_start_inside", "0", 480, 1, 300, 120, 60},
};

INSTANTIATE_TEST_SUITE_P(Table, ShortDips, ::testing::ValuesIn(dip_rows),
                         [](const ::testing::TestParamInfo<dip_row>& info) { return info.param.name; });

// A swell on one phase a few seconds after an interruption of all three
// starts where the script put it.
TEST(EventTiming, SwellAfterAnInterruptionKeepsItsStart) {
    const std::string lines =
        "rms 0 input 0 1 2 3 4 5\ncycle 6\nrms 120 input 0 2 4\nrms 10 input 1 3 5\ncycle 240\n"
        "rms 138 input 2\ncycle 30\nrms 120 input 2\n";
    expect_one_list_whatever_the_timing(scripted_inputs(lines), 1800 + 276 + 600, current_limits);
}

// A 10-cycle swell of all three phases two seconds after a swell of VB is
// an event of its own.
TEST(EventTiming, ThreePhaseSwellAfterASwellOfOnePhase) {
    const std::string lines =
        "rms 150 input 2\ncycle 30\nrms 120 input 2\ncycle 120\nrms 145 input 0 2 4\ncycle 10\n"
        "rms 120 input 0 2 4\n";
    expect_one_list_whatever_the_timing(scripted_inputs(lines), 1800 + 160 + 600);
}

// In raw-data mode every stretch of recorded half cycles is one event, not
// one for each run that met part of it.
void raw_data_mode() {
    current_limits();
    setup_block.characterizer_mode = 0;
}
TEST(EventTiming, RawDataEventsWhateverTheTiming) {
    const dip_row row{"", "0 2 4", 4, 5, 180, 1, 2};
    const std::size_t cycles = 1800 + static_cast<std::size_t>(row.count * (row.cycles + row.apart)) + 600;
    expect_one_list_whatever_the_timing(scripted_inputs(dips_script(row)), cycles, raw_data_mode, false);
    const recording rec = record(scripted_inputs(dips_script(row)), cycles, timing::once_at_end, raw_data_mode);
    EXPECT_EQ(rec.rms.size(), 5u);
}

// The default inputs, a round of their scenario (a sag, a swell, an
// interruption and an impulse): paced and fast give the same list, which is
// the list of a single run at the end, edge transients of the sag and the
// swell included.
TEST(EventTiming, DefaultInputsPacedAndFastGiveOneList) {
    const inputs files{screen_test::default_input("zorudata.tst"), screen_test::default_input("zoruwave.tst")};
    std::vector<event_view> reference;
    for (timing t : {timing::once_at_end, timing::fast, timing::paced}) {
        SCOPED_TRACE(timing_name(t));
        const recording rec = record(files, 9300, t);
        EXPECT_EQ(rec.events.size(), rec.in_store);
        if (t == timing::once_at_end) {
            reference = rec.events;
            int rms = 0;
            for (const event_view& e : reference) rms += e.what.rfind("RMS", 0) == 0;
            EXPECT_EQ(rms, 3);
            EXPECT_GT(reference.size(), 4u);
        } else {
            expect_same_list(rec.events, reference);
        }
    }
}

}  // namespace
}  // namespace events_e2e
