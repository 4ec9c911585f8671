/*
 * Runs the processor's side of two jobs. One starts frequency tracking: the setup copy gives the
 * nominal frequency and metering mode, which select the filter coefficients and the sampling
 * period the filter is run on. The other is a state machine for the fast transient board, moved on
 * by repeated polls: a header is requested into the slot after the current one and decoded from a
 * staging copy, and for a capture the samples are requested before the slot is marked as held. The
 * receive call is an empty hook here, so it puts nothing into a slot.
 */
#include "measure/freq_track.h"

#include <cstring>

#include "base/console.h"
#include "sim/board.h"

tracking_state_type tracking_state;
fast_slot_book_type fast_slot_book;
dsp_fast_status_type dsp_fast_status;
int16_t auto_threshold_countdown = 0;
uint16_t harmonic_skip_count = 0;
uint16_t fast_link_state = 0;
uint16_t fast_pending_slot = 0;

namespace {

constexpr double kTickHz = 80000000.0;
constexpr uint16_t kSettleSteps = 200;
constexpr uint16_t kSetupNominalWord = 204;
constexpr uint16_t kSetupMeteringModeWord = 223;
constexpr uint16_t kSetupFastMaskWord = 224;
constexpr uint16_t kFastThresholdWords = 34;  // words 224..257
constexpr uint16_t kPortFaultBit = 0x0002;

// Each set adds up to 1 within rounding, so a constant period passes through with unit gain. The
// 50/60 Hz set keeps about 0.994 of the last output per step and reacts slowly; the 400 Hz set
// keeps about 0.689.
constexpr float kCoefficients50_60[3] = {0.002991f, 0.002991f, 0.9940179f};
constexpr float kCoefficients400[3] = {0.1552974f, 0.1552974f, 0.6894052f};

// Answers 0 while there is no setup copy, which callers then treat as a metering mode other than
// 1.
uint16_t setup_word(uint16_t w) {
    const uint16_t* copy = dsp_setup_copy();
    return copy ? copy[w] : 0;
}

// The float spans two consecutive 16-bit words, so it is copied bytewise rather than read through
// a cast pointer. Without a setup copy the answer is 0.
float setup_float(uint16_t w) {
    const uint16_t* copy = dsp_setup_copy();
    float f = 0.0f;
    if (copy) std::memcpy(&f, copy + w, sizeof f);
    return f;
}

uint16_t* staging() { return dsp_memory.space0 + kDspFastStagingWord; }
uint16_t* fast_slot(uint16_t k) { return dsp_memory.space3 + static_cast<uint32_t>(k) * kFastSlotWords; }

void post_fast_status() {
    dsp_post_words(&dsp_fast_status, dsp_memory.space0 + kDspFastStatusWord, 0, sizeof dsp_fast_status);
}

// States 0 to 2: ask the board for the next slot's header.
void request_header() {
    const uint16_t state = fast_link_state;
    // The slot after the current one, wrapping from the last to 0. The current slot moves only
    // when a capture completes, so a refused or faulty header is followed by a request into the
    // same slot.
    const uint16_t k = static_cast<uint16_t>(fast_slot_book.current_slot >= kFastSlotCount - 1
                                                 ? 0
                                                 : fast_slot_book.current_slot + 1);
    if (fast_slot_book.slot_state[k] != 0) {
        // On the instrument the host frees the slot from its own processor
        // while this side waits; here nothing else runs meanwhile, so the
        // wait would never end early: report the lack of room and take it.
        dsp_fast_status.no_room = 1;
        fast_slot_book.slot_state[k] = 0;
    }
    fast_pending_slot = k;
    // The receive is set up and the state moved to 3 before a code goes out, so a reply already
    // has its destination. State 0 sends no code at all.
    fast_port_receive(fast_slot(k), 67, 2 * kFastSlotHeaderWords, 480);
    fast_link_state = 3;
    if (state == 1) fast_port_send(3);
    else if (state == 2) fast_port_send(0);
}

}  // namespace

