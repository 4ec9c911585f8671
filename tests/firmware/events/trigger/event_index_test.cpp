// The event index (paging through the store by entry number, time order
// within a page) and the characterisation scheduling (RMS, raw and
// snapshot events built from recorded summaries).
#include "events/event_index.h"

#include <algorithm>
#include <string>

#include "trigger_fixture.h"

namespace trigger_test {
namespace {

constexpr uint32_t base_second = 800000000u;

// An LF_Event whose event number is its entry number in time order.
void write_lf_event_record(uint32_t number, uint32_t seconds, uint32_t micro) {
    db_generic_type r{};
    store_field<uint16_t>(r.bytes, 4, DB_LF_EVENT);
    store_field<uint32_t>(r.bytes, 6, seconds);
    store_field<uint32_t>(r.bytes, 10, micro);
    store_field<uint32_t>(r.bytes, offsetof(lf_event_type, event_number), number);
    db_write_record(&r);
}
void write_filler_record() {
    db_generic_type r{};
    store_field<uint16_t>(r.bytes, 4, DB_HC_SUM);
    db_write_record(&r);
}
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
uint32_t number_of(const db_generic_type& r) { return load_field<uint32_t>(r.bytes, offsetof(lf_event_type, event_number)); }

class EventIndexTest : public TriggerTest {
 protected:
    void SetUp() override {
        TriggerTest::SetUp();
        quiet_record_index = 0;
        reset_event_index();
    }
    // `count` events, every third record a filler; flushed to the card as it goes.
    static void write_events(uint32_t first, uint32_t count) {
        for (uint32_t k = first; k < first + count; ++k) {
            if (k % 3 == 0) write_filler_record();
            write_lf_event_record(k, base_second + k, 0);
            if (k % 200 == 0) FakeCardWrite();
        }
        FakeCardWrite();
        setup_block.events_saved = first + count;
    }
    static uint32_t entry(uint32_t n) {
        db_generic_type r{};
        EXPECT_EQ(UpdateDB(n, &r), 1) << n;
        return number_of(r);
    }
};

TEST_F(EventIndexTest, PagesForwardsAndBackwardsByEntry) {
    write_events(0, 2500);
    trace().clear();
    // The rebuild reads on to entry 2100 and fills its page.
    EXPECT_EQ(entry(2100), 2100u);
    EXPECT_EQ(event_index.page_number, 2u);
    EXPECT_EQ(event_index.page_first_entry, 2000u);
    EXPECT_EQ(event_index.next_entry, 2500u);
    EXPECT_EQ(event_index.total_entries, 2500u);
    EXPECT_EQ(trace().find("fwd "), std::string::npos);

    trace().clear();
    EXPECT_EQ(entry(150), 150u);
    EXPECT_EQ(trace().find("UpdateDB "), std::string::npos);
    EXPECT_EQ(occurrences(trace(), "bck "), 2u);
    EXPECT_EQ(event_index.page_number, 0u);
    EXPECT_EQ(event_index.total_entries, 2500u);
    EXPECT_EQ(event_index.page_first_entry, 0u);
    EXPECT_EQ(event_index.next_entry, 1000u);
    for (uint32_t n : {0u, 999u, 500u}) EXPECT_EQ(entry(n), n);

    trace().clear();
    EXPECT_EQ(entry(2499), 2499u);
    EXPECT_EQ(occurrences(trace(), "fwd "), 2u);
    EXPECT_EQ(entry(1000), 1000u);
    EXPECT_EQ(occurrences(trace(), "fwd "), 2u);
    EXPECT_EQ(occurrences(trace(), "bck "), 1u);
    EXPECT_EQ(occurrences(trace(), "UpdateDB "), 0u);

    // Nothing past the last event.
    db_generic_type r{};
    EXPECT_EQ(UpdateDB(2500, &r), 0);
    EXPECT_EQ(UpdateDB(0xFFFFFFFFu, &r), 0);
}

TEST_F(EventIndexTest, EventsAddedAfterPagingBackAreCountedOnce) {
    write_events(0, 1500);
    EXPECT_EQ(entry(1400), 1400u);
    EXPECT_EQ(entry(3), 3u);  // back to page 0
    write_events(1500, 20);
    EXPECT_EQ(entry(10), 10u);
    EXPECT_EQ(event_index.total_entries, 1520u);
    EXPECT_EQ(event_index.page_number, 0u);
    EXPECT_EQ(entry(1519), 1519u);
    EXPECT_EQ(entry(1005), 1005u);
    EXPECT_EQ(event_index.total_entries, 1520u);
    for (uint32_t n = 990; n < 1010; ++n) EXPECT_EQ(entry(n), n);
}

TEST_F(EventIndexTest, ForwardPagingFromAPartPageStaysInsideThePage) {
    write_events(0, 1500);
    EXPECT_EQ(entry(5), 5u);  // the rebuild stops at entry 5
    setup_block.events_saved = 0;  // no incremental update
    EXPECT_EQ(entry(1200), 1200u);
    EXPECT_EQ(event_index.page_number, 1u);
    EXPECT_EQ(entry(999), 999u);
    EXPECT_EQ(entry(6), 6u);
}

TEST_F(EventIndexTest, EntriesHandedOutKeepTheirNumbers) {
    // A walk that saves its position, as the status counters do: events
    // written later with earlier times must neither be met twice nor missed.
    write_lf_event_record(0, base_second + 10, 0);
    write_lf_event_record(1, base_second + 20, 0);
    setup_block.events_saved = 2;
    std::vector<uint32_t> met;
    uint32_t position = 0;
    auto walk = [&] {
        db_generic_type r{};
        for (; UpdateDB(position, &r) == 1; ++position) met.push_back(number_of(r));
    };
    walk();
    // The next characterisation run: an event at 5 s (a transient found
    // late, say), one at 15 s and one at 30 s.
    write_lf_event_record(2, base_second + 5, 0);
    write_lf_event_record(3, base_second + 30, 0);
    write_lf_event_record(4, base_second + 15, 0);
    setup_block.events_saved = 5;
    walk();
    EXPECT_EQ(met, (std::vector<uint32_t>{0, 1, 2, 4, 3}));
    // A rebuild puts the whole page in time order again.
    reset_event_index();
    EXPECT_EQ(entry(0), 2u);
    EXPECT_EQ(entry(4), 3u);
}

TEST_F(EventIndexTest, EmptyStoreHasNoEntries) {
    db_generic_type r{};
    EXPECT_EQ(UpdateDB(0, &r), 0);
    write_filler_record();
    EXPECT_EQ(UpdateDB(0, &r), 0);
}

TEST_F(EventIndexTest, PageIsSortedByEventTimeKeepingRecordOrderOfEqualTimes) {
    // Record order: A (t=10 s), B (t=5 s), C (t=5 s), a Tr_Char at 7 s plus
    // 500 us, and an LF_Event 300 us after the Tr_Char's own stamp.
    write_lf_event_record(100, base_second + 10, 0);
    write_lf_event_record(101, base_second + 5, 0);
    write_lf_event_record(102, base_second + 5, 0);
    db_generic_type t{};
    store_field<uint16_t>(t.bytes, 4, DB_TR_CHAR);
    store_field<uint32_t>(t.bytes, 6, base_second + 7);
    store_field<uint32_t>(t.bytes, 10, 0);
    store_field<float>(t.bytes, offsetof(trans_char_type, time_offset_us), 500.0f);
    store_field<uint32_t>(t.bytes, offsetof(trans_char_type, related_record), 103);
    db_write_record(&t);
    write_lf_event_record(104, base_second + 7, 300);
    setup_block.events_saved = 5;

    db_generic_type r{};
    ASSERT_EQ(UpdateDB(4, &r), 1);  // the rebuild reads up to entry 4
    const uint32_t want[5] = {101, 102, 104, 103, 100};
    for (uint32_t n = 0; n < 5; ++n) {
        ASSERT_EQ(UpdateDB(n, &r), 1);
        const uint16_t type = load_field<uint16_t>(r.bytes, 4);
        const uint32_t id = type == DB_TR_CHAR ? load_field<uint32_t>(r.bytes, offsetof(trans_char_type, related_record))
                                               : number_of(r);
        EXPECT_EQ(id, want[n]) << n;
    }
}

TEST_F(EventIndexTest, ResetTakesTheEventThresholds) {
    rms_limits(2, 130.0f, 110.0f, 10.0f);
    setup_block.trigger_limits[2].value[trig_peak_abs] = 99.0f;
    reset_event_index();
    EXPECT_EQ(event_index.rebuild, 1);
    EXPECT_FLOAT_EQ(event_threshold_high[2], 130.0f);
    EXPECT_FLOAT_EQ(event_threshold_low[2], 110.0f);
    EXPECT_FLOAT_EQ(event_threshold_very_low[2], 10.0f);
    EXPECT_EQ(event_threshold_high[0], 0.0f);
    EXPECT_EQ(tag_span(100, 109), 10u);
    EXPECT_EQ(tag_span(0xFFFE, 1), 4u);
    EXPECT_EQ(tag_span(5, 5), 1u);
}

TEST_F(EventIndexTest, ChannelGroupsByCircuit) {
    for (int i = 0; i < 11; ++i) event_threshold_high[i] = 1.0f;
    struct row {
        uint16_t circuit, currents;
        std::vector<uint16_t> groups;
    };
    const row rows[] = {
        {circuit_single_phase, 1, {0x001, 0x010, 0x008, 0x080}},
        {circuit_two_watt_delta, 1, {0x001, 0x010, 0x008, 0x080}},
        {circuit_split_phase, 1, {0x003, 0x030, 0x008, 0x080}},
        {circuit_delta, 1, {0x700, 0x070}},
        {circuit_wye, 0, {0x007, 0x000, 0x008, 0x000}},
        {circuit_generic, 1, {0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080}},
        {circuit_no_b, 1, {0x005, 0x070, 0x008, 0x080}},
        {circuit_no_c, 1, {0x003, 0x070, 0x008, 0x080}},
        {99, 1, {0x001, 0x010, 0x008, 0x080}},
    };
    for (const row& r : rows) {
        setup_block.circuit_type = r.circuit;
        setup_block.currents_enabled = r.currents;
        uint16_t groups[11];
        const int n = event_channel_groups(groups);
        EXPECT_EQ(std::vector<uint16_t>(groups, groups + n), r.groups) << r.circuit;
    }
    // Parameters without any threshold take no part.
    setup_block.circuit_type = circuit_wye;
    setup_block.currents_enabled = 1;
    for (int i = 0; i < 11; ++i) event_threshold_high[i] = 0.0f;
    event_threshold_very_low[1] = 5.0f;
    uint16_t groups[11];
    ASSERT_EQ(event_channel_groups(groups), 4);
    EXPECT_EQ(groups[0], 0x002);
    EXPECT_EQ(groups[1], 0);
}

// ------------------------------------------------------------ scheduling

class CharacterisationTest : public TriggerTest {
 protected:
    void SetUp() override {
        TriggerTest::SetUp();
        setup_block.characterizer_mode = 1;
        rms_limits(0, 132.0f, 108.0f, 12.0f);
        capture_counts(1, 1, 2, 1, 1);
        wave_mask(0, 0x0001);
        quiet_record_index = 0;
        reset_event_index();
        init_event_trig_ctrl();
        warm_up();
        feed_n(10);
    }
    void stretch(float rms, int half_cycles) {
        set_rms(rms);
        feed_n(half_cycles);
        set_rms(120.0f);
    }
    void run() {
        feed_n(80);  // everything judged
        FakeCardWrite();
        run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
    }
    static std::vector<stored_record> events() { return records_of(DB_LF_EVENT); }
};

TEST_F(CharacterisationTest, SchedulerWaitsForQuietAndTwoSavedCycles) {
    setup_block.monitoring_on = 0;
    update_event_characterisation();
    EXPECT_EQ(trace().find('X'), std::string::npos);
    setup_block.monitoring_on = 1;
    stretch(90.0f, 30);
    feed_n(80);
    ASSERT_GE(setup_block.cycles_saved, 2u);
    setup_block.events_saved = 77;
    trace().clear();
    update_event_characterisation();  // the record count changed since the last look
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(characterisation_state.started, 0);
    update_event_characterisation();
    EXPECT_EQ(trace().substr(0, 1), "X");
    EXPECT_EQ(characterisation_state.started, 1);
    EXPECT_EQ(setup_block.events_saved, 1u);  // counted afresh
    // The run covered the records as they were when it began.
    EXPECT_EQ(characterisation_state.char_to, setup_block.last_record_index - 1);
    EXPECT_NE(trace().find("LAst:"), std::string::npos);
    EXPECT_NE(trace().find("Srt:0 End:"), std::string::npos);
    // Its own event record counts as a change; then one more run over the
    // new record, which adds nothing; then nothing is left to do.
    trace().clear();
    update_event_characterisation();
    EXPECT_EQ(trace(), "");
    update_event_characterisation();
    EXPECT_EQ(trace().substr(0, 1), "X");
    EXPECT_EQ(characterisation_state.char_to, setup_block.last_record_index);
    trace().clear();
    update_event_characterisation();
    EXPECT_EQ(trace(), "X");
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(CharacterisationTest, SchedulerNeedsTwoSavedCyclesFirst) {
    setup_block.cycles_saved = 1;
    quiet_record_index = setup_block.last_record_index;
    trace().clear();
    update_event_characterisation();
    EXPECT_EQ(trace(), "X");
    EXPECT_EQ(characterisation_state.started, 0);
}

TEST_F(CharacterisationTest, RmsEventsByKindAndDuration) {
    struct row {
        const char* name;
        float rms;
        int half_cycles;
        int recovery;  // half cycles at 100 V on the way back
        uint16_t kind, category, cls;
    };
    // An interruption that comes back through the band below the low limit
    // is still one interruption.
    const row rows[] = {
        {"sag 30", 90.0f, 30, 0, 1, 2, 1},
        {"sag 70", 90.0f, 70, 0, 1, 2, 2},
        {"interruption 30", 5.0f, 29, 1, 3, 2, 2},
        {"interruption straight back", 5.0f, 29, 0, 3, 2, 2},
        {"swell 30", 140.0f, 30, 0, 2, 2, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        db_store_reset();
        setup_block.events_saved = 0;
        clear_characterisation_state();
        const uint16_t first = count;
        stretch(r.rms, r.half_cycles);
        stretch(100.0f, r.recovery);
        run();
        const std::vector<stored_record> ev = events();
        ASSERT_EQ(ev.size(), 1u);
        const stored_record& e = ev[0];
        EXPECT_EQ(e.u16(offsetof(lf_event_type, event_kind)), r.kind);
        EXPECT_EQ(e.u16(offsetof(lf_event_type, event_category)), r.category);
        EXPECT_EQ(e.u16(offsetof(lf_event_type, duration_class)), r.cls);
        EXPECT_EQ(e.u16(offsetof(lf_event_type, channel_mask)), 0x0001);
        EXPECT_EQ(e.u32(offsetof(lf_event_type, event_number)), 0u);
        // From the first flagged summary to the one where the flags are gone.
        EXPECT_EQ(e.time().tag, first);
        EXPECT_EQ(e.u32(offsetof(lf_event_type, duration_half_cycles)), static_cast<uint32_t>(r.half_cycles + r.recovery + 1));
        EXPECT_FLOAT_EQ(e.f32(offsetof(lf_event_type, minima)), r.rms);
        EXPECT_FLOAT_EQ(e.f32(offsetof(lf_event_type, maxima)), r.recovery ? 100.0f : r.rms);
        EXPECT_EQ(e.f32(offsetof(lf_event_type, minima) + 4), 1e30f);
        EXPECT_EQ(setup_block.events_saved, 1u);
        count += 100;  // keep the tags of the next case apart
    }
}

// Runs made while a sag goes on leave it open: it is written once, when it
// ends, from its first summary to its last, wherever the runs began. A run
// over quiet records leaves the next one at the newest record, which may be
// the sag's first summary: a run that finds only that one flagged summary
// still has the sag in hand.
TEST_F(CharacterisationTest, ASagGoingOnAcrossRunsIsOneEventFromItsStart) {
    struct row {
        const char* name;
        int judged_first;       // half cycles of the sag judged before the first run inside it
        bool from_first_summary;  // that run begins at the sag's first summary
    };
    const row rows[] = {
        {"the first run holds only the sag's first summary", 1, true},
        {"the first run begins at the sag's first summary", 2, true},
        {"the first run begins before the sag", 1, false},
        {"the first run comes well into the sag", 25, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        db_store_reset();
        setup_block.last_record_index = 0;
        setup_block.events_saved = 0;
        clear_characterisation_state();
        stretch(90.0f, 10);
        run();  // an earlier short sag, written
        ASSERT_EQ(events().size(), 1u);
        const uint16_t first = count;
        set_rms(90.0f);
        feed_n(cycle_judge_delay + r.judged_first);
        FakeCardWrite();
        if (r.from_first_summary) {
            const std::vector<stored_record> all = records();
            uint32_t at = 0;
            while (at < all.size() && !(all[at].u16(4) == DB_HC_SUM && all[at].time().tag == first)) ++at;
            ASSERT_LT(at, all.size());
            characterisation_state.char_from = at;
        }
        for (int k = 0; k < 3; ++k) {  // three runs while the sag goes on
            FakeCardWrite();
            run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
            EXPECT_EQ(events().size(), 1u) << k;
            feed_n(20);
        }
        set_rms(120.0f);
        run();
        const std::vector<stored_record> ev = events();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[1].u16(offsetof(lf_event_type, event_kind)), 1);
        EXPECT_EQ(ev[1].time().tag, first);
        EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, duration_half_cycles)),
                  static_cast<uint32_t>(cycle_judge_delay + r.judged_first + 60 + 1));
        count += 100;
    }
}

// The events of a recording do not depend on where the runs fall: a sag
// on VA with a current swell on IA inside it (two groups, the current's
// event ending first), then a sag deepening into an interruption, give the
// same events whether a run comes after every half cycle, every few, or
// once at the end, and each event once.
TEST_F(CharacterisationTest, RunsAnywhereGiveTheEventsOfOneRunAtTheEnd) {
    rms_limits(4, 15.0f, 0.0f, 0.0f);
    results.rows[4].field[row_rms] = 10.0f;
    init_event_trig_ctrl();
    warm_up();
    feed_n(10);
    auto text_of = [](const std::vector<stored_record>& ev, uint16_t base) {
        std::vector<std::string> out;
        for (const stored_record& e : ev) {
            out.push_back("kind " + std::to_string(e.u16(offsetof(lf_event_type, event_kind))) + " params " +
                          std::to_string(e.u16(offsetof(lf_event_type, channel_mask))) + " from " +
                          std::to_string(static_cast<uint16_t>(e.time().tag - base)) + " halves " +
                          std::to_string(e.u32(offsetof(lf_event_type, duration_half_cycles))) + " VA min " +
                          std::to_string(e.f32(offsetof(lf_event_type, minima))) + " IA max " +
                          std::to_string(e.f32(offsetof(lf_event_type, maxima) + 16)));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> at_end;
    for (int every : {0, 1, 2, 5, 17, 61}) {
        SCOPED_TRACE(every == 0 ? std::string("once at the end") : "a run every " + std::to_string(every));
        db_store_reset();
        setup_block.events_saved = 0;
        reset_event_index();
        const uint16_t base = count;
        int fed = 0;
        auto step = [&](float va, float ia, int halves) {
            set_rms(120.0f);
            results.rows[0].field[row_rms] = va;
            results.rows[4].field[row_rms] = ia;
            for (int k = 0; k < halves; ++k) {
                feed();
                if (every != 0 && ++fed % every == 0) {
                    FakeCardWrite();
                    run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
                }
            }
        };
        step(90.0f, 10.0f, 10);
        step(90.0f, 40.0f, 20);
        step(90.0f, 10.0f, 30);
        step(120.0f, 10.0f, 100);
        step(90.0f, 10.0f, 20);
        step(5.0f, 10.0f, 20);
        step(100.0f, 10.0f, 1);
        step(120.0f, 10.0f, 100);
        run();
        const std::vector<stored_record> ev = events();
        EXPECT_EQ(setup_block.events_saved, ev.size() + records_of(DB_TR_CHAR).size());
        const std::vector<std::string> got = text_of(ev, base);
        if (every == 0) {
            at_end = got;
            ASSERT_EQ(at_end.size(), 4u);
        } else {
            EXPECT_EQ(got, at_end);
        }
        count += 100;
    }
}

// An event still going on when the recording ends is written by the last
// run, up to the last summary recorded, and only once.
TEST_F(CharacterisationTest, AnEventGoingOnWhenRecordingEndsIsWritten) {
    const uint16_t first = count;
    set_rms(90.0f);
    feed_n(cycle_judge_delay + 30);
    FakeCardWrite();
    run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
    EXPECT_TRUE(events().empty());
    setup_block.monitoring_on = 0;
    run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
    run_characterisation(characterisation_state.char_from, characterisation_state.char_to);
    const std::vector<stored_record> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].u16(offsetof(lf_event_type, event_kind)), 1);
    EXPECT_EQ(ev[0].time().tag, first);
    const std::vector<stored_record> sums = records_of(DB_HC_SUM);
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(ev[0].u32(offsetof(lf_event_type, duration_half_cycles)), tag_span(first, sums.back().time().tag));
    EXPECT_EQ(setup_block.events_saved, 1u);
}

TEST_F(CharacterisationTest, SagDeepeningIntoAnInterruptionGivesTwoEvents) {
    stretch(90.0f, 20);
    stretch(5.0f, 20);
    stretch(100.0f, 1);
    run();
    const std::vector<stored_record> ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].u16(offsetof(lf_event_type, event_kind)), 1);
    EXPECT_EQ(ev[1].u16(offsetof(lf_event_type, event_kind)), 3);
    // The interruption starts at the summary where the sag ended.
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, first_record)), ev[0].u32(offsetof(lf_event_type, last_record)));
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, event_number)), 1u);
}

