// The LF and HF passes over records in the store: runs of half cycles,
// bursts of fast-capture blocks, and the re-analysis that shows instead of
// storing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "events/event_analysis.h"
#include "events/event_index.h"
#include "events/transients.h"
#include "events/trigger_control.h"

namespace {

// Packed record fields are read by value: the test macros bind references.
template <class T>
T val(T v) {
    return v;
}

std::string trace;
void sink(const char* d, size_t n) { trace.append(d, n); }

class Passes : public ::testing::Test {
 protected:
    void SetUp() override {
        std::memset(&setup_block, 0, sizeof setup_block);
        setup_block.nominal_volts = 120.0f;
        setup_block.nominal_frequency = 60.0f;
        setup_block.circuit_type = circuit_wye;
        run_state.samples_per_cycle = 256;
        db_store_reset();
        trace.clear();
        set_console_sink(sink);
        write_filler();  // record 0
    }
    void TearDown() override {
        set_console_sink(nullptr);
        db_store_reset();
    }
    static void write_filler() {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_JOURNAL);
        db_write_record(&r);
    }
    static void put_stamp(db_generic_type& r, uint32_t s, uint32_t us, uint16_t tag) {
        store_field<uint32_t>(r.bytes, 6, s);
        store_field<uint32_t>(r.bytes, 10, us);
        store_field<uint16_t>(r.bytes, 14, tag);
    }
    // A summary of half cycle `tag` with input 0's waveform and fast-capture bits.
    static void write_summary(uint16_t tag, uint16_t hf_bits = 0, uint16_t flags = 0) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_SUM);
        put_stamp(r, 1000, tag * 8333u % 1000000u, tag);
        store_field<float>(r.bytes, 18, 1.0f / 120.0f);
        store_field<uint16_t>(r.bytes, hc_sum_wave_bits_offset, 1);
        store_field<uint16_t>(r.bytes, hc_sum_hf_bits_offset, hf_bits);
        store_field<uint16_t>(r.bytes, hc_sum_flags_offset(0), flags);
        db_write_record(&r);
    }
    // Half cycle `tag` of input 0: a 120 V sine (1,000 counts RMS at 0.12 V
    // a count), its second half when the tag is odd, with `extra` added.
    static void write_wave(uint16_t tag, int extra_at = -1, int16_t extra = 0, double phase_degrees = 0.0) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_WAVE);
        put_stamp(r, 1000, tag * 8333u % 1000000u, tag);
        store_field<uint16_t>(r.bytes, 18, 0);
        store_field<float>(r.bytes, 20, 1.0f / 120.0f / 128.0f);
        store_field<float>(r.bytes, 24, 0.12f);
        for (int k = 0; k < 128; ++k) {
            double v = 1414.0 * std::sin(2 * M_PI * ((tag & 1) * 128 + k) / 256.0 + phase_degrees * M_PI / 180.0);
            if (k >= extra_at && extra_at >= 0 && k < extra_at + 6) v += extra;
            store_field<int16_t>(r.bytes, 28 + 2 * k, static_cast<int16_t>(std::lround(v)));
        }
        db_write_record(&r);
    }
    // One fast-capture block of an input, 0 unless told.
    static void write_block(uint32_t s, uint32_t us, uint16_t tag, uint32_t offset, uint16_t input = 0) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HF_WAVE);
        put_stamp(r, s, us, tag);
        store_field<uint16_t>(r.bytes, 18, input);
        store_field<uint32_t>(r.bytes, 22, offset);
        store_field<float>(r.bytes, 30, 1e-6f);
        store_field<float>(r.bytes, 34, 5.0f);
        store_field<float>(r.bytes, 38, 0.12f);
        store_field<uint16_t>(r.bytes, 42, 80);
        // Rings through +-10 counts several times.
        for (int k = 0; k < 80; ++k) store_field<int16_t>(r.bytes, 44 + 2 * k, static_cast<int16_t>(k % 20 < 10 ? 305 : -295));
        db_write_record(&r);
    }
    static uint32_t count_of(uint16_t type) {
        uint32_t n = 0;
        for (uint32_t i = 0; i <= setup_block.last_record_index; ++i) {
            db_generic_type* r = nullptr;
            if (db_read_record(i, &r) == 0 && load_field<uint16_t>(r->bytes, 4) == type) ++n;
        }
        return n;
    }
};