// First-order recursive filter over the present input, the previous input and the previous output.
// With the 400 Hz set and a cleared filter, a constant 6250 gives about 970.6, then 2610.4,
// closing in on 6250.
float tracking_filter_step(float x) {
    tracking_filter_type& f = tracking_state.filter;
    const float* c = tracking_state.coefficients;
    f.input = x;
    const float y = c[0] * f.input + c[1] * f.previous_input + c[2] * f.previous_output;
    f.previous_input = f.input;
    f.previous_output = y;
    return y;
}

// Feeds the same period until the output is within 0.05 ticks of it or 200 steps are used up. It
// continues from the filter's present contents. Cleared, the 400 Hz set needs about 33 steps for
// 6250, while the 50/60 Hz set is still some 30 percent short after 200.
uint16_t settle_tracking_filter(float period) {
    uint16_t steps = 0;
    while (steps < kSettleSteps) {
        const float y = tracking_filter_step(period);
        tracking_state.period_estimate = y;
        ++steps;
        const float d = y - period;
        if (d > -0.05f && d < 0.05f) break;
    }
    return steps;
}

void dsp_start_tracking(uint16_t mode) {
    console_printf(" Trk:%d ", mode);
    const uint16_t metering = setup_word(kSetupMeteringModeWord);
    const uint16_t n = metering == 1 ? 32 : 256;
    std::memcpy(tracking_state.coefficients, metering == 1 ? kCoefficients400 : kCoefficients50_60,
                sizeof tracking_state.coefficients);
    const float nominal = setup_float(kSetupNominalWord);
    // Clock ticks between samples at n samples per cycle: 80 MHz / (256 x 50) = 6250, and 80 MHz /
    // (32 x 400) is also 6250. A nominal of zero or less gives 0 instead of a division by zero.
    const float period = nominal > 0.0f ? static_cast<float>(kTickHz / (n * static_cast<double>(nominal))) : 0.0f;
    const uint16_t steps = settle_tracking_filter(period);
    console_printf(" PrT:%d=%g ", steps, static_cast<double>(period));
    tracking_state.tracking_on = 1;
    // Replaces the filter output left by the settling, which may have stopped at the step limit,
    // with the exact nominal period.
    tracking_state.period_estimate = period;
}

void dsp_tracking_hook(float, float, float) {}

