// Trigger control over synthetic half-cycle blocks: limits, lengths, the
// state machine, the pre-trigger walks, the 62-call delay and the records
// that leave the ring.
#include <cmath>

#include "trigger_fixture.h"

namespace trigger_test {
namespace {

// ------------------------------------------------------------ limits

TEST_F(TriggerTest, AbsoluteLimitsAndTheirResetValues) {
    // The five limits of row 0 are chosen so that each reset factor shows: a high RMS limit resets
    // at 98.5 percent, the peak at 97, the waveform difference at 98, and both low limits at 101.5
    // percent. For instance 132 gives 130.02, and 108 gives 109.62.
    setup_block.trigger_limits[0].value[trig_rms_high] = 132.0f;
    setup_block.trigger_limits[0].value[trig_peak_abs] = 200.0f;
    setup_block.trigger_limits[0].value[trig_rms_distortion] = 10.0f;
    setup_block.trigger_limits[0].value[trig_rms_low] = 108.0f;
    setup_block.trigger_limits[0].value[trig_rms_very_low] = 12.0f;
    rms_limits(1, 100.0f, 99.0f);  // reset values cross
    // Limits and resets are worked out from the setup block here, so the settings have to be in
    // place before the call; changing them afterwards would not reach event_trig_ctrl.
    init_event_trig_ctrl();

    const trig_ctrl_type& a = event_trig_ctrl[0];
    EXPECT_FLOAT_EQ(a.high_limit[0], 132.0f);
    EXPECT_FLOAT_EQ(a.high_reset[0], 130.02f);
    EXPECT_FLOAT_EQ(a.high_limit[1], 200.0f);
    EXPECT_FLOAT_EQ(a.high_reset[1], 194.0f);
    EXPECT_FLOAT_EQ(a.high_limit[2], 10.0f);
    EXPECT_FLOAT_EQ(a.high_reset[2], 9.8f);
    EXPECT_FLOAT_EQ(a.low_limit[0], 108.0f);
    EXPECT_FLOAT_EQ(a.low_reset[0], 109.62f);
    EXPECT_FLOAT_EQ(a.low_limit[1], 12.0f);
    EXPECT_FLOAT_EQ(a.low_reset[1], 12.18f);

    // With 100 high and 99 low the ordinary high reset of 98.5 would lie below the low reset of
    // 100.485. The low side wins: the high reset is lifted to 100.485 * 1.01 = 101.48985, and the
    // high limit to 101.48985 * 1.015 = 103.0122, so the two hysteresis bands stay apart.
    const trig_ctrl_type& b = event_trig_ctrl[1];
    EXPECT_FLOAT_EQ(b.low_reset[0], 100.485f);
    EXPECT_FLOAT_EQ(b.high_reset[0], 101.48985f);
    EXPECT_FLOAT_EQ(b.high_limit[0], 103.0122f);

    // A row of zeros switches every test off.
    const trig_ctrl_type& c = event_trig_ctrl[2];
    // An unused high test gets a limit of 1e30, far above the values tested here, and an unused
    // low test gets 0, which no RMS can fall below. The comparisons can then run without a
    // separate enable flag.
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(c.high_limit[s], 1e30f);
        EXPECT_EQ(c.high_reset[s], 1e30f);
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(c.low_limit[s], 0.0f);
        EXPECT_EQ(c.low_reset[s], 0.0f);
    }
    EXPECT_NE(trace().find(" init_event_trig_ctrl "), std::string::npos);
}

TEST_F(TriggerTest, RelativeLimitsFollowTheReferences) {
    struct row {
        uint16_t circuit;
        float phase_ref;
        float line_ref;
    };
    // The same 120 V is the phase voltage in wye and the line-to-line voltage in delta. The other
    // reference follows by the square root of three: 207.85 V between lines in wye, 69.28 V per
    // phase in delta.
    const row rows[] = {{circuit_wye, 120.0f, 120.0f * 1.7320508f}, {circuit_delta, 120.0f / 1.7320508f, 120.0f}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.circuit);
        setup_block.circuit_type = r.circuit;
        setup_block.relative_limits_on = 1;
        // The order is high RMS, peak, low RMS, very low RMS, as the four expectations on each row
        // below show. The waveform difference has no percentage.
        const float percent[4] = {110.0f, 150.0f, 90.0f, 10.0f};
        std::memcpy(reinterpret_cast<uint8_t*>(&setup_block) + offsetof(setup_block_type, relative_limit_percent),
                    percent, sizeof percent);
        setup_block.trigger_limits[0].value[trig_rms_distortion] = 7.0f;
        setup_block.trigger_limits[3].value[trig_rms_high] = 50.0f;  // VD keeps its absolute limit
        init_event_trig_ctrl();

        // References are packed as six entries while limits are indexed by parameter, so entries 3
        // to 5 of the reference array belong to parameters 8 to 10. Parameters 3 to 7 have no
        // reference.
        const int relative[6] = {0, 1, 2, 8, 9, 10};
        for (int k = 0; k < 6; ++k) {
            const float ref = k < 3 ? r.phase_ref : r.line_ref;
            const trig_ctrl_type& t = event_trig_ctrl[relative[k]];
            EXPECT_FLOAT_EQ(trig_ctrl_state.reference[k], ref);
            EXPECT_FLOAT_EQ(t.high_limit[0], ref * 1.1f) << k;
            EXPECT_FLOAT_EQ(t.high_limit[1], ref * 1.5f) << k;
            EXPECT_FLOAT_EQ(t.low_limit[0], ref * 0.9f) << k;
            EXPECT_FLOAT_EQ(t.low_limit[1], ref * 0.1f) << k;
            EXPECT_FLOAT_EQ(t.low_reset[0], ref * 0.9f * 1.015f) << k;
        }
        // Relative mode replaces four of the five limits of a row. The waveform difference keeps
        // its absolute setting, and parameters without a reference keep their whole absolute row,
        // including the switched-off state of a zero row.
        EXPECT_FLOAT_EQ(event_trig_ctrl[0].high_limit[2], 7.0f);
        EXPECT_FLOAT_EQ(event_trig_ctrl[3].high_limit[0], 50.0f);
        EXPECT_EQ(event_trig_ctrl[4].high_limit[0], 1e30f);
    }
}