TEST_F(Passes, HfBlocksMoreThan90UsApartAreTwoBursts) {
    struct row {
        const char* name;
        uint32_t s2, us2, offset2;
        uint32_t bursts;
    };
    const row rows[] = {
        {"contiguous", 1000, 500000, 80, 1},
        {"90 us", 1000, 500000, 90, 1},
        {"91 us", 1000, 500000, 91, 2},
        {"across a second", 1001, 0, 30, 1},  // the first block at 999,950 us
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        db_store_reset();
        write_filler();
        const uint32_t us1 = w.s2 == 1000 ? 500000 : 999950;
        write_summary(7, 1);
        write_block(1000, us1, 7, 0);
        write_block(w.s2, w.us2, 7, w.offset2);
        const uint32_t before = count_of(DB_TR_CHAR);
        EXPECT_EQ(characterise_hf_transients(1, setup_block.last_record_index), w.bursts);
        EXPECT_EQ(count_of(DB_TR_CHAR) - before, w.bursts);
    }
    EXPECT_NE(trace.find("SrtChTrHF_all range 1-"), std::string::npos);
    EXPECT_NE(trace.find("logged:"), std::string::npos);
}

TEST_F(Passes, HfBurstTakesItsRelatedSummaryAndItsOffsetIntoTheStart) {
    write_block(1000, 500000, 9, 40);
    write_summary(9, 1);  // found by looking ahead
    ASSERT_EQ(characterise_hf_transients(1, setup_block.last_record_index), 1u);
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(setup_block.last_record_index, &r), 0);
    trans_char_type t;
    std::memcpy(&t, r->bytes, sizeof t);
    EXPECT_EQ(val(t.header.record_type), DB_TR_CHAR);
    EXPECT_EQ(val(t.related_record), 2u);
    EXPECT_EQ(val(t.trans_input), 0);
    EXPECT_EQ(val(t.trans_kind), TRANS_MULT_ZERO_CROSS);
    EXPECT_GE(val(t.time_offset_us), 40.0f);  // the block's offset is added
    EXPECT_EQ(val(t.header.time.tag), 9);
}

TEST_F(Passes, HfBurstAngleIsThePointOnTheInputsOwnWaveWithItsSamplePeriod) {
    // The capture's blocks are the first records of the store; its summary
    // and the input's waveform of that half cycle come when the half cycle
    // leaves the cycle ring, after them. 2,083 us is 32 samples of 65.1 us.
    // The summary's phase is the input's at the start of the cycle; an odd
    // count is the cycle's second half cycle, half a turn on, except in the
    // 400 Hz mode, where every block is a whole cycle.
    const struct {
        uint16_t tag;
        float phase;
        uint16_t metering_mode;
        float angle;
    } rows[] = {{8, 0.0f, 0, 45.0f},    {9, 0.0f, 0, 225.0f}, {8, -120.0f, 0, 285.0f},
                {9, 120.0f, 0, 345.0f}, {9, 0.0f, 1, 45.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "tag " << row.tag << " phase " << row.phase << " mode " << row.metering_mode);
        setup_block.metering_mode = row.metering_mode;
        db_store_reset();
        write_block(1000, 500000, row.tag, 2083);  // record 0
        write_block(1000, 500000, row.tag, 2163);
        db_generic_type sum{};
        store_field<uint16_t>(sum.bytes, 4, DB_HC_SUM);
        put_stamp(sum, 1000, 500000, row.tag);
        store_field<float>(sum.bytes, 18, 1.0f / 120.0f);
        store_field<uint16_t>(sum.bytes, hc_sum_wave_bits_offset, 1);
        store_field<uint16_t>(sum.bytes, hc_sum_hf_bits_offset, 1);
        store_field<float>(sum.bytes, hc_sum_entry_offset(0) + 16, row.phase);
        db_write_record(&sum);
        db_generic_type w{};
        store_field<uint16_t>(w.bytes, 4, DB_HC_WAVE);
        put_stamp(w, 1000, 500000, row.tag);
        store_field<uint16_t>(w.bytes, 18, 0);
        store_field<float>(w.bytes, 20, 65.1e-6f);
        db_write_record(&w);
        ASSERT_EQ(characterise_hf_transients(0, setup_block.last_record_index), 1u);
        db_generic_type* r = nullptr;
        ASSERT_EQ(db_read_record(setup_block.last_record_index, &r), 0);
        trans_char_type t;
        std::memcpy(&t, r->bytes, sizeof t);
        EXPECT_EQ(val(t.trans_kind), TRANS_MULT_ZERO_CROSS);
        EXPECT_EQ(val(t.related_record), 2u);
        // The burst begins with its first block, record 0.
        EXPECT_GE(val(t.time_offset_us), 2083.0f);
        EXPECT_LT(val(t.time_offset_us), 2100.0f);
        const float per_degree = 65.1f * 256.0f / 360.0f;
        EXPECT_NEAR(val(t.us_per_degree), per_degree, 1e-3f);
        EXPECT_NEAR(val(t.phase_angle), row.angle + (val(t.time_offset_us) - 2083.0f) / per_degree, 0.05f);
    }
}

