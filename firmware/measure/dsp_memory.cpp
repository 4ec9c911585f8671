/*
 * Holds the metering processor's memory as four word-addressed spaces and moves data between them
 * and the host's buffers. Copies are clipped at the end of a space, so an overlong request is
 * shortened rather than refused. The chunked calls queue a request in a static record and run
 * dsp_transfer_step on it until it is done, all before they return. The half-cycle readers turn a
 * running block count into a ring position, and the fetch and post calls find the space from a
 * pointer.
 */
#include "measure/dsp_memory.h"

#include <cstring>

#include "base/error_counters.h"
#include "base/records.h"

dsp_memory_type dsp_memory;
dsp_status_type host_dsp_status;
dsp_fast_status_type host_fast_status;
uint16_t acquisition_on = 0;


namespace {

// Samples per half cycle of the running configuration (128, or 32 at 400 Hz).
uint32_t samples_per_half() {
    const uint32_t n = run_state.samples_per_half_cycle;
    // Channels lie 128 words apart in a block, so a larger count would read into the next channel.
    return n > 128 ? 128 : n;
}

constexpr uint16_t kErrorReadHost = 7;
constexpr uint16_t kErrorWriteHost = 8;
constexpr uint32_t kReadChunkBytes = 8192;
constexpr uint32_t kReadChunkBytes400 = 4096;

// The buffer is borrowed for the length of the transfer. bytes and done count bytes, while word
// counts 16-bit words.
struct read_request_type {
    uint16_t busy;
    uint8_t* buffer;
    uint32_t word;
    uint16_t space;
    uint32_t bytes;
    uint32_t done;
};

struct write_request_type {
    uint16_t pending;
    const uint8_t* buffer;
    uint32_t word;
    uint16_t space;
    uint32_t bytes;
};

read_request_type read_request;
write_request_type write_request;
uint16_t read_steps = 0;

// Number of whole words of a copy that lie inside the space.
uint32_t clipped_words(uint16_t space, uint32_t start, uint32_t bytes) {
    const uint32_t size = dsp_space_words(space);
    // Tested first because size - start is unsigned and would wrap. An unknown space has size 0
    // and ends here too, before its null base could be used.
    if (start >= size) return 0;
    const uint32_t words = bytes / 2;
    // An odd last byte is dropped. Six bytes from two words before the end ask for 3 words and get
    // 2.
    return words < size - start ? words : size - start;
}

// The space that holds the word at p, or kDspSpaceCount when none does.
uint16_t space_of(const uint16_t* p, uint32_t* index) {
    // The index is written only when a space matches.
    for (uint16_t s = 0; s < kDspSpaceCount; ++s) {
        const uint16_t* base = dsp_space(s);
        if (p >= base && p < base + dsp_space_words(s)) {
            *index = static_cast<uint32_t>(p - base);
            return s;
        }
    }
    return kDspSpaceCount;
}

}  // namespace

uint16_t* dsp_space(uint16_t space) {
    switch (space) {
        case 0: return dsp_memory.space0;
        case 1: return dsp_memory.space1;
        case 2: return dsp_memory.space2;
        case 3: return dsp_memory.space3;
        default: return nullptr;
    }
}

uint32_t dsp_space_words(uint16_t space) {
    switch (space) {
        case 0: return kDspSpace0Words;
        case 1:
        case 2: return kDspBankWords;
        case 3: return kDspSpace3Words;
        default: return 0;
    }
}

// The ring is split across two banks: the first half of the slots lies in space 1, the second half
// in space 2, where the word offset starts again at 0. Slot kHcRingSlots / 2 is thus word 0 of
// space 2.
hc_ring_place_type hc_ring_place(uint16_t count, uint16_t metering_mode) {
    hc_ring_place_type place;
    if (metering_mode == 1) {
        place.slot = static_cast<uint16_t>(count % kHcRingSlots400);
        place.space = place.slot < kHcRingSlots400 / 2 ? 1 : 2;
        place.word = static_cast<uint16_t>((place.slot % (kHcRingSlots400 / 2)) * kHcBlockWords400);
    } else {
        // The mask equals a remainder only while kHcRingSlots is a power of two.
        place.slot = static_cast<uint16_t>(count & (kHcRingSlots - 1));
        place.space = place.slot < kHcRingSlots / 2 ? 1 : 2;
        place.word = static_cast<uint16_t>((place.slot % (kHcRingSlots / 2)) * kHcBlockWords);
    }
    return place;
}

void dsp_read_words(void* buffer, uint32_t word, uint16_t space, uint32_t bytes) {
    // Addresses are 16 bits wide, so 0x10005 means word 5. When the copy is clipped, the rest of
    // the buffer keeps its old contents.
    const uint32_t start = word & 0xFFFF;
    const uint32_t words = clipped_words(space, start, bytes);
    if (words == 0) return;
    std::memcpy(buffer, dsp_space(space) + start, words * 2);
}