TEST_F(TriggerTest, ReferenceUpdateIsSmoothedAndServedByTheNextCall) {
    // The new measurement comes first and the old reference second. The old value weighs 0.9967,
    // so a single reading of 200 moves a reference of 100 only to 100.33.
    EXPECT_FLOAT_EQ(smooth_reference(200.0f, 100.0f), 0.9967f * 100.0f + 0.0033f * 200.0f);
    setup_block.relative_limits_on = 1;
    const float percent[4] = {110.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(reinterpret_cast<uint8_t*>(&setup_block) + offsetof(setup_block_type, relative_limit_percent),
                percent, sizeof percent);
    init_event_trig_ctrl();
    // Only the first entry departs clearly from its reference: 0.9967 * 120 + 0.0033 * 220 =
    // 120.33. The others sit at the nominal 120 and 207.85 V.
    const float values[6] = {220.0f, 120.0f, 120.0f, 207.8461f, 207.8461f, 207.8461f};
    // The update changes the reference and raises a request, but leaves the limits alone. The next
    // trigger call serves the request, which moves the high limit from 132 to about 132.36.
    update_trigger_reference(values);
    const float expected = smooth_reference(220.0f, 120.0f);
    EXPECT_FLOAT_EQ(trig_ctrl_state.reference[0], expected);
    EXPECT_EQ(trig_ctrl_state.limits_update_request, 1);
    EXPECT_FLOAT_EQ(event_trig_ctrl[0].high_limit[0], 132.0f);  // not yet
    feed();
    EXPECT_EQ(trig_ctrl_state.limits_update_request, 0);
    EXPECT_FLOAT_EQ(event_trig_ctrl[0].high_limit[0], expected * 0.01f * 110.0f);
}

// ------------------------------------------------------------ lengths

TEST_F(TriggerTest, LengthsFromTheCaptureSettings) {
    // One case: the settings as entered, in whole cycles, and then the lengths derived from them,
    // in half cycles.
    struct row {
        const char* name;
        uint16_t rms_pre, wave_pre;
        uint32_t post_start, post_end, wave_post;
        uint16_t same_as_rms, mode;
        float frequency;
        uint32_t pretrig_rms, pretrig_shape;
        uint16_t pretrig_rms_wave, pretrig_shape_wave;
        uint32_t out, ret, shape, wave_limit, shape_wave_limit;
        uint16_t tag;
    };
    // RMS walks are 2 * pre + 2 and waveform walks 2 * pre + 1, both capped at 61 so that a walk
    // stays within slots that have not yet been judged. Out and return lengths are twice their
    // settings, and the wave limit is 2 * post + 1. In the first row 3, 2, 5, 4, 6 give 8, 5, 10,
    // 8, 13. The shape lengths are fixed at 2 unless transients follow the RMS settings.
    const row rows[] = {
        {"plain", 3, 2, 5, 4, 6, 0, 0, 60.0f, 8, 2, 5, 2, 10, 8, 2, 13, 2, 24},
        {"pre clamped", 40, 40, 1, 1, 1, 0, 0, 60.0f, 61, 2, 61, 2, 2, 2, 2, 3, 2, 24},
        {"transients like rms", 3, 2, 5, 4, 6, 1, 0, 60.0f, 8, 5, 5, 5, 10, 8, 13, 13, 13, 24},
        {"50 Hz", 0, 0, 0, 0, 0, 0, 0, 50.0f, 2, 2, 1, 2, 0, 0, 2, 1, 2, 20},
        {"band edge 45", 0, 0, 0, 0, 0, 0, 0, 45.0f, 2, 2, 1, 2, 0, 0, 2, 1, 2, 20},
        {"above 55", 0, 0, 0, 0, 0, 0, 0, 55.5f, 2, 2, 1, 2, 0, 0, 2, 1, 2, 24},
        {"motor quality", 3, 2, 5, 4, 6, 1, 6, 50.0f, 8, 5, 5, 5, 10, 8, 13, 0xFFFFFFFFu, 13, 61},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        capture_counts(r.rms_pre, r.wave_pre, r.post_start, r.post_end, r.wave_post);
        // The structure is copied, changed and stored back whole, so the counts that
        // capture_counts has just written survive the change of the one flag.
        capture_setup_type cs = setup_block.capture_setup;
        cs.transient_same_as_rms = r.same_as_rms;
        setup_block.capture_setup = cs;
        setup_block.monitoring_mode = r.mode;
        setup_block.nominal_frequency = r.frequency;
        init_event_trig_ctrl();
        const trig_ctrl_state_type& s = trig_ctrl_state;
        EXPECT_EQ(s.pretrig_rms, r.pretrig_rms);
        EXPECT_EQ(s.pretrig_shape, r.pretrig_shape);
        EXPECT_EQ(s.pretrig_rms_wave, r.pretrig_rms_wave);
        EXPECT_EQ(s.pretrig_shape_wave, r.pretrig_shape_wave);
        EXPECT_EQ(s.out_cycles, r.out);
        EXPECT_EQ(s.return_cycles, r.ret);
        EXPECT_EQ(s.shape_cycles, r.shape);
        EXPECT_EQ(s.wave_limit, r.wave_limit);
        EXPECT_EQ(s.shape_wave_limit, r.shape_wave_limit);
        // The tag walk is 24 half cycles at 60 Hz and 20 at 50 Hz, which is 200 ms in both cases.
        // Motor quality overrides this with the longest walk, 61, whatever the frequency.
        EXPECT_EQ(s.tag_cycles, r.tag);
    }
}

TEST_F(TriggerTest, InitClearsStateAndTakesTheWaveMasks) {
    wave_mask(4, 0x7FF);
    wave_mask(10, 0x0401);
    init_event_trig_ctrl();
    warm_up();
    feed_n(10);
    // The position must have left zero, otherwise the check after the second init would prove
    // nothing.
    EXPECT_NE(trig_ctrl_state.ring_position, 0);
    init_event_trig_ctrl();
    EXPECT_EQ(trig_ctrl_state.ring_position, 0);
    EXPECT_EQ(trig_ctrl_state.warmup, 0);
    // Each parameter takes its own mask. Row 0 was never given one and so reads 0, which shows
    // that the rows do not leak into each other.
    EXPECT_EQ(event_trig_ctrl[4].wave_mask, 0x7FF);
    EXPECT_EQ(event_trig_ctrl[10].wave_mask, 0x401);
    EXPECT_EQ(event_trig_ctrl[0].wave_mask, 0);
    for (int k = 0; k < cycle_ring_slots; ++k) EXPECT_EQ(load_field<uint16_t>(cycle_ring[k].bytes, 4), 0) << k;
    // The time ring is kept.
    EXPECT_NE(val(cycle_time_ring[5].cycle_time.seconds), 0u);
}

// ------------------------------------------------------------ state machine

TEST(TriggerStateMachine, TableOfSteps) {
    // One step of the machine: state, count and condition going in, then the state and count
    // expected afterwards. The record field tells whether waveform bits are written to the slot.
    // The beep is expected exactly on entry to one of the two transition states.
    struct row {
        uint32_t state, count;
        uint16_t m;
        uint32_t next_state, next_count;
        bool record, beep;
    };
    // Out length 3, return length 2, wave limit 2.
    const row rows[] = {
        {TRIG_NONE, 7, 1, TRIG_OUT, 7, false, false},
        {TRIG_NONE, 7, 0, TRIG_IN, 7, false, false},
        {TRIG_IN, 7, 1, TRIG_IN_TO_OUT, 0, true, true},
        {TRIG_IN, 7, 0, TRIG_IN, 7, false, false},
        {TRIG_IN_TO_OUT, 0, 1, TRIG_OUT, 1, true, false},
        {TRIG_OUT, 2, 1, TRIG_OUT, 3, false, false},  // count past the wave limit
        {TRIG_OUT, 3, 1, TRIG_TIMEOUT, 4, false, false},
        {TRIG_OUT, 9, 1, TRIG_OUT, 9, false, false},
        {TRIG_OUT, 2, 0, TRIG_OUT_TO_IN, 0, true, true},
        {TRIG_IN_TO_OUT, 2, 0, TRIG_OUT_TO_IN, 0, true, true},
        {TRIG_OUT_TO_IN, 0, 1, TRIG_IN_TO_OUT, 0, true, true},
        {TRIG_FIXED_LEN, 1, 1, TRIG_IN_TO_OUT, 0, true, true},
        {TRIG_OUT_TO_IN, 0, 0, TRIG_FIXED_LEN, 1, true, false},
        {TRIG_FIXED_LEN, 1, 0, TRIG_FIXED_LEN, 2, true, false},
        {TRIG_FIXED_LEN, 2, 0, TRIG_END, 3, false, false},
        {TRIG_FIXED_LEN, 5, 0, TRIG_IN, 5, false, false},
        {TRIG_TIMEOUT, 4, 1, TRIG_WAITING, 0, false, false},
        {TRIG_TIMEOUT, 4, 0, TRIG_OUT_TO_IN, 0, true, true},
        {TRIG_WAITING, 6, 1, TRIG_WAITING, 6, false, false},
        {TRIG_WAITING, 6, 0, TRIG_OUT_TO_IN, 0, true, true},
        {TRIG_END, 3, 1, TRIG_OUT, 3, false, false},
        {TRIG_END, 3, 0, TRIG_IN, 0, false, false},
    };
    // The count decides three edges. An out phase of length 3 times out when a count of 3 steps to
    // 4, while a count already beyond it, such as 9, stays out unchanged. A return phase of length
    // 2 ends when 2 steps to 3. Waveform bits in the out state stop once the new count exceeds the
    // wave limit of 2.
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " count " << r.count << " m " << r.m);
        // A fresh zeroed slot for each row keeps bits written by an earlier row from passing as
        // this row's result. The beep request is cleared for the same reason.
        db_generic_type slot{};
        uint32_t state = r.state, count = r.count;
        run_state.event_beep_request = 0;
        // State and count are updated in place. The numbers after them are the out length, the
        // return length, the wave limit and the waveform mask.
        step_trigger_state(r.m, &slot, state, count, 3, 2, 2, 0xF805);
        EXPECT_EQ(state, r.next_state);
        EXPECT_EQ(count, r.next_count);
        // Only the 11 low bits of the mask are waveform bits.
        EXPECT_EQ(load_field<uint16_t>(slot.bytes, hc_sum_wave_bits_offset), r.record ? 0x005 : 0);
        EXPECT_EQ(run_state.event_beep_request, r.beep ? 1 : 0);
    }
}