// The size of a burst is its largest departure from the wave under it, the
// burst's mean, whichever way it swings.
TEST_F(Passes, HfBurstPeakIsItsExcursionFromTheWaveItRidesOn) {
    db_store_reset();
    write_block(1000, 500000, 8, 0);  // +305 / -295 counts around 5 + the zero offset 5
    write_block(1000, 500000, 8, 80);
    write_summary(8, 1);
    ASSERT_EQ(characterise_hf_transients(0, setup_block.last_record_index), 1u);
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(setup_block.last_record_index, &r), 0);
    trans_char_type t;
    std::memcpy(&t, r->bytes, sizeof t);
    EXPECT_NEAR(val(t.peak), 300.0f * 0.12f, 0.01f);
}

// The pass looks at an input other than the first only between its first
// and last blocks; the summary of its newest burst comes after them.
TEST_F(Passes, HfBurstOfALaterInputTakesTheSummaryAfterItsLastBlock) {
    write_block(1000, 500000, 9, 0);       // 1: input 0
    write_summary(9, 1);                   // 2
    write_block(1001, 500000, 129, 0, 2);  // 3: input 2, its only burst
    write_summary(129, 4);                 // 4
    write_summary(131, 4);                 // 5: a later half cycle
    ASSERT_EQ(characterise_hf_transients(1, setup_block.last_record_index), 2u);
    std::vector<uint32_t> related(3, 99);
    for (uint32_t i = 6; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        ASSERT_EQ(db_read_record(i, &r), 0);
        trans_char_type t;
        std::memcpy(&t, r->bytes, sizeof t);
        ASSERT_EQ(val(t.header.record_type), DB_TR_CHAR);
        ASSERT_LT(val(t.trans_input), 3);
        related[t.trans_input] = t.related_record;
    }
    EXPECT_EQ(related[0], 2u);
    EXPECT_EQ(related[2], 4u);
}

TEST_F(Passes, CharacterisationRecordReadsBackThroughTheEventIndex) {
    write_summary(9, 1);
    write_block(1000, 500000, 9, 0);
    ASSERT_EQ(characterise_hf_transients(1, setup_block.last_record_index), 1u);
    setup_block.events_saved = 1;
    reset_event_index();
    trans_char_type t{};
    ASSERT_EQ(characterised_event(0, &t), 1);
    EXPECT_EQ(val(t.header.record_type), DB_TR_CHAR);
    EXPECT_EQ(val(t.trans_kind), TRANS_MULT_ZERO_CROSS);
    EXPECT_STREQ(transient_class_text(val(t.trans_duration_class)), "imp");
    EXPECT_EQ(characterised_event(1, &t), 0);  // no such entry
}

TEST_F(Passes, LfWindowsNeedSixHalfCycles) {
    struct row {
        int halves;
        bool analysed;
    };
    for (const row& w : {row{5, false}, row{7, true}}) {
        SCOPED_TRACE(w.halves);
        db_store_reset();
        write_filler();
        trace.clear();
        for (int h = 0; h < w.halves; ++h) {
            write_summary(static_cast<uint16_t>(100 + h));
            // A step of 600 counts in the fifth half cycle.
            write_wave(static_cast<uint16_t>(100 + h), h == 4 ? 40 : -1, 600);
        }
        characterise_lf_transients(1, setup_block.last_record_index);
        EXPECT_EQ(trace.find("Cyc: ") != std::string::npos, w.analysed) << trace;
        EXPECT_NE(trace.find("SrtTranLF inp:0 range 1-"), std::string::npos);
    }
}

// The characterisation records of an LF run of input 0 over tags 100 on:
// `halves` clean half cycles of the given phase, a step of 600 counts at
// sample `step_at` of half cycle `step_half`; tag and kind of each record.
std::vector<std::pair<uint16_t, uint16_t>> lf_records(int halves, int step_half, int step_at, double phase) {
    db_store_reset();
    db_generic_type filler{};
    store_field<uint16_t>(filler.bytes, 4, DB_JOURNAL);
    db_write_record(&filler);
    for (int h = 0; h < halves; ++h) {
        db_generic_type r{};
        store_field<uint16_t>(r.bytes, 4, DB_HC_SUM);
        const uint16_t tag = static_cast<uint16_t>(100 + h);
        store_field<uint32_t>(r.bytes, 6, 1000);
        store_field<uint32_t>(r.bytes, 10, tag * 8333u % 1000000u);
        store_field<uint16_t>(r.bytes, 14, tag);
        store_field<float>(r.bytes, 18, 1.0f / 120.0f);
        store_field<uint16_t>(r.bytes, hc_sum_wave_bits_offset, 1);
        db_write_record(&r);
        db_generic_type w{};
        store_field<uint16_t>(w.bytes, 4, DB_HC_WAVE);
        store_field<uint32_t>(w.bytes, 6, 1000);
        store_field<uint32_t>(w.bytes, 10, tag * 8333u % 1000000u);
        store_field<uint16_t>(w.bytes, 14, tag);
        store_field<float>(w.bytes, 20, 1.0f / 120.0f / 128.0f);
        store_field<float>(w.bytes, 24, 0.12f);
        for (int k = 0; k < 128; ++k) {
            double v = 1414.0 * std::sin(2 * M_PI * ((h & 1) * 128 + k) / 256.0 + phase * M_PI / 180.0);
            if (h == step_half && k >= step_at) v += 600.0;
            store_field<int16_t>(w.bytes, 28 + 2 * k, static_cast<int16_t>(std::lround(v)));
        }
        db_write_record(&w);
    }
    const uint32_t last = setup_block.last_record_index;
    characterise_lf_transients(1, last);
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (uint32_t i = last + 1; i <= setup_block.last_record_index; ++i) {
        db_generic_type* r = nullptr;
        if (db_read_record(i, &r) != 0) continue;
        trans_char_type t;
        std::memcpy(&t, r->bytes, sizeof t);
        out.push_back({t.header.time.tag, t.trans_kind});
    }
    return out;
}

