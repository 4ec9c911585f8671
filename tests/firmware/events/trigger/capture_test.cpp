// Waveform capture: fast-capture slots in processor space 3 become HF_Wave
// records tied to their half cycle in the time ring, or fill the scope
// buffer; bad headers are refused.
#include <vector>

#include "trigger_fixture.h"

namespace trigger_test {
namespace {

// A capture header to be written by write_capture(). The tests fill it by position, so the order
// of the fields matters: {0x04, 1, 640, 3, tag, 10, 0} is channel 2 alone with 640 samples.
// `present` and `n` are separate so that a header can contradict itself, and `raw` counts the
// samples of all channels together.
struct capture_spec {
    uint16_t present = 0x01;  // channel bits
    uint16_t n = 1;
    uint16_t raw = 640;
    uint16_t trig_flags = 3;
    uint16_t cyc = 0;
    uint16_t lf = 0;
    uint16_t index_to_tag = 0;
};

// Sample j of block b of channel ch.
int16_t capture_sample(int b, int j, int ch) { return static_cast<int16_t>(ch * 1000 + b * 80 + j); }

// Builds a whole slot image and copies it over the slot, so nothing of an earlier capture remains
// there. All blocks get the same header fields, even those beyond `raw`; the samples likewise fill
// every block whatever `raw` says.
void write_capture(uint16_t slot, const capture_spec& c) {
    static hf_capture_block_type cap;
    std::memset(&cap, 0, sizeof cap);
    cap.kind = 1;
    // The channel bits sit in the high byte: 0x01 becomes 0x0100, 0x80 becomes 0x8000.
    cap.ChannelsFlagReg = static_cast<uint16_t>(c.present << 8);
    cap.EnabledChannelsCount = c.n;
    cap.num_raw_samples = c.raw;
    for (int b = 0; b < capture_max_blocks; ++b) {
        cap.blocks[b].trig_flags = c.trig_flags;
        cap.blocks[b].index_to_tag = c.index_to_tag;
        cap.blocks[b].lf_samp_num = c.lf;
        cap.blocks[b].cyc_num = c.cyc;
    }
    // Frames: the highest present channel first.
    int present[8];
    int m = 0;
    for (int ch = 7; ch >= 0; --ch) {
        if (c.present & (1 << ch)) present[m++] = ch;
    }
    // Samples are laid out only when the count agrees with the bits; for a contradictory header
    // they stay zero.
    if (m == c.n) {
        for (int b = 0; b < capture_max_blocks; ++b) {
            for (int j = 0; j < capture_block_samples; ++j) {
                for (int q = 0; q < m; ++q) {
                    // Channels are interleaved frame by frame. With channels 0 and 3 (m = 2),
                    // sample 0 of block 1 is at 160 for channel 3 and at 161 for channel 0. A
                    // value names its origin, as a channel's samples span 0 to 639 above ch *
                    // 1000.
                    cap.samples[(80 * b + j) * m + q] = capture_sample(b, j, present[q]);
                }
            }
        }
    }
    std::memcpy(&dsp_space(3)[kFastSlotWords * slot], &cap, sizeof cap);
}

// Starts each test with the time ring full of known consecutive tags, so that a capture can name a
// half cycle that is in the ring or one that is not.
class CaptureTest : public TriggerTest {
 protected:
    void SetUp() override {
        TriggerTest::SetUp();
        count = first_count;
        const float scales[8] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f};
        // A different scale for each channel, so a record that took another channel's scale fails:
        // channel 0 must give 1.5, channel 2 must give 3.5.
        std::memcpy(reinterpret_cast<uint8_t*>(&setup_block) + offsetof(setup_block_type, hf_channel_scale), scales,
                    sizeof scales);
        // These are globals that outlive a test; trigger bits or a scope request left by one would
        // change what the next capture does.
        capture_done = 0;
        or_trig_flags = 0;
        last_capture_cycle = 0;
        scope_capture_request = 0;
        all_channels_request = 0;
        init_event_trig_ctrl();
        warm_up();  // the time ring holds counts 0x11FA .. 0x1239
    }
    static constexpr uint16_t first_count = 0x1172;
    // Slot of the time ring that holds `tag`, or -1 when none does. The same index serves for
    // cycle_ring, so check it before use where the tag may be absent.
    static int slot_of_tag(uint16_t tag) {
        for (int k = 0; k < cycle_ring_slots; ++k) {
            if (cycle_time_ring[k].cycle_time.tag == tag) return k;
        }
        return -1;
    }
};

TEST_F(CaptureTest, LateSampleNumberBelongsToTheNextHalfCycle) {
    // One block at sample 130 of half cycle 0x1234. A half cycle has 128 samples, so the block
    // really begins at sample 2 of 0x1235.
    write_capture(4, {0x01, 1, 80, 3, 0x1234, 130, 0});
    capture_waveform_blocks(4);
    const int k = slot_of_tag(0x1235);
    ASSERT_GE(k, 0);
    EXPECT_EQ(trig_ctrl_state.capture_position, k);
    EXPECT_EQ(trig_ctrl_state.capture_start_position, k);
    EXPECT_EQ(trig_ctrl_state.stamp_countdown, -2);
    EXPECT_EQ(capture_ref_found, 1);
    EXPECT_EQ(capture_done, 1);
    EXPECT_EQ(capture_block_count, 1);
    const std::vector<stored_record> hf = records_of(DB_HF_WAVE);
    ASSERT_EQ(hf.size(), 1u);
    const stored_record& r = hf[0];
    // The wave time of that half cycle: one sample after the one before.
    const timestamp_type prev = stamp_of(first_count, 0x1234, 8333);
    EXPECT_EQ(r.time().seconds, prev.seconds);
    // A sample interval is 8333 / 128, about 65.1 us. The offset of 130 us checked below is two of
    // them, counted from this corrected stamp.
    EXPECT_EQ(r.time().microseconds, prev.microseconds + 65);
    EXPECT_EQ(r.time().tag, 0x1235);
    EXPECT_EQ(r.u16(16), 4);                        // slot
    EXPECT_EQ(r.u16(18), 0);                        // VA
    EXPECT_EQ(r.u16(20), 3);                        // trigger bits
    EXPECT_EQ(r.u32(22), 130u);                     // two sample intervals
    EXPECT_EQ(r.u16(26), 2);                        // corrected sample number
    EXPECT_EQ(r.u16(28), 0);
    EXPECT_FLOAT_EQ(r.f32(30), 1e-6f);
    EXPECT_FLOAT_EQ(r.f32(34), capture_channel_offsets[0]);
    EXPECT_FLOAT_EQ(r.f32(38), 1.5f);
    EXPECT_EQ(r.u16(42), 80);
    for (int j : {0, 1, 79}) EXPECT_EQ(r.i16(44 + 2 * j), capture_sample(0, j, 0)) << j;
    EXPECT_EQ(run_state.event_beep_request, 1);
    EXPECT_EQ(load_field<uint16_t>(cycle_ring[k].bytes, hc_sum_hf_bits_offset), 0x0001);
    // Counter 3 rises with each capture call. Counter 4 rises when a header value had to be
    // corrected, here the sample number and in BadHeadersAreRefused the excessive sample count.
    // Counter 1 stands for a half cycle not found in the ring.
    EXPECT_EQ(error_counters[3], 1);
    EXPECT_EQ(error_counters[4], 1);
    EXPECT_EQ(error_counters[1], 0);

    // The next call stamps the slots after the capture forwards.
    feed();
    EXPECT_EQ(trig_ctrl_state.stamp_countdown, stamp_forward_calls);
}

TEST_F(CaptureTest, SingleChannelCaptureIsRecordedWithItsHalfCycles) {
    struct row {
        uint16_t circuit;
        int parameter;
    };
    // The same channel 2 is stored as input 1 in a wye circuit and as input 9 in a delta one. The
    // circuit type is set before init_event_trig_ctrl() and the ring is filled again after it.
    for (const row& c : {row{circuit_wye, 1}, row{circuit_delta, 9}}) {
        SCOPED_TRACE(c.circuit);
        db_store_reset();
        setup_block.circuit_type = c.circuit;
        init_event_trig_ctrl();
        warm_up();
        feed_n(10);  // the half cycles around the capture are in
        const uint16_t captured = static_cast<uint16_t>(count - 3);
        // 640 samples of one channel make eight blocks of 80.
        write_capture(7, {0x04, 1, 640, 3, captured, 10, 0});
        capture_waveform_blocks(7);

        std::vector<stored_record> hf = records_of(DB_HF_WAVE);
        ASSERT_EQ(hf.size(), 8u);
        for (int b = 0; b < 8; ++b) {
            EXPECT_EQ(hf[b].u16(18), c.parameter) << b;
            EXPECT_EQ(hf[b].u16(20), 3) << b;
            // At 1 us a sample each block starts 80 us after the one before, so block 7 lies 560
            // us after block 0.
            EXPECT_EQ(hf[b].u32(22), hf[0].u32(22) + 80u * b) << b;
            EXPECT_FLOAT_EQ(hf[b].f32(38), 3.5f);
            EXPECT_EQ(hf[b].i16(44 + 2 * 7), capture_sample(b, 7, 2)) << b;
        }
        EXPECT_EQ(load_field<uint16_t>(cycle_ring[slot_of_tag(captured)].bytes, hc_sum_hf_bits_offset),
                  1u << c.parameter);

        // The ring holds 64 half cycles, so 70 more push the captured one and its neighbours out
        // of it; only then are their summaries and waveforms looked for.
        feed_n(70);
        const std::vector<stored_record> sums = records_of(DB_HC_SUM);
        // One half cycle before the capture, the captured one and one after. Only the middle one
        // carries the HF flag and bits; the last closes the event with TRIG_END.
        ASSERT_EQ(sums.size(), 3u);
        const int p = c.parameter;
        const uint16_t b = static_cast<uint16_t>(1u << p);
        EXPECT_EQ(sums[0].time().tag, captured - 1);
        EXPECT_EQ(sums[0].state(p), TRIG_PRETRIG);
        EXPECT_EQ(sums[1].time().tag, captured);
        EXPECT_EQ(sums[1].state(p), TRIG_PRETRIG);
        EXPECT_EQ(sums[1].flags(p) & TRIG_FLAG_HF, TRIG_FLAG_HF);
        EXPECT_EQ(sums[1].hf_bits(), b);
        EXPECT_EQ(sums[2].time().tag, captured + 1);
        EXPECT_EQ(sums[2].state(p), TRIG_END);
        EXPECT_EQ(sums[2].flags(p) & TRIG_FLAG_HF, 0);
        for (const stored_record& s : sums) EXPECT_EQ(s.wave_bits(), b);
        const std::vector<stored_record> waves = records_of(DB_HC_WAVE);
        ASSERT_EQ(waves.size(), 3u);
        for (const stored_record& w : waves) EXPECT_EQ(w.u16(18), p);
    }
}

TEST_F(CaptureTest, TriggerBitsAreConsumedByPresentChannelsOnly) {
    const uint16_t captured = static_cast<uint16_t>(count - 2);
    // Channels 0 and 3: bits 0-1 belong to channel 0, bits 2-3 to channel 3.
    write_capture(0, {0x09, 2, 320, 0x4, captured, 0, 0});
    capture_waveform_blocks(0);
    std::vector<stored_record> hf = records_of(DB_HF_WAVE);
    ASSERT_EQ(hf.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(hf[b].u16(18), 5);  // IB
        EXPECT_EQ(hf[b].u16(20), 1);
        for (int j : {0, 40, 79}) EXPECT_EQ(hf[b].i16(44 + 2 * j), capture_sample(b, j, 3)) << j;
    }
    // A second capture of the same half cycle adds its trigger bits.
    write_capture(1, {0x09, 2, 160, 0x1, captured, 0, 0});
    capture_waveform_blocks(1);
    EXPECT_EQ(or_trig_flags, 0x5);
    hf = records_of(DB_HF_WAVE);
    ASSERT_EQ(hf.size(), 4u);
    EXPECT_EQ(hf[2].u16(18), 0);
    EXPECT_EQ(hf[2].u16(20), 1);
    EXPECT_EQ(hf[3].u16(18), 5);
    // One of another half cycle starts afresh.
    write_capture(2, {0x09, 2, 160, 0x1, static_cast<uint16_t>(captured + 1), 0, 0});
    capture_waveform_blocks(2);
    EXPECT_EQ(or_trig_flags, 0x1);
    hf = records_of(DB_HF_WAVE);
    ASSERT_EQ(hf.size(), 5u);
    EXPECT_EQ(hf[4].u16(18), 0);

    // With every channel requested, untriggered present channels are kept too.
    request_all_channel_capture();
    // No trigger bits, and a half cycle other than the last, so no earlier bits carry over; the
    // request alone makes both channels be stored, with bits 3.
    write_capture(3, {0x09, 2, 160, 0x0, static_cast<uint16_t>(captured - 1), 0, 0});
    capture_waveform_blocks(3);
    hf = records_of(DB_HF_WAVE);
    ASSERT_EQ(hf.size(), 7u);
    EXPECT_EQ(hf[5].u16(20), 3);
    EXPECT_EQ(hf[6].u16(20), 3);
    all_channels_request = 0;
}

TEST_F(CaptureTest, MonitoringOffCountsTheCaptureOnly) {
    setup_block.monitoring_on = 0;
    write_capture(0, {0x01, 1, 640, 3, static_cast<uint16_t>(count - 2), 0, 0});
    capture_waveform_blocks(0);
    EXPECT_EQ(error_counters[3], 1);
    for (int e : {0, 1, 2, 4}) EXPECT_EQ(error_counters[e], 0) << e;
    EXPECT_EQ(capture_done, 0);
    EXPECT_EQ(db_store.next_record_index, 0u);
}

TEST_F(CaptureTest, ScopeCaptureFillsTheBufferInsteadOfRecording) {
    setup_block.monitoring_on = 0;  // the scope works without monitoring
    start_scope_capture();
    // The tag 0x7777 is not in the ring and no trigger bit is set; neither matters to the scope.
    // 640 samples over two channels give 320 each.
    write_capture(2, {0x21, 2, 640, 0, 0x7777, 0, 0});  // channels 0 and 5, four blocks
    capture_waveform_blocks(2);
    EXPECT_EQ(capture_done, 1);
    EXPECT_EQ(capture_block_count, 4);
    EXPECT_EQ(db_store.next_record_index, 0u);
    EXPECT_EQ(error_counters[1], 0);  // no look-up in the time ring
    for (int ch = 0; ch < 8; ++ch) {
        for (int i = 0; i < scope_capture_samples; ++i) {
            const bool filled = (ch == 0 || ch == 5) && i < 320;
            // Absent channels and the part of the buffer beyond the captured blocks must read
            // zero.
            const int16_t want = filled ? capture_sample(i / 80, i % 80, ch) : 0;
            ASSERT_EQ(scope_capture_buffer[ch][i], want) << ch << " " << i;
        }
    }
    // Stays in force: the next capture fills the buffer again.
    setup_block.monitoring_on = 1;
    // This header would give a record if the scope request were not still in force.
    write_capture(3, {0x01, 1, 80, 3, static_cast<uint16_t>(count - 2), 0, 0});
    capture_waveform_blocks(3);
    EXPECT_EQ(db_store.next_record_index, 0u);
    scope_capture_request = 0;
}

TEST_F(CaptureTest, BadHeadersAreRefused) {
    // `done` tells a header refused outright (0) from a capture that was dealt with (1), even if
    // it gave no record. An `error` of 0 is counter 0, which the empty slot raises, and does not
    // mean that nothing is counted.
    struct row {
        const char* name;
        capture_spec spec;
        int error;             // counter counted besides 3
        uint16_t done;
        size_t records;
    };
    const uint16_t c = static_cast<uint16_t>(count - 2);
    const row rows[] = {
        {"no channels", {0x00, 0, 640, 3, c, 0, 0}, 2, 0, 0},
        {"count above bits", {0x01, 2, 640, 3, c, 0, 0}, 2, 0, 0},
        {"nine channels", {0xFF, 9, 640, 0xFFFF, c, 0, 0}, 2, 0, 0},
        {"no whole block", {0x01, 1, 79, 3, c, 0, 0}, 2, 0, 0},
        {"empty slot", {0x01, 1, 640, 3, c, 0, 0xFFFF}, 0, 1, 0},
        {"half cycle not in ring", {0x01, 1, 640, 3, static_cast<uint16_t>(c + 500), 0, 0}, 1, 1, 0},
        {"more blocks than the slot holds", {0x01, 1, 2000, 3, c, 0, 0}, 4, 1, 8},
    };
    // The ring is not filled again between rows. The one row that stores blocks, and so marks a
    // ring slot, comes last; a refused row placed after it could find that mark in the check for
    // clear HF bits.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        db_store_reset();
        clear_error_counters();
        capture_done = 0;
        or_trig_flags = 0;
        init_event_trig_ctrl();
        // Taken after the initialisation, so the comparison below shows that a capture without
        // records moves neither the capture position nor the stamping.
        const trig_ctrl_state_type before = trig_ctrl_state;
        write_capture(5, r.spec);
        capture_waveform_blocks(5);
        EXPECT_EQ(error_counters[3], 1);
        for (int e : {0, 1, 2, 4}) EXPECT_EQ(error_counters[e], e == r.error ? 1 : 0) << e;
        EXPECT_EQ(capture_done, r.done);
        EXPECT_EQ(records_of(DB_HF_WAVE).size(), r.records);
        if (r.records == 0) {
            EXPECT_EQ(trig_ctrl_state.capture_position, before.capture_position);
            EXPECT_EQ(trig_ctrl_state.stamp_countdown, before.stamp_countdown);
            for (int k = 0; k < cycle_ring_slots; ++k) {
                ASSERT_EQ(load_field<uint16_t>(cycle_ring[k].bytes, hc_sum_hf_bits_offset), 0) << k;
            }
        }
    }
    // Left by the last row: 2000 samples would be 25 blocks, cut to the eight a slot holds.
    EXPECT_EQ(capture_block_count, 8);

    clear_error_counters();
    // Slots run from 0 to 11; 12 is the first one refused, and it counts as a bad header.
    capture_waveform_blocks(12);
    EXPECT_EQ(error_counters[3], 1);
    EXPECT_EQ(error_counters[2], 1);
    EXPECT_EQ(read_capture_block(12), 0);
    EXPECT_EQ(read_capture_block(0xFFFF), 0);
    EXPECT_EQ(read_capture_block(11), 1);
}

TEST_F(CaptureTest, SlotsAreReadFromTheirPlaceInSpaceThree) {
    write_capture(11, {0x80, 1, 80, 3, 0x4321, 7, 0});
    ASSERT_EQ(read_capture_block(11), 1);
    EXPECT_EQ(capture_block_copy.ChannelsFlagReg, 0x8000);
    EXPECT_EQ(capture_block_copy.blocks[0].cyc_num, 0x4321);
    EXPECT_EQ(capture_block_copy.samples[79], capture_sample(0, 79, 7));
    // The header announces only 80 samples, yet the last sample of block 7 (7639) is there too:
    // the copy takes in the sample area beyond the announced count.
    EXPECT_EQ(capture_block_copy.samples[639], capture_sample(7, 79, 7));
}

}  // namespace
}  // namespace trigger_test