TEST(TriggerStateMachine, PretriggerWalkWrapsAndOnlyFollowsTransitions) {
    std::memset(cycle_ring, 0, sizeof cycle_ring);
    std::memset(event_trig_ctrl, 0, sizeof event_trig_ctrl);
    event_trig_ctrl[3].wave_mask = 0x0009;
    // Position 2: the transition's own slot is 1; the walk of 5 wraps.
    mark_pretrigger_cycles(3, 5, 3, 2, TRIG_OUT_TO_IN);
    // The position already points past the slot of the transition, so the walk starts at position
    // - 1 and crosses from slot 0 to slot 63. The transition's slot counts as the first of the
    // five.
    const uint16_t slots[5] = {1, 0, 63, 62, 61};
    for (int k = 0; k < 5; ++k) {
        // The first slot keeps its state field, because the walk must not overwrite the code of
        // the transition itself; the four before it become pre-trigger. The waveform walk is
        // shorter and covers the first three slots, including the transition's.
        const db_generic_type& s = cycle_ring[slots[k]];
        EXPECT_EQ(load_field<uint16_t>(s.bytes, hc_sum_state_offset(3)), k == 0 ? 0u : static_cast<uint32_t>(TRIG_PRETRIG)) << k;
        EXPECT_EQ(load_field<uint16_t>(s.bytes, hc_sum_wave_bits_offset), k < 3 ? 0x0009 : 0) << k;
    }
    // Slot 60 lies just past the end of the walk and shows that the length is not overrun by one.
    EXPECT_EQ(load_field<uint16_t>(cycle_ring[60].bytes, hc_sum_state_offset(3)), 0);
    // These states occur on every half cycle of a long event. Marking from them would keep
    // stretching the recorded lead-in, so the call must leave the ring untouched.
    for (uint32_t state : {TRIG_IN, TRIG_OUT, TRIG_WAITING, TRIG_FIXED_LEN, TRIG_END, TRIG_TIMEOUT}) {
        std::memset(cycle_ring, 0, sizeof cycle_ring);
        mark_pretrigger_cycles(3, 5, 3, 2, state);
        EXPECT_EQ(load_field<uint16_t>(cycle_ring[0].bytes, hc_sum_state_offset(3)), 0) << state;
        EXPECT_EQ(load_field<uint16_t>(cycle_ring[1].bytes, hc_sum_wave_bits_offset), 0) << state;
    }
}

// ------------------------------------------------------------ monitoring

TEST_F(TriggerTest, NothingHappensWhileMonitoringIsOffOrStopped) {
    rms_limits(0, 132.0f, 108.0f);
    init_event_trig_ctrl();
    // The first pass switches monitoring off; the second switches it on but sets the forced stop.
    // Either one alone must be enough to hold the trigger back, even with 50 V against a low limit
    // of 108.
    for (int variant = 0; variant < 2; ++variant) {
        setup_block.monitoring_on = variant == 0 ? 0 : 1;
        setup_block.user_forced_off = variant == 0 ? 0 : 1;
        duration = 0.01f;
        set_rms(50.0f);
        EXPECT_EQ(feed(), 0);
        EXPECT_EQ(trig_ctrl_state.ring_position, 0);
        EXPECT_EQ(trig_ctrl_state.warmup, 0);
        // The time ring still receives the duration and sample interval while the trigger is idle.
        // Since the ring position does not advance, both passes write slot 0.
        EXPECT_FLOAT_EQ(cycle_time_ring[0].duration, 0.01f);
        EXPECT_FLOAT_EQ(cycle_time_ring[0].sample_interval, 0.01f / 128.0f);
        EXPECT_EQ(val(setup_block.last_cycle_time.seconds), 0u);
    }
    EXPECT_EQ(db_store.next_record_index, 0u);
}