// Each call runs until a state has to wait for the board. A header that brings no capture sets
// state 1 or 2 and loops, so the next request goes out within the same call; a capture returns and
// is completed by the next poll.
void dsp_fast_status_poll() {
    for (;;) {
        switch (fast_link_state) {
            case 0:
            case 1:
            case 2:
                request_header();
                return;
            case 3: {
                const uint16_t k = fast_pending_slot < kFastSlotCount ? fast_pending_slot : 0;
                std::memcpy(staging(), fast_slot(k), kFastSlotHeaderWords * sizeof(uint16_t));
                const uint16_t* st = staging();
                if (dsp_memory.space0[kDspFastPortStatusWord] & kPortFaultBit) {
                    console_printf(" f_port_fault:%0X ", dsp_memory.space0[kDspFastPortFaultWord]);
                    fast_link_state = 1;
                    continue;
                }
                switch (st[0]) {
                    case 1: {
                        uint16_t count = st[3];
                        // The length comes from the header, so it is cut to the words left in the
                        // slot after the sample offset; a longer one would run into the next slot.
                        if (count > kFastSlotWords - kFastSlotSampleWord) count = kFastSlotWords - kFastSlotSampleWord;
                        fast_port_receive(fast_slot(k) + kFastSlotSampleWord, 67, count, 480);
                        fast_link_state = 4;
                        fast_port_send(2);
                        dsp_fast_status.ok = 1;
                        suspend_harmonics();
                        return;
                    }
                    case 10:
                        dsp_fast_status.overflow = st[3];
                        dsp_fast_status.ok = 1;
                        // Version fields are packed two to a word, high byte first: 0x4102 in
                        // st[1] gives the letter 'A' and a first number of 2.
                        dsp_fast_status.version_letter = static_cast<uint16_t>(st[1] >> 8);
                        dsp_fast_status.version[0] = static_cast<uint16_t>(st[1] & 0xFF);
                        dsp_fast_status.version[1] = static_cast<uint16_t>(st[2] >> 8);
                        dsp_fast_status.version[2] = static_cast<uint16_t>(st[2] & 0xFF);
                        dsp_fast_status.channels = st[4];
                        console_printf("Fast_Stat: %d, %d %0X; %c %d %d %d ", dsp_fast_status.ok,
                                       dsp_fast_status.overflow, dsp_fast_status.channels,
                                       dsp_fast_status.version_letter, dsp_fast_status.version[0],
                                       dsp_fast_status.version[1], dsp_fast_status.version[2]);
                        post_fast_status();
                        fast_link_state = 2;
                        continue;
                    case 7: {
                        put_console_text(" f_ack_thr ");
                        dsp_fast_status.ok = 1;
                        const uint16_t* copy = dsp_setup_copy();
                        // Sends the 34 setup words starting with the mask word, polling the port
                        // after each one. Zeros go out when there is no setup copy, so the number
                        // of words stays the same.
                        for (uint16_t w = 0; w < kFastThresholdWords; ++w) {
                            fast_port_send(copy ? copy[kSetupFastMaskWord + w] : 0);
                            fast_port_poll();
                        }
                        fast_link_state = 1;
                        continue;
                    }
                    case 11:
                        dsp_fast_status.overflow = 1;
                        dsp_fast_status.ok = 0;
                        put_console_text(" f_ovfl ");
                        start_auto_threshold_countdown();
                        fast_link_state = 1;
                        continue;
                    default:
                        console_printf("Bad cmd: %0x, %0x, %0x, %0x (hex)\n", st[0], st[1], st[2], st[3]);
                        fast_link_state = 1;
                        continue;
                }
            }
            case 4:
                // Only here does the slot become current and count as holding a capture, one poll
                // after its samples were requested.
                fast_slot_book.current_slot = fast_pending_slot < kFastSlotCount ? fast_pending_slot : 0;
                fast_slot_book.slot_state[fast_slot_book.current_slot] = 1;
                fast_link_state = 1;
                return;
            default:
                // An unknown state falls back to 0, and the next poll starts over with a fresh
                // request.
                fast_link_state = 0;
                return;
        }
    }
}

void fast_port_poll() {}
void fast_port_receive(void*, uint16_t, uint16_t, uint16_t) {}
// The fast board is the simulated one: of the codes sent to it, only a
// request for a fast scope is answered (the others need no answer here).
void fast_port_send(uint16_t code) {
    if (code == 5) answer_fast_scope_request();
}
void start_auto_threshold_countdown() { auto_threshold_countdown = 300; }
void suspend_harmonics() { harmonic_skip_count = 10; }
void interrupts_off() {}
void interrupts_on() {}
void debug_hook(const char*) {}

// Every 16-bit value fits a float exactly, so nothing is lost; no gain is applied.
void samples_to_float(uint16_t n, const int16_t* samples, float* out) {
    for (uint16_t i = 0; i < n; ++i) out[i] = samples[i];
}
void square_in_place(uint16_t n, float* values) {
    for (uint16_t i = 0; i < n; ++i) values[i] *= values[i];
}
void subtract_constant(uint16_t n, float value, float* values) {
    for (uint16_t i = 0; i < n; ++i) values[i] -= value;
}
void scale_in_place(uint16_t n, float value, float* values) {
    for (uint16_t i = 0; i < n; ++i) values[i] *= value;
}