void dsp_write_words(const void* buffer, uint32_t word, uint16_t space, uint32_t bytes) {
    const uint32_t start = word & 0xFFFF;
    const uint32_t words = clipped_words(space, start, bytes);
    if (words == 0) return;
    std::memcpy(dsp_space(space) + start, buffer, words * 2);
}

// Moves one chunk of a read in progress, then the whole of a pending write. A read of 20000 bytes
// takes three steps (8192, 8192, 3616), or five in metering mode 1 with its 4096-byte chunks.
void dsp_transfer_step() {
    if (read_request.busy) {
        const uint32_t limit = host_dsp_status.metering_mode == 1 ? kReadChunkBytes400 : kReadChunkBytes;
        const uint32_t left = read_request.bytes - read_request.done;
        const uint32_t chunk = left < limit ? left : limit;
        dsp_read_words(read_request.buffer + read_request.done, read_request.word + read_request.done / 2,
                       read_request.space, chunk);
        // The full chunk counts as done even if clipping copied less; otherwise a read past the
        // end of a space would not finish.
        read_request.done += chunk;
        ++read_steps;
        if (read_request.done >= read_request.bytes) read_request.busy = 0;
    }
    if (write_request.pending) {
        dsp_write_words(write_request.buffer, write_request.word, write_request.space, write_request.bytes);
        write_request.pending = 0;
    }
}

// Runs the read to its end before returning. If another read is still busy, the error is counted
// and the buffer stays untouched.
void dsp_read_chunked(void* buffer, uint32_t word, uint16_t space, uint32_t bytes) {
    if (read_request.busy) {
        count_error(kErrorReadHost);
        return;
    }
    read_request.buffer = static_cast<uint8_t*>(buffer);
    read_request.word = word;
    read_request.space = space;
    read_request.bytes = bytes;
    read_request.done = 0;
    read_request.busy = 1;
    read_steps = 0;
    while (read_request.busy) dsp_transfer_step();
}

void dsp_write_chunked(const void* buffer, uint32_t word, uint16_t space, uint32_t bytes) {
    if (write_request.pending) {
        count_error(kErrorWriteHost);
        return;
    }
    write_request.buffer = static_cast<const uint8_t*>(buffer);
    write_request.word = word;
    write_request.space = space;
    write_request.bytes = bytes;
    write_request.pending = 1;
    // One step is enough, as a write is not split. It also advances a read that happens to be in
    // progress.
    dsp_transfer_step();
}

uint16_t dsp_last_read_steps() { return read_steps; }

void acq_service_off() { acquisition_on = 0; }
void acq_service_on() { acquisition_on = 1; }

// The buffer needs room for one half cycle, up to 128 samples; only the low three bits of the
// channel count.
void read_hc_channel_samples(uint16_t count, uint16_t channel, int16_t* buffer) {
    const hc_ring_place_type place = hc_ring_place(count, 0);
    const uint32_t n = samples_per_half();
    dsp_read_words(buffer, place.word + kHcSamplesWord + 128u * (channel & 7), place.space, n * 2);
}

void read_hc_channel_samples_400(uint16_t count, uint16_t channel, int16_t* buffer) {
    // Clears 128 samples although at most 32 are read, so the buffer must be full size and its
    // tail reads as zero.
    std::memset(buffer, 0, 256);
    const hc_ring_place_type place = hc_ring_place(count, 1);
    const uint32_t n = samples_per_half() > 32 ? 32 : samples_per_half();
    dsp_read_words(buffer, place.word + kHcSamplesWord + 32u * (channel & 7), place.space, n * 2);
}

// Circuit type 2 differs from the others in positions 0, 2 and 4, which give 8, 9 and 10 instead
// of 0, 1 and 2.
uint16_t channel_order(uint16_t circuit_type, uint16_t channel) {
    static const uint16_t kWye[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    static const uint16_t kDelta[8] = {8, 4, 9, 5, 10, 6, 3, 7};
    return circuit_type == 2 ? kDelta[channel & 7] : kWye[channel & 7];
}

uint16_t fast_link_ok() { return host_fast_status.ok == 1 && host_fast_status.overflow == 0 ? 1 : 0; }

// The space comes from the pointer and the unnamed argument is ignored. A source outside all four
// spaces copies nothing and leaves the destination as it was.
void dsp_fetch_words(const uint16_t* source, void* destination, uint16_t, uint32_t bytes) {
    uint32_t index = 0;
    const uint16_t space = space_of(source, &index);
    if (space == kDspSpaceCount) return;
    const uint32_t words = clipped_words(space, index, bytes);
    if (words) std::memcpy(destination, source, words * 2);
}

// The reverse direction, where the destination must point into a space and the copy stops at that
// space's end.
void dsp_post_words(const void* source, uint16_t* destination, uint16_t, uint32_t bytes) {
    uint32_t index = 0;
    const uint16_t space = space_of(destination, &index);
    if (space == kDspSpaceCount) return;
    const uint32_t words = clipped_words(space, index, bytes);
    if (words) std::memcpy(destination, source, words * 2);
}