TEST_F(CharacterisationTest, OneSagSummaryBeforeAnInterruptionIsItsEdge) {
    // The half cycle that straddles the drop reads 85 V over its one-cycle
    // window: it belongs to the interruption.
    const uint16_t first = count;
    stretch(85.0f, 1);
    stretch(0.0f, 12);
    stretch(85.0f, 1);
    run();
    const std::vector<stored_record> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].u16(offsetof(lf_event_type, event_kind)), 3);
    EXPECT_EQ(ev[0].time().tag, first);
    EXPECT_EQ(ev[0].u32(offsetof(lf_event_type, duration_half_cycles)), 15u);
}

TEST_F(CharacterisationTest, SnapshotEventsAreWrittenOnce) {
    feed(16);
    run();
    std::vector<stored_record> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    const stored_record& e = ev[0];
    EXPECT_EQ(e.u16(offsetof(lf_event_type, event_kind)), 0);
    EXPECT_EQ(e.u16(offsetof(lf_event_type, duration_class)), 1);
    EXPECT_EQ(e.u16(offsetof(lf_event_type, channel_mask)), 0x0001);
    EXPECT_EQ(e.u32(offsetof(lf_event_type, duration_half_cycles)), 23u);
    EXPECT_FLOAT_EQ(e.f32(offsetof(lf_event_type, minima)), 120.0f);
    EXPECT_EQ(e.f32(offsetof(lf_event_type, minima) + 4), 1e30f);
    // A later run over new records does not write it again.
    stretch(90.0f, 10);
    run();
    ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].u16(offsetof(lf_event_type, event_kind)), 1);
}