TEST_F(TriggerTest, WarmUpRecordsNothingThenStampsTheStart) {
    rms_limits(0, 132.0f, 108.0f);
    capture_counts(0, 0, 50, 0, 0);  // out phase of 100 half cycles
    wave_mask(0, 1);
    init_event_trig_ctrl();
    set_rms(50.0f);  // far below the low limit all along
    for (int k = 0; k < trig_warmup_calls; ++k) EXPECT_EQ(feed(), 0) << k;
    EXPECT_EQ(db_store.next_record_index, 0u);
    EXPECT_EQ(val(setup_block.recording_start.seconds), 0u);
    EXPECT_EQ(event_trig_ctrl[0].last_result[0], 0);
    EXPECT_EQ(event_trig_ctrl[0].flags & TRIG_FLAG_LO, TRIG_FLAG_LO);  // values are tested all along

    // Taken before the call, because it must be the stamp handed in with the first warm half
    // cycle.
    const timestamp_type start = stamp_now();
    // The first warm call: state 0 with the condition present goes out
    // without a transition (no beep).
    EXPECT_EQ(feed(), TRIG_OUT);
    EXPECT_EQ(run_state.event_beep_request, 0);
    EXPECT_EQ(event_trig_ctrl[0].count_rms, 0u);
    EXPECT_EQ(val(setup_block.recording_start.seconds), start.seconds);
    EXPECT_EQ(val(setup_block.recording_start.microseconds), start.microseconds);
    EXPECT_EQ(val(setup_block.recording_start.tag), start.tag);
    // The warm-up counter stops at 201 instead of counting on, so a long run can neither wrap it
    // nor start the warm-up again.
    EXPECT_EQ(trig_ctrl_state.warmup, 201);
    feed_n(100);
    EXPECT_EQ(trig_ctrl_state.warmup, 201);
    // Out state codes are recorded 62 calls after each slot was filled; the
    // first 62 slots judged were filled in the warm-up with code 0.
    EXPECT_EQ(records_of(DB_HC_SUM).size(), 101u - 62u);
    EXPECT_EQ(setup_block.cycles_saved, 39u);
    for (const stored_record& r : records_of(DB_HC_SUM)) EXPECT_EQ(r.state(0), TRIG_OUT);
}

// A sag of VA for ten half cycles, with short pre/post settings.
TEST_F(TriggerTest, SagRecordsItsSummariesAndWaveforms) {
    rms_limits(0, 132.0f, 108.0f);
    capture_counts(1, 1, 2, 1, 1);  // walks 4 and 3, out 4, return 2, wave limit 3
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    // Warm-up and ten quiet half cycles bring the machine to the in state. A sag that met it in
    // state 0 would go out without a transition, without a beep and without a pre-trigger walk.
    warm_up();
    feed_n(10);
    // The count the next fed block will carry, hence the tag of the first sag half cycle. The
    // offsets in the table below are relative to it.
    const uint16_t s = count;
    set_rms(90.0f);
    EXPECT_EQ(feed(), TRIG_IN_TO_OUT);
    EXPECT_EQ(run_state.event_beep_request, 1);
    feed_n(9);
    set_rms(120.0f);
    EXPECT_EQ(feed(), TRIG_OUT_TO_IN);
    feed_n(3);  // fixed_len, fixed_len, end
    // Ten sag half cycles take offsets 0 to 9, the return is offset 10, and the three calls after
    // it reach the end state at offset 13.
    const uint16_t last = static_cast<uint16_t>(s + 13);

    // Nothing of the end slot before it is 62 calls old.
    feed_n(61);
    std::vector<stored_record> sums = records_of(DB_HC_SUM);
    EXPECT_EQ(summary_of(sums, last), nullptr);
    feed();
    sums = records_of(DB_HC_SUM);
    ASSERT_NE(summary_of(sums, last), nullptr);
    // More than 62 further calls push everything still waiting in the ring through the judgement,
    // so a surplus record would show up in the size check.
    feed_n(70);
    sums = records_of(DB_HC_SUM);

    struct expect {
        int offset;  // from the first sag half cycle
        uint16_t state;
        bool wave;
        bool low;
    };
    // The walk of 4 includes the transition and so reaches back to -3, with waveforms from -2. Out
    // counts 1 to 4 fall on offsets 1 to 4, waveforms end at count 3, and the timeout comes at
    // offset 5. The return at offset 10 walks back again and turns the waiting codes of 7 to 9
    // into pre-trigger, which leaves offset 6 as the gap.
    const expect table[] = {
        {-3, TRIG_PRETRIG, false, false}, {-2, TRIG_PRETRIG, true, false}, {-1, TRIG_PRETRIG, true, false},
        {0, TRIG_IN_TO_OUT, true, true},  {1, TRIG_OUT, true, true},       {2, TRIG_OUT, true, true},
        {3, TRIG_OUT, true, true},        {4, TRIG_OUT, false, true},      {5, TRIG_TIMEOUT, false, true},
        {7, TRIG_PRETRIG, false, true},   {8, TRIG_PRETRIG, true, true},   {9, TRIG_PRETRIG, true, true},
        {10, TRIG_OUT_TO_IN, true, false}, {11, TRIG_FIXED_LEN, true, false}, {12, TRIG_FIXED_LEN, true, false},
        {13, TRIG_END, false, false},
    };
    ASSERT_EQ(sums.size(), sizeof table / sizeof table[0]);
    EXPECT_EQ(summary_of(sums, static_cast<uint16_t>(s + 6)), nullptr);  // waiting
    EXPECT_EQ(summary_of(sums, static_cast<uint16_t>(s - 4)), nullptr);
    for (const expect& e : table) {
        SCOPED_TRACE(e.offset);
        const uint16_t c = static_cast<uint16_t>(s + e.offset);
        const stored_record* r = summary_of(sums, c);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->state(0), e.state);
        EXPECT_EQ(r->wave_bits(), e.wave ? 0x0001 : 0);
        EXPECT_EQ((r->flags(0) & TRIG_FLAG_LO) != 0, e.low);
        // 2047 has all eleven parameter bits set.
        EXPECT_EQ(r->valid_bits(), 2047);
        EXPECT_EQ(r->hf_bits(), 0);
        EXPECT_FLOAT_EQ(r->value(0, 0), e.low ? 90.0f : 120.0f);
        EXPECT_FLOAT_EQ(r->f32(18), half_period_60);
        // Other parameters stay in: code 1.
        EXPECT_EQ(r->state(1), TRIG_IN);
        // At a constant rate the re-stamped times are the stamps handed in.
        const timestamp_type want = stamp_of(0x1000, c, 8333);
        EXPECT_EQ(r->time().seconds, want.seconds);
        EXPECT_EQ(r->time().microseconds, want.microseconds);
        EXPECT_EQ(r->time().tag, c);
    }
    EXPECT_EQ(setup_block.cycles_saved, sums.size());
    size_t t_count = 0;
    // Each stored summary leaves one T in the trace, so the number of letters has to match the
    // number of records.
    for (char ch : trace()) t_count += ch == 'T';
    EXPECT_EQ(t_count, sums.size());

    // One waveform record of VA follows each summary with its wave bit.
    const std::vector<stored_record> all = records();
    int waves = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        if (all[k].type() != DB_HC_WAVE) continue;
        ++waves;
        ASSERT_GT(k, 0u);
        const stored_record& sum = all[k - 1];
        ASSERT_EQ(sum.type(), DB_HC_SUM);
        EXPECT_EQ(sum.wave_bits(), 0x0001);
        const stored_record& w = all[k];
        const uint16_t c = sum.time().tag;
        // Waveform layout as read here: input number at 18, sample interval at 20, gain at 24, and
        // 16-bit samples from 28 on.
        EXPECT_EQ(w.u16(18), 0);
        EXPECT_FLOAT_EQ(w.f32(20), half_period_60 / 128.0f);
        EXPECT_FLOAT_EQ(w.f32(24), header.gains[0]);
        for (int j : {0, 1, 64, 127}) EXPECT_EQ(w.i16(28 + 2 * j), sample_of(c, 0, j)) << j;
        // The waveform stamp is one sample after the previous half cycle's stamp.
        const timestamp_type prev = stamp_of(0x1000, static_cast<uint16_t>(c - 1), 8333);
        EXPECT_EQ(w.time().seconds, prev.seconds);
        // One sample is 8333 / 128 = 65.1 microseconds, cut to 65.
        EXPECT_EQ(w.time().microseconds, prev.microseconds + 65);
        EXPECT_EQ(w.time().tag, c);
    }
    // Six waveforms surround the start of the sag, offsets -2 to 3, and five its end, offsets 8 to
    // 12.
    EXPECT_EQ(waves, 11);
    EXPECT_EQ(error_counters[11], 0);
}