TEST_F(Passes, TheLastWindowOfARunHoldsNoRepeatedHalfCycle) {
    // A step in the run's last half cycle. The run that goes on for six
    // more clean half cycles shows what the windows over the step hold;
    // the run that ends there may leave windows out, never add one that
    // compares a half cycle repeated with itself.
    for (double phase : {0.0, 45.0, 90.0, 135.0, 225.0, 315.0}) {
        SCOPED_TRACE(phase);
        const auto longer = lf_records(16, 9, 60, phase);
        const auto ended = lf_records(10, 9, 60, phase);
        for (const auto& rec : ended) {
            bool also = false;
            for (const auto& other : longer) also = also || other == rec;
            EXPECT_TRUE(also) << "tag " << rec.first << " kind " << transient_kind_text(rec.second);
        }
    }
}

TEST_F(Passes, AWindowIsAnalysedWhenItsFirstHalfCycleChanged) {
    // A step in half cycle 8 of a clean run: a window is analysed only when
    // its first 128 samples differ from the cycle before, so each window
    // takes the step once as its own first half or its previous cycle's.
    trace.clear();
    lf_records(16, 8, 0, 0.0);
    size_t windows = 0;
    for (size_t at = trace.find("\nCyc: "); at != std::string::npos; at = trace.find("\nCyc: ", at + 1)) ++windows;
    EXPECT_EQ(windows, 2u) << trace;
}

TEST_F(Passes, CrestOnlySummariesGiveOneMiscWaveRecordPerRun) {
    // A current input is never analysed: its crest flags alone make the record.
    for (uint16_t h = 0; h < 4; ++h) {
        write_summary(static_cast<uint16_t>(200 + h), 0, TRIG_FLAG_CR);
        write_wave(static_cast<uint16_t>(200 + h));
    }
    setup_block.metering_mode = 1;  // 400 Hz: no window analysis either
    EXPECT_EQ(characterise_lf_transients(1, setup_block.last_record_index), 1u);
    db_generic_type* r = nullptr;
    ASSERT_EQ(db_read_record(setup_block.last_record_index, &r), 0);
    trans_char_type t;
    std::memcpy(&t, r->bytes, sizeof t);
    EXPECT_EQ(val(t.trans_kind), TRANS_MISC_WAVE);
    // The reference cycle takes the first two half cycles; the record runs
    // from the first summary after it to the last one's stamp.
    EXPECT_NEAR(val(t.duration_us), 8333.0f, 1.0f);
    EXPECT_EQ(val(t.related_record), 5u);
    EXPECT_STREQ(transient_kind_text(val(t.trans_kind)), "Misc-Wave");
    EXPECT_STREQ(transient_kind_text(99), "BAD");
}

TEST_F(Passes, ReanalysisShowsInsteadOfStoringAndRestoresTheMode) {
    write_summary(7, 1);
    write_block(1000, 500000, 7, 0);
    write_block(1000, 500000, 7, 200);
    setup_block.characterizer_mode = 0;
    const uint32_t last = setup_block.last_record_index;
    const uint32_t before = count_of(DB_TR_CHAR);
    trace.clear();
    EXPECT_EQ(reanalyze_transients(1, last), 0);
    EXPECT_EQ(count_of(DB_TR_CHAR), before);
    EXPECT_EQ(reanalysing, 0);
    EXPECT_EQ(setup_block.characterizer_mode, 0);
    // The trace numbers both records as the next to be written.
    const std::string mark = " chr_rec:" + std::to_string(last + 1) + " ";
    const size_t first = trace.find(mark);
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_NE(trace.find(mark, first + 1), std::string::npos);
}

}  // namespace