TEST_F(CharacterisationTest, RawModeGroupsContiguousSummaries) {
    db_store_reset();
    setup_block.characterizer_mode = 0;
    auto summary = [](uint16_t tag, float rms) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_SUM);
        store_field<uint32_t>(r.bytes, 6, base_second);
        store_field<uint32_t>(r.bytes, 10, tag * 8333u);
        store_field<uint16_t>(r.bytes, 14, tag);
        for (int i = 0; i < 11; ++i) store_field<float>(r.bytes, hc_sum_entry_offset(i), rms);
        store_field<uint16_t>(r.bytes, hc_sum_flags_offset(1), TRIG_FLAG_LO);
        db_write_record(&r);
    };
    for (uint16_t t = 100; t <= 109; ++t) summary(t, static_cast<float>(t));
    for (uint16_t t = 120; t <= 121; ++t) summary(t, static_cast<float>(t));
    uint32_t from = 0, to = 0;
    EXPECT_EQ(run_characterisation(from, to), 1u);
    // The last stretch may go on: its event is not cut by the run but
    // carried to the next one, which goes on from the newest record.
    EXPECT_EQ(from, 12u);
    EXPECT_EQ(to, 11u);
    ASSERT_EQ(events().size(), 1u);
    summary(122, 122.0f);
    run_characterisation(from, to);
    ASSERT_EQ(events().size(), 1u);
    // The recording ends: its last event is written, once.
    setup_block.monitoring_on = 0;
    run_characterisation(from, to);
    run_characterisation(from, to);
    setup_block.monitoring_on = 1;
    EXPECT_EQ(from, 15u);
    const std::vector<stored_record> ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].u32(offsetof(lf_event_type, duration_half_cycles)), 10u);
    EXPECT_EQ(ev[0].u32(offsetof(lf_event_type, first_record)), 0u);
    EXPECT_EQ(ev[0].u32(offsetof(lf_event_type, last_record)), 9u);
    EXPECT_EQ(ev[0].u16(offsetof(lf_event_type, channel_mask)), 0x0002);
    EXPECT_FLOAT_EQ(ev[0].f32(offsetof(lf_event_type, minima)), 100.0f);
    EXPECT_FLOAT_EQ(ev[0].f32(offsetof(lf_event_type, maxima)), 109.0f);
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, duration_half_cycles)), 3u);
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, first_record)), 10u);
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, last_record)), 13u);
    EXPECT_EQ(ev[1].u32(offsetof(lf_event_type, event_number)), 1u);
    EXPECT_EQ(ev[1].u16(offsetof(lf_event_type, event_kind)), 0);
}

}  // namespace
}  // namespace trigger_test
