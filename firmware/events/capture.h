#pragma once

// Waveform capture: the fast-capture slots of the metering board become
// fast-capture waveform records tied to the half cycle in which each
// capture started, or, on request, fill the scope buffer of the fast-capture
// scope and the fast-channel calibration.
#include <cstddef>
#include <cstdint>

#include "base/stored_records.h"

constexpr int capture_slot_count = 12;
constexpr int capture_max_blocks = 8;
constexpr int capture_block_samples = 80;
constexpr int capture_channels = 8;
constexpr int scope_capture_samples = capture_max_blocks * capture_block_samples;  // 640 a channel

// One block record of a capture slot.
struct hf_capture_block_info {
    uint16_t trig_flags;    // two bits a present channel, lowest channel lowest
    uint16_t index_to_tag;  // 0xFFFF in block 0: the slot is empty
    uint16_t lf_samp_num;   // low 8 bits: half-cycle sample of the start
    uint16_t cyc_num;       // half-cycle count of the start
};

// One capture slot as it lies in processor memory space 3.
struct hf_capture_block_type {
    uint16_t kind;                  // 1 = a capture
    uint16_t ChannelsFlagReg;       // bits 8..15: channels present
    uint16_t EnabledChannelsCount;
    uint16_t num_raw_samples;       // all channels together
    hf_capture_block_info blocks[capture_max_blocks];
    int16_t samples[capture_max_blocks * capture_block_samples * capture_channels];  // frames, highest channel first
};
static_assert(sizeof(hf_capture_block_info) == 8);
static_assert(offsetof(hf_capture_block_type, blocks) == 8);
static_assert(offsetof(hf_capture_block_type, samples) == 72);
static_assert(sizeof(hf_capture_block_type) == 10312);

extern hf_capture_block_type capture_block_copy;
extern uint16_t capture_done;          // a capture was handled since the last hand-out
extern uint16_t capture_ref_found;     // the last capture's half cycle was in the time ring
extern uint16_t capture_block_count;   // blocks in the last capture
extern uint16_t or_trig_flags;         // trigger bits of the captures of one half cycle
extern uint16_t last_capture_cycle;
extern uint16_t scope_capture_request;
extern uint16_t all_channels_request;
extern float capture_channel_offsets[capture_channels];   // fast-channel zero offsets, counts
extern int16_t capture_offset_counts[capture_channels];   // the same rounded
// Channel ch's 640 samples together.
extern int16_t scope_capture_buffer[capture_channels][scope_capture_samples];

// Clears the scope buffer and fetches the fast-channel zero offsets.
void reset_capture_buffers();
// From now on every capture fills the scope buffer instead of recording.
void start_scope_capture();
// From now on every present channel is recorded.
void request_all_channel_capture();
// Copies capture slot 0..11 into capture_block_copy: 1, or 0 for another slot.
uint16_t read_capture_block(uint16_t slot);
// Handles the finished capture in `slot`.
void capture_waveform_blocks(uint16_t slot);

// One key poll: a key is answered at once; otherwise the capture counts as
// finished and the outputs are set (scales and offsets are copied into the
// caller's eight entries), result 0.
uint8_t wait_captured_waveform(const int16_t** samples, float* scales, int16_t* offsets, uint16_t* count,
                               uint16_t* length);
// Polls until key 6 (0) or a handled capture (1, with the buffer and its
// samples per channel).
uint16_t wait_captured_scope(const int16_t** buffer, uint16_t* samples_per_channel);

// The capture-registers screen; returns 6.
uint16_t capture_debug_screen();