TEST_F(TriggerTest, ResultMasksInTimeoutAndWaiting) {
    rms_limits(0, 132.0f, 108.0f);
    capture_counts(0, 0, 1, 0, 0);
    init_event_trig_ctrl();
    warm_up();
    // One quiet call makes sure the machine has stepped into the in state, so that the swell
    // starts with a transition.
    feed();
    set_rms(140.0f);
    EXPECT_EQ(feed(), TRIG_IN_TO_OUT);
    EXPECT_EQ(feed(), TRIG_OUT);
    EXPECT_EQ(feed(), TRIG_OUT);
    // The out length is 2 half cycles, so the third call after the transition times out. Timeout
    // and waiting are kept out of the returned mask although the swell goes on; the caller sees 0,
    // while the state and the Hi flag still tell what is happening.
    EXPECT_EQ(feed(), 0);  // timeout
    EXPECT_EQ(event_trig_ctrl[0].state_rms, TRIG_TIMEOUT);
    EXPECT_EQ(feed(), 0);  // waiting
    EXPECT_EQ(event_trig_ctrl[0].state_rms, TRIG_WAITING);
    EXPECT_EQ(event_trig_ctrl[0].flags & TRIG_FLAG_HI, TRIG_FLAG_HI);
}

TEST_F(TriggerTest, EveryFlagEndsWithItsCondition) {
    struct step {
        float rms;
        uint16_t very_low_result;
        uint16_t flags;  // Lo, Hi and VL after the step
    };
    struct row {
        const char* name;
        float high, low, very_low;
        std::vector<step> steps;
    };
    constexpr uint16_t lo = TRIG_FLAG_LO, hi = TRIG_FLAG_HI, vl = TRIG_FLAG_VL;
    // The very-low limit of 12 resets at 12.18, so 12.1 holds a running interruption but would not
    // start one. Below 12 the Lo flag is raised together with VL, even with the low limit off; in
    // that case it drops at 12.1 while VL holds.
    const row rows[] = {
        // An interruption that returns straight to nominal ends at once.
        {"back to nominal", 132.0f, 108.0f, 12.0f, {{120.0f, 0, 0}, {0.0f, 1, lo | vl}, {120.0f, 0, 0}}},
        // Inside the hysteresis of the very-low limit it holds; above it the
        // interruption is over and a sag remains.
        {"through the band", 132.0f, 108.0f, 12.0f,
         {{5.0f, 1, lo | vl}, {12.1f, 1, lo | vl}, {50.0f, 0, lo}, {120.0f, 0, 0}}},
        {"straight to a swell", 132.0f, 108.0f, 12.0f, {{0.0f, 1, lo | vl}, {140.0f, 0, hi}, {120.0f, 0, 0}}},
        {"low limit off", 0.0f, 0.0f, 12.0f, {{120.0f, 0, 0}, {5.0f, 1, lo | vl}, {12.1f, 1, vl}, {120.0f, 0, 0}}},
        // With no low limit a swell that drops to nothing still ends.
        {"swell then nothing", 132.0f, 0.0f, 0.0f, {{140.0f, 0, hi}, {0.0f, 0, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        rms_limits(0, r.high, r.low, r.very_low);
        // Init runs for each row because it derives the limits, and it also clears the results and
        // flags left by the row before.
        init_event_trig_ctrl();
        warm_up();
        for (const step& st : r.steps) {
            set_rms(st.rms);
            feed();
            // Result 1 is that of the very-low test. It is checked beside the flags because result
            // and flag have to end on the same call.
            EXPECT_EQ(event_trig_ctrl[0].last_result[1], st.very_low_result) << st.rms;
            EXPECT_EQ(event_trig_ctrl[0].flags & (lo | hi | vl), st.flags) << st.rms;
        }
    }
}

TEST_F(TriggerTest, FlagsOfTheWarmUpEndWithIt) {
    rms_limits(0, 132.0f, 108.0f, 12.0f);
    wave_mask(0, 0x0001);
    capture_counts(1, 1, 4, 4, 2);
    init_event_trig_ctrl();
    // One half cycle of nothing while warming up, then an RMS inside the
    // hysteresis of the low limit, which holds the flag as it stands.
    feed_n(50);
    set_rms(0.0f);
    feed();
    // The low limit of 108 resets at 109.62, so 108.5 neither triggers nor releases and the Lo
    // flag from the dropout stays up.
    set_rms(108.5f);
    // 50 quiet calls, one dropout and these make exactly the length of the warm-up; the next call
    // is the first warm one.
    feed_n(trig_warmup_calls - 51);
    EXPECT_NE(event_trig_ctrl[0].flags & TRIG_FLAG_LO, 0);
    feed();  // the first warm call: no condition was ever tested
    EXPECT_EQ(event_trig_ctrl[0].flags, 0);
    // Summaries already in the ring could still be recorded by a later pre-trigger walk, so the
    // old flags must be gone from every slot and not just from the control block.
    for (int k = 0; k < cycle_ring_slots; ++k)
        EXPECT_EQ(load_field<uint16_t>(cycle_ring[k].bytes, hc_sum_flags_offset(0)), 0) << k;
    // A sag after the warm-up is recorded with its own flags, and ends.
    set_rms(120.0f);
    feed_n(100);
    set_rms(80.0f);
    feed_n(4);
    set_rms(120.0f);
    feed_n(100);
    int sag_summaries = 0;
    for (const stored_record& s : records_of(DB_HC_SUM)) {
        EXPECT_EQ(s.flags(0) & TRIG_FLAG_VL, 0) << s.time().tag;
        if (s.flags(0) & TRIG_FLAG_LO) ++sag_summaries;
    }
    // The out length is 8 half cycles, so the sag of four ends before any timeout and each of its
    // half cycles is recorded with the Lo flag.
    EXPECT_EQ(sag_summaries, 4);
}

TEST_F(TriggerTest, ZeroRowTriggersOnlyOnTheProcessorFlagAndTags) {
    wave_mask(2, 0x0004);
    init_event_trig_ctrl();
    warm_up();
    // Values far beyond any sensible limit show that a zero row really ignores them. The negative
    // peak also shows that the magnitude is what gets stored.
    results.rows[2].field[row_rms] = 1e6f;
    results.rows[2].field[row_peak] = -1e7f;
    results.rows[2].field[row_wave_change] = 1e7f;
    EXPECT_EQ(feed(), 0);
    EXPECT_EQ(event_trig_ctrl[2].flags, 0);
    EXPECT_FLOAT_EQ(event_trig_ctrl[2].values[1], 1e7f);  // absolute peak
    set_hc_row_flags(results.rows[2], 1);
    EXPECT_EQ(feed(), TRIG_IN_TO_OUT);
    // The processor's flag drives the shape machine, which keeps its own state beside the RMS and
    // tag machines.
    EXPECT_EQ(event_trig_ctrl[2].state_shape, TRIG_IN_TO_OUT);
    EXPECT_EQ(event_trig_ctrl[2].flags, TRIG_FLAG_BW);
    set_hc_row_flags(results.rows[2], 0);
    feed();
    EXPECT_EQ(event_trig_ctrl[2].flags, 0);
    // Two machines answer in one result. The shape machine went out, came back on the previous
    // call and is now in its fixed length, while the tag puts its own machine straight into the
    // out-to-in transition.
    EXPECT_EQ(feed(16), TRIG_OUT_TO_IN | TRIG_FIXED_LEN);
    EXPECT_EQ(event_trig_ctrl[2].flags, TRIG_FLAG_T);
}

TEST_F(TriggerTest, CrestAndWaveformDifferenceWithHysteresis) {
    setup_block.trigger_limits[5].value[trig_peak_abs] = 100.0f;
    setup_block.trigger_limits[6].value[trig_rms_distortion] = 10.0f;
    init_event_trig_ctrl();
    warm_up();
    // 98 and 9.9 appear twice with opposite results, because inside the band the outcome depends
    // on the step before. Reaching a limit exactly, as with 100 and 10, already counts as
    // exceeding it.
    struct step {
        float peak, diff;
        uint16_t crest_result, diff_result;
        bool crest_flag;
    };
    // Crest resets below 97, the difference below 9.8; inside the bands
    // results and flags keep their last state.
    const step steps[] = {{50, 5, 0, 0, false},
                          {100, 10, 1, 1, true},
                          {98, 9.9f, 1, 1, true},
                          {96, 9.7f, 0, 0, false},
                          {98, 9.9f, 0, 0, false}};
    for (const step& st : steps) {
        results.rows[5].field[row_peak] = st.peak;
        results.rows[6].field[row_wave_change] = st.diff;
        feed();
        EXPECT_EQ(event_trig_ctrl[5].last_result[2], st.crest_result) << st.peak;
        EXPECT_EQ((event_trig_ctrl[5].flags & TRIG_FLAG_CR) != 0, st.crest_flag) << st.peak;
        EXPECT_EQ(event_trig_ctrl[6].last_result[2], st.diff_result) << st.diff;
    }
}

// ------------------------------------------------------------ snapshots

TEST_F(TriggerTest, SnapshotTagRecordsItsWalk) {
    struct row {
        float nominal;
        uint16_t tag;
        size_t half_cycles;
    };
    const row rows[] = {{60.0f, 16, 24}, {50.0f, 256, 20}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.nominal);
        // Both rows share one fixture, so the records and the saved count of the first have to be
        // removed before the second is counted.
        db_store_reset();
        setup_block.cycles_saved = 0;
        setup_block.nominal_frequency = r.nominal;
        wave_mask(0, 0x0011);  // VA and IA
        init_event_trig_ctrl();
        warm_up();
        // The quiet calls must outnumber the walk of up to 24, because slots filled during the
        // warm-up carry state 0 and the check for TRIG_IN on parameter 1 would then fail.
        feed_n(70);
        const uint16_t tagged = count;
        // A snapshot tag has no out phase. It enters at the return transition, which makes the
        // tagged half cycle the last one recorded and the walk its whole history.
        EXPECT_EQ(feed(r.tag), TRIG_OUT_TO_IN);
        feed_n(70);
        const std::vector<stored_record> sums = records_of(DB_HC_SUM);
        ASSERT_EQ(sums.size(), r.half_cycles);
        EXPECT_EQ(sums.back().time().tag, tagged);
        EXPECT_EQ(sums.back().state(0), TRIG_OUT_TO_IN);
        EXPECT_EQ(sums.back().flags(0), r.tag);
        EXPECT_EQ(sums.front().time().tag, static_cast<uint16_t>(tagged - r.half_cycles + 1));
        for (size_t k = 0; k + 1 < sums.size(); ++k) {
            EXPECT_EQ(sums[k].state(0), TRIG_PRETRIG) << k;
            EXPECT_EQ(sums[k].state(1), TRIG_IN) << k;  // no wave mask: no tag test
        }
        for (const stored_record& s : sums) EXPECT_EQ(s.wave_bits(), 0x0011);
        // Two bits in the mask give two waveform records for each summary, and for a tag the
        // waveform walk is as long as the summary walk.
        EXPECT_EQ(records_of(DB_HC_WAVE).size(), 2 * r.half_cycles);
    }
}

TEST_F(TriggerTest, MotorQualityRecordsEveryHalfCycleAfterTheFirstTag) {
    setup_block.monitoring_mode = mode_motor_quality;
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    warm_up();
    feed_n(70);
    EXPECT_EQ(records_of(DB_HC_SUM).size(), 0u);
    // The tag of the next block, from which the 60 half cycles walked back are counted.
    const uint16_t tagged = count;
    feed(16);
    feed_n(150);
    const std::vector<stored_record> sums = records_of(DB_HC_SUM);
    // 60 half cycles walked back, the tagged one, and every later one judged so far.
    ASSERT_EQ(sums.size(), 60u + 1u + (150u - 62u + 1u) - 1u);
    // Consecutive tags prove there is neither a gap nor a duplicate where the walked-back slots
    // meet those recorded live. The tagged slot is in both terms of the sum above, hence its final
    // minus one: 60 + 1 + 89 - 1 = 149.
    for (size_t k = 0; k < sums.size(); ++k) {
        EXPECT_EQ(sums[k].time().tag, static_cast<uint16_t>(tagged - 60 + k)) << k;
    }
    // In this mode the tag machine stays out after one tag, with no timeout and no return.
    EXPECT_EQ(event_trig_ctrl[0].state_tag, TRIG_OUT);
    EXPECT_EQ(event_trig_ctrl[0].flags & TRIG_FLAG_SN, 0);
    // Motor quality has no wave limit: waveforms follow every summary.
    EXPECT_EQ(records_of(DB_HC_WAVE).size(), sums.size());
}

// ------------------------------------------------------------ circuits

TEST_F(TriggerTest, ChannelMapsAndValidMasks) {
    struct row {
        uint16_t circuit, currents;
        uint16_t valid;
        uint16_t channels[11];
    };
    // Bits of the valid mask follow the parameter numbers. Without currents, bits 4 to 7 drop out
    // and 2047 becomes 0x70F; in delta, bits 0 to 2 drop out and it becomes 2040. The channel map
    // depends on the circuit alone: delta gives channels 0, 2 and 4 to the line voltages, and 255
    // means no channel.
    const row rows[] = {
        {circuit_wye, 1, 2047, {0, 2, 4, 6, 1, 3, 5, 7, 255, 255, 255}},
        {circuit_single_phase, 0, 0x70F, {0, 2, 4, 6, 1, 3, 5, 7, 255, 255, 255}},
        {circuit_delta, 1, 2040, {255, 255, 255, 6, 1, 3, 5, 7, 0, 2, 4}},
        {circuit_delta, 0, 0x708, {255, 255, 255, 6, 1, 3, 5, 7, 0, 2, 4}},
    };
    for (const row& r : rows) {
        setup_block.circuit_type = r.circuit;
        setup_block.currents_enabled = r.currents;
        EXPECT_EQ(valid_parameter_mask(), r.valid) << r.circuit;
        for (uint16_t p = 0; p < 11; ++p) EXPECT_EQ(trigger_param_channel(p), r.channels[p]) << p;
        // Numbers past the last parameter must give 255 as well, and not read beyond the map.
        EXPECT_EQ(trigger_param_channel(11), 255);
        EXPECT_EQ(trigger_param_channel(0xFFFF), 255);
    }
}

TEST_F(TriggerTest, DeltaWaveformsOfInputsWithoutAChannelCarryNoSamples) {
    setup_block.circuit_type = circuit_delta;
    wave_mask(8, 0x0101);  // VA (no channel in delta) and VAB (channel 0)
    init_event_trig_ctrl();
    warm_up();
    feed(16);
    feed_n(70);
    const std::vector<stored_record> waves = records_of(DB_HC_WAVE);
    // 24 tagged half cycles with two inputs each. The input without a channel still gets its
    // record, so the count does not depend on the circuit.
    ASSERT_EQ(waves.size(), 48u);
    for (const stored_record& w : waves) {
        const uint16_t input = w.u16(18);
        ASSERT_TRUE(input == 0 || input == 8) << input;
        EXPECT_FLOAT_EQ(w.f32(20), half_period_60 / 128.0f);
        // Gain and samples are zero for an input without a channel, but the sample interval is
        // still filled in.
        if (input == 0) {
            EXPECT_EQ(w.f32(24), 0.0f);
            for (int j = 0; j < 128; ++j) ASSERT_EQ(w.i16(28 + 2 * j), 0);
        } else {
            EXPECT_FLOAT_EQ(w.f32(24), header.gains[0]);
            EXPECT_EQ(w.i16(28 + 2 * 5), sample_of(w.time().tag, 0, 5));
        }
    }
    EXPECT_EQ(records_of(DB_HC_SUM).front().valid_bits(), 2040);
}

TEST_F(TriggerTest, FourHundredHertzWaveformsHoldThirtyTwoSamples) {
    setup_block.metering_mode = 1;
    run_state.samples_per_half_cycle = 32;
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    warm_up();
    feed(16);
    feed_n(70);
    const std::vector<stored_record> waves = records_of(DB_HC_WAVE);
    ASSERT_FALSE(waves.empty());
    for (const stored_record& w : waves) {
        // The interval is the fed duration divided by the current sample count, so it grows
        // fourfold against 128 samples. Sample 31 is the last one that holds data.
        EXPECT_FLOAT_EQ(w.f32(20), half_period_60 / 32.0f);
        EXPECT_EQ(w.i16(28 + 2 * 31), sample_of(w.time().tag, 0, 31));
    }
}

// ------------------------------------------------------------ failures

TEST_F(TriggerTest, WaveformOfABlockNoLongerInTheProcessorRingIsZero) {
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    warm_up();
    const uint16_t tagged = count;
    feed(16);
    // The processor's ring moved on: the slot of the tagged count holds a newer block.
    const hc_ring_place_type place = hc_ring_place(tagged, 0);
    // Overwrites the block's count word with the number that would use this slot 64 half cycles
    // later. The waveform is fetched only when the tagged slot is judged, 62 calls on, and must
    // then notice the mismatch.
    dsp_space(place.space)[place.word] = static_cast<uint16_t>(tagged + 64);
    for (int k = 0; k < 70; ++k) {
        // The place has to be worked out before feed moves the count on. If that feed refills the
        // same slot, the newer count is written again, so the slot stays foreign to the tagged
        // half cycle.
        const hc_ring_place_type p = hc_ring_place(count, 0);
        const bool clash = p.slot == place.slot;
        feed();
        if (clash) dsp_space(place.space)[place.word] = static_cast<uint16_t>(tagged + 64);
    }
    const std::vector<stored_record> all = records();
    bool seen = false;
    for (size_t k = 0; k + 1 < all.size(); ++k) {
        if (all[k].type() != DB_HC_SUM || all[k].time().tag != tagged) continue;
        seen = true;
        // The waveform record is stored even when its block is gone, so a summary with a wave bit
        // keeps its partner; the samples are zero and not those of a wrong half cycle.
        const stored_record& w = all[k + 1];
        ASSERT_EQ(w.type(), DB_HC_WAVE);
        for (int j = 0; j < 128; ++j) ASSERT_EQ(w.i16(28 + 2 * j), 0) << j;
    }
    // Without this the loop could find no matching summary and pass without checking anything.
    EXPECT_TRUE(seen);
    EXPECT_EQ(error_counters[11], 1);
}

TEST_F(TriggerTest, FatalCardStopLetsOneMoreJudgedCallRun) {
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    warm_up();
    feed(16);
    // The walk begins 23 half cycles before the tag, and those slots are judged from 39 calls
    // after it. After 50 calls twelve are stored and the next call is due to store another.
    feed_n(50);  // the walk's first slots are judged by now
    ASSERT_GT(db_store.next_record_index, 0u);
    // A value of 2 asks for a stop that the next call completes by setting it to 1. From then on
    // calls return 0 and the marked slots still in the ring are not recorded.
    setup_block.user_forced_off = 2;
    const uint32_t before = db_store.next_record_index;
    feed();
    EXPECT_EQ(setup_block.user_forced_off, 1);
    EXPECT_GT(db_store.next_record_index, before);  // that call still judged and recorded
    const uint32_t after = db_store.next_record_index;
    EXPECT_EQ(feed(16), 0);
    feed_n(70);
    EXPECT_EQ(db_store.next_record_index, after);
}

// ------------------------------------------------------------ time ring

TEST(TriggerTimeRing, BackwardRebuildBorrowsAndForwardCarries) {
    std::memset(cycle_time_ring, 0, sizeof cycle_time_ring);
    for (int k = 0; k < cycle_ring_slots; ++k) {
        cycle_time_ring[k].duration = 0.0100004f;  // 10,000 us truncated
        cycle_time_ring[k].sample_interval = 0.0100004f / 128.0f;  // 78 us
        cycle_time_ring[k].cycle_time.tag = static_cast<uint16_t>(500 + k);
    }
    cycle_time_ring[3].cycle_time.seconds = 100;
    cycle_time_ring[3].cycle_time.microseconds = 5000;
    // Slot 3 is the anchor. Each earlier slot gets the stamp of its successor minus the
    // successor's duration, and each waveform stamp is the previous slot's stamp plus one sample.
    // Tags are left as they are.
    stamp_ring_backward(3);
    // The anchor's time is also put in the accumulator, from which forward stamping carries on.
    EXPECT_EQ(val(trig_ctrl_state.stamp_accumulator.seconds), 100u);
    // Slot 2 is 10 ms before slot 3, across the second.
    EXPECT_EQ(val(cycle_time_ring[2].cycle_time.seconds), 99u);
    EXPECT_EQ(val(cycle_time_ring[2].cycle_time.microseconds), 995000u);
    EXPECT_EQ(val(cycle_time_ring[2].cycle_time.tag), 502);
    EXPECT_EQ(val(cycle_time_ring[3].wave_time.microseconds), 995078u);
    EXPECT_EQ(val(cycle_time_ring[3].wave_time.seconds), 99u);
    EXPECT_EQ(val(cycle_time_ring[3].wave_time.tag), 503);
    // 62 entries back: slot 5 (wrapping) is the last rebuilt, slot 4 is left.
    EXPECT_EQ(val(cycle_time_ring[5].cycle_time.seconds), 99u);
    // 62 steps of 10,000 microseconds are 620,000 back from 100 s and 5000, which gives 99 s and
    // 385,000.
    EXPECT_EQ(val(cycle_time_ring[5].cycle_time.microseconds), 5000u + 1000000u - 620000u);
    EXPECT_EQ(val(cycle_time_ring[4].cycle_time.seconds), 0u);
    EXPECT_EQ(val(cycle_time_ring[6].wave_time.microseconds), 5000u + 1000000u - 620000u + 78u);

    trig_ctrl_state.stamp_accumulator.seconds = 7;
    trig_ctrl_state.stamp_accumulator.microseconds = 995000;
    // Adds the slot's duration to the accumulator: 995,000 + 10,000 carries into second 8 with
    // 5000 left. The waveform stamp uses the accumulator as it stood before the addition, plus 78,
    // and so stays in second 7.
    stamp_ring_forward(10);
    EXPECT_EQ(val(cycle_time_ring[10].cycle_time.seconds), 8u);
    EXPECT_EQ(val(cycle_time_ring[10].cycle_time.microseconds), 5000u);
    EXPECT_EQ(val(cycle_time_ring[10].cycle_time.tag), 510);
    EXPECT_EQ(val(cycle_time_ring[10].wave_time.seconds), 7u);
    EXPECT_EQ(val(cycle_time_ring[10].wave_time.microseconds), 995078u);
    EXPECT_EQ(val(cycle_time_ring[10].wave_time.tag), 510);
    EXPECT_EQ(val(trig_ctrl_state.stamp_accumulator.seconds), 8u);
    EXPECT_EQ(val(trig_ctrl_state.stamp_accumulator.microseconds), 5000u);
}

TEST_F(TriggerTest, ForwardStampingReplacesTheHandedInStampsAfterARecording) {
    wave_mask(0, 0x0001);
    init_event_trig_ctrl();
    warm_up();
    feed(16);
    // The tag's transition starts a recording, and with it a countdown of calls during which
    // stamps are built from durations. This keeps the times evenly spaced across the recorded
    // stretch.
    EXPECT_EQ(trig_ctrl_state.stamp_countdown, stamp_forward_calls);
    // The service's stamps jump by a second; forward stamping keeps adding durations.
    next_stamp.seconds += 1;
    // Read before feed, since the ring position names the slot that the next call fills. The
    // previous stamp is copied for comparison.
    const uint16_t slot = trig_ctrl_state.ring_position;
    const timestamp_type before = cycle_time_ring[ring_before_slot(slot)].cycle_time;
    feed();
    // The expected time is the old stamp plus 8333 microseconds with a carry, so the extra second
    // in the handed-in stamp must not appear.
    EXPECT_EQ(val(cycle_time_ring[slot].cycle_time.seconds), before.seconds + (before.microseconds + 8333) / 1000000);
    EXPECT_EQ(val(cycle_time_ring[slot].cycle_time.microseconds), (before.microseconds + 8333) % 1000000);
    EXPECT_EQ(trig_ctrl_state.stamp_countdown, stamp_forward_calls - 1);
}

}  // namespace
}  // namespace trigger_test
