/*
 * Drives the processor's frequency tracking and its fast capture link one step at a time. Tracking
 * reads the nominal frequency and mode from the setup copy, settles, and leaves a period and a
 * console trace. For the link, a test chooses a state, places a reply in the header of the pending
 * slot and polls; each poll advances a state machine kept in globals. Those globals outlive a
 * test, so the tests set the ones they depend on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "measure/freq_track.h"
#include "sim/board.h"

#include "base/console.h"

namespace {

std::string captured;
void capture(const char* data, std::size_t n) { captured.append(data, n); }

class FreqTrack : public ::testing::Test {
protected:
    // Clears the processor memory and the trace, but not tracking_state or the fast link
    // variables.
    void SetUp() override {
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        captured.clear();
        set_console_sink(capture);
    }
    void TearDown() override { set_console_sink(nullptr); }
    // The processor's setup copy: nominal frequency and metering mode.
    static void setup(float nominal, uint16_t mode) {
        // The accessor gives a read-only view, so the cast lets the test play the part of the
        // host's setup transfer. The float spans words 204 and 205 and is copied bytewise because
        // the storage is made of 16-bit words. Call this before dsp_start_tracking, which works
        // from these values.
        uint16_t* copy = const_cast<uint16_t*>(dsp_setup_copy());
        std::memcpy(copy + 204, &nominal, sizeof nominal);
        copy[223] = mode;
    }
};

// In modes 0 and 2 the period is 312500 divided by the frequency: 312500 / 60 = 5208.33 and 312500
// / 50 = 6250.
TEST_F(FreqTrack, StartGivesTheSamplePeriodAndSettles) {
    struct Case { float nominal; uint16_t mode; float period; const char* trace; };
    const Case cases[] = {
        {60.0f, 0, 5208.33f, " Trk:2  PrT:200=5208.33 "},
        {50.0f, 0, 6250.0f, " Trk:2  PrT:200=6250 "},
        {50.0f, 2, 6250.0f, " Trk:2  PrT:200=6250 "},
    };
    for (const Case& c : cases) {
        // Without this reset a case would continue from the period of the case before it, and the
        // settling count in the trace would change.
        tracking_state = {};
        captured.clear();
        setup(c.nominal, c.mode);
        dsp_start_tracking(2);
        EXPECT_NEAR(tracking_state.period_estimate, c.period, 0.01f);
        EXPECT_EQ(tracking_state.tracking_on, 1);
        EXPECT_EQ(captured, c.trace);
    }
}

TEST_F(FreqTrack, FourHundredHertzSettlesEarly) {
    tracking_state = {};
    setup(400.0f, 1);
    dsp_start_tracking(2);
    EXPECT_EQ(captured, " Trk:2  PrT:33=6250 ");
    // A later start continues from the state the last one left.
    captured.clear();
    dsp_start_tracking(2);
    EXPECT_EQ(captured, " Trk:2  PrT:1=6250 ");
}

// Writes only the five header words of a slot in space 3. The slot must be the pending one, or the
// poll will not find the reply.
void put_reply(uint16_t slot, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) {
    uint16_t* h = dsp_memory.space3 + slot * kFastSlotWords;
    h[0] = w0; h[1] = w1; h[2] = w2; h[3] = w3; h[4] = w4;
}

// The first poll asks for a header in the slot after the current one, 0 + 1 = 1, and waits in
// state 3. The second finds command 10 and unpacks it: the high byte of word 1 is the letter and
// its low byte the first version number, while word 2 holds the other two, 3 and 4.
TEST_F(FreqTrack, StatusReplyFillsTheFastStatus) {
    fast_link_state = 0;
    fast_slot_book = {};
    dsp_fast_status = {};
    dsp_fast_status_poll();
    EXPECT_EQ(fast_link_state, 3);
    EXPECT_EQ(fast_pending_slot, 1);
    put_reply(1, 10, ('V' << 8) | 2, (3 << 8) | 4, 0, 0x0F);
    dsp_fast_status_poll();
    EXPECT_EQ(dsp_fast_status.version_letter, 'V');
    EXPECT_EQ(dsp_fast_status.version[0], 2);
    EXPECT_EQ(dsp_fast_status.version[1], 3);
    EXPECT_EQ(dsp_fast_status.version[2], 4);
    EXPECT_EQ(dsp_fast_status.ok, 1);
    EXPECT_EQ(dsp_fast_status.channels, 0x0F);
    EXPECT_EQ(dsp_memory.space0[kDspFastStatusWord + 1], 'V');
    EXPECT_NE(captured.find("Fast_Stat: 1, 0 F; V 2 3 4 "), std::string::npos);
    EXPECT_EQ(fast_link_state, 3);  // dispatched again: the next header is asked for
    EXPECT_EQ(dsp_memory.space0[kDspFastStagingWord], 10);
}

// Slots run from 0 to 11, so the successor of 11 is 0. A capture takes three polls: one requests
// the header, one accepts it and enters state 4, and one completes the slot. Only the last makes
// slot 0 current and marks it 1.
TEST_F(FreqTrack, CaptureFillsTheSlotAndSlotElevenIsFollowedByZero) {
    fast_link_state = 1;
    fast_slot_book = {};
    fast_slot_book.current_slot = 11;
    dsp_fast_status_poll();
    EXPECT_EQ(fast_pending_slot, 0);
    put_reply(0, 1, 0x100, 1, 640, 0);
    dsp_fast_status_poll();
    EXPECT_EQ(fast_link_state, 4);
    EXPECT_EQ(harmonic_skip_count, 10);
    dsp_fast_status_poll();
    EXPECT_EQ(fast_slot_book.current_slot, 0);
    EXPECT_EQ(fast_slot_book.slot_state[0], 1);
    EXPECT_EQ(fast_link_state, 1);
}

// A slot_state of -1 marks the next slot as held. One poll must report no_room, release the slot
// and still go on to request a header, instead of looping until the slot is free.
TEST_F(FreqTrack, HeldSlotIsReportedWithoutSpinning) {
    fast_link_state = 0;
    fast_slot_book = {};
    dsp_fast_status = {};
    fast_slot_book.slot_state[1] = -1;
    dsp_fast_status_poll();
    EXPECT_EQ(dsp_fast_status.no_room, 1);
    EXPECT_EQ(fast_slot_book.slot_state[1], 0);
    EXPECT_EQ(fast_link_state, 3);
}

// State 3 is set directly to skip the request. State and pending slot are set again for each
// reply, because the poll before has already moved them on.
TEST_F(FreqTrack, OverflowBadReplyAndPortFault) {
    fast_link_state = 3;
    fast_pending_slot = 2;
    fast_slot_book = {};
    fast_slot_book.current_slot = 2;
    put_reply(2, 11, 0, 0, 0, 0);
    dsp_fast_status_poll();
    EXPECT_EQ(dsp_fast_status.overflow, 1);
    EXPECT_EQ(dsp_fast_status.ok, 0);
    EXPECT_EQ(auto_threshold_countdown, 300);
    EXPECT_NE(captured.find(" f_ovfl "), std::string::npos);

    fast_link_state = 3;
    fast_pending_slot = 2;
    // An unknown command is reported with its first four words in hex, the 0x55 included.
    put_reply(2, 0x55, 1, 2, 3, 0);
    dsp_fast_status_poll();
    EXPECT_NE(captured.find("Bad cmd: 55, 1, 2, 3 (hex)\n"), std::string::npos);

    fast_link_state = 3;
    fast_pending_slot = 2;
    put_reply(2, 1, 0, 0, 640, 0);
    // The header is a valid capture this time, so only the nonzero port status can keep the link
    // from reaching state 4.
    dsp_memory.space0[kDspFastPortStatusWord] = 2;
    dsp_fast_status_poll();
    EXPECT_EQ(fast_link_state, 3);  // back to state 1 and a new header asked for
    dsp_memory.space0[kDspFastPortStatusWord] = 0;
}

}  // namespace
