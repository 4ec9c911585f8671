#pragma once
// The metering processor's four memory spaces of 16-bit words and the ways
// the two programs reach them. The host side goes only through
// dsp_read_words / dsp_write_words (and the chunked transfers built on them);
// the processor program and the simulated board address the spaces directly.
// Multi-word values are little-endian, low half first.

#include <cstdint>

// Space sizes in 16-bit words.
constexpr uint32_t kDspSpace0Words = 15776;  // mailbox and results
constexpr uint32_t kDspBankWords = 40768;    // each ring bank (spaces 1, 2)
constexpr uint32_t kDspSpace3Words = 61872;  // fast-capture area
constexpr uint16_t kDspSpaceCount = 4;

// Word map of space 0.
constexpr uint16_t kDspStatusWord = 0;          // dsp_status_type, 9 words
constexpr uint16_t kDspFastStatusWord = 9;      // dsp_fast_status_type, 9 words
constexpr uint16_t kDspCommandWord = 18;        // dsp_command
constexpr uint16_t kDspWindowFlagWord = 19;     // 10/12-cycle window flag
constexpr uint16_t kDspSetupWord = 20;          // dsp_setup_type, 258 words
constexpr uint16_t kDspSetupWords = 258;
constexpr uint16_t kDspSetupHandshakeWord = 277;
constexpr uint16_t kDspFlickerWord = 278;       // three blocks of 261 words
constexpr uint16_t kDspFlickerBlockWords = 261;
constexpr uint16_t kDspHarmonicWord = 1061;     // harmonic hand-over
constexpr uint16_t kDspHarmonicWords = 14290;   // 28,580 bytes
constexpr uint16_t kDspHarmonicChannelWords = 1746;
constexpr uint16_t kDspHarmonicSummaryWord = 15029;
constexpr uint16_t kDspHarmonicTrailerWord = 15285;
constexpr uint16_t kDspFastPortStatusWord = 15424;  // bit 1 = port fault
constexpr uint16_t kDspFastPortFaultWord = 15464;
constexpr uint16_t kDspFastStagingWord = 15472;     // 36 header words
constexpr uint16_t kDspDataReadyWord = 15510;

// Fast-capture area (space 3): 12 slots of 5,156 words.
constexpr uint16_t kFastSlotCount = 12;
constexpr uint16_t kFastSlotWords = 5156;
constexpr uint16_t kFastSlotHeaderWords = 36;
constexpr uint16_t kFastSlotSampleWord = 36;

// Half-cycle block ring (spaces 1 and 2).
constexpr uint16_t kHcBlockWords = 1274;      // 2,548 bytes, metering modes 0 and 2
constexpr uint16_t kHcBlockWords400 = 506;    // 1,012 bytes, metering mode 1
constexpr uint16_t kHcRingSlots = 64;
constexpr uint16_t kHcRingSlots400 = 120;
constexpr uint16_t kHcHeaderWords = 24;
constexpr uint16_t kHcResultsWord = 24;
constexpr uint16_t kHcSamplesWord = 250;

struct dsp_memory_type {
    uint16_t space0[kDspSpace0Words];
    uint16_t space1[kDspBankWords];
    uint16_t space2[kDspBankWords];
    uint16_t space3[kDspSpace3Words];
};
extern dsp_memory_type dsp_memory;

// The words of space 0..3 and its size in words; nullptr and 0 for any other.
uint16_t* dsp_space(uint16_t space);
uint32_t dsp_space_words(uint16_t space);

// The processor's 9-word status record.
struct dsp_status_type {
    uint16_t magic;          // 0xBEEF
    uint16_t count;          // half-cycle count of the half cycle just finished
    uint16_t posting;        // 1 in the posted copy
    uint16_t window_bits;    // bit 0 flicker, bit 1 harmonic window computed
    uint16_t metering_mode;
    uint16_t version[4];     // 86, 1, 4, 10
};
static_assert(sizeof(dsp_status_type) == 18);

// The fast transient board link's 9-word status record.
struct dsp_fast_status_type {
    int16_t handover;        // k + 1 offered, -(k + 1) taken by the host, 0
    uint16_t version_letter;
    uint16_t version[3];
    uint16_t ok;
    uint16_t overflow;
    uint16_t no_room;
    uint16_t channels;
};
static_assert(sizeof(dsp_fast_status_type) == 18);

// The host's copies of the last status records read (the half-cycle
// service fills them; the chunked read and fast_link_ok look at them).
extern dsp_status_type host_dsp_status;
extern dsp_fast_status_type host_fast_status;

// 1: the host's tick runs the half-cycle service; 0: it only refreshes the clock.
extern uint16_t acquisition_on;

// Where the half-cycle block of a count goes: ring slot, space (1 or 2) and
// first word of the slot in that bank.
struct hc_ring_place_type {
    uint16_t slot;
    uint16_t space;
    uint16_t word;
};
hc_ring_place_type hc_ring_place(uint16_t count, uint16_t metering_mode);

// Host side. Copy bytes / 2 words from/to space, starting at word (low 16
// bits). The copy is clipped to the space; a space above 3 copies nothing.
void dsp_read_words(void* buffer, uint32_t word, uint16_t space, uint32_t bytes);
void dsp_write_words(const void* buffer, uint32_t word, uint16_t space, uint32_t bytes);

// Background transfers for large blocks.
void dsp_read_chunked(void* buffer, uint32_t word, uint16_t space, uint32_t bytes);
void dsp_write_chunked(const void* buffer, uint32_t word, uint16_t space, uint32_t bytes);
void dsp_transfer_step();
// Read steps the last chunked read took (a test seam).
uint16_t dsp_last_read_steps();

void acq_service_off();
void acq_service_on();

// The samples of one channel of the half-cycle block of a count: from the
// 64-slot ring, and from the 120-slot ring of metering mode 1 (which first
// zero-fills 256 bytes of the buffer).
void read_hc_channel_samples(uint16_t count, uint16_t channel, int16_t* buffer);
void read_hc_channel_samples_400(uint16_t count, uint16_t channel, int16_t* buffer);

// Trigger-parameter index (0 VA .. 10 VCA) of processor channel 0..7.
uint16_t channel_order(uint16_t circuit_type, uint16_t channel);

// 1 when the host's copy of the fast status says the fast link is usable.
uint16_t fast_link_ok();

// Processor side: copy bytes / 2 words between a processor variable and a
// place inside space `space`. The part that lies outside the space is not copied.
void dsp_fetch_words(const uint16_t* source, void* destination, uint16_t space, uint32_t bytes);
void dsp_post_words(const void* source, uint16_t* destination, uint16_t space, uint32_t bytes);
