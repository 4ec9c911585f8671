#pragma once
// The touch mailbox: a small shared-memory record through which the panel
// hands touch words to the link without a socket round trip.
//
// The panel creates it (a sealed memfd, mapped in both processes) and passes
// the descriptor to every link that connects. The panel's thread is the one
// producer; the link's polls are the consumers.
//
//  - Press and release words go into an ordered ring: they come out in the
//    order they went in and a later word never replaces an unread one.
//  - Move words go into one slot that keeps only the latest move. Queuing a
//    press or release empties the slot, so a move never comes out after a
//    press or release that followed it.
//  - A poll takes the oldest ring word, else the latest move, else 0, and
//    clears what it took. Each poll adds one to the poll counter.
//  - A ring word may carry a poll number before which it stays hidden (0 for
//    none): tests use it to place a touch at a chosen poll.
//
// Polls use atomic operations on the mapping only: no system call.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr uint32_t mailbox_magic = 0x584F424Du;  // "MBOX"
inline constexpr uint32_t mailbox_version = 1;
inline constexpr uint32_t mailbox_ring_words = 256;  // a power of two

struct mailbox_slot {
  std::atomic<uint64_t> not_before_poll;
  std::atomic<uint32_t> word;
  uint32_t reserved;
};

struct touch_mailbox {
  uint32_t magic;
  uint32_t version;
  uint32_t ring_words;
  uint32_t reserved;
  alignas(64) std::atomic<uint64_t> head;     // written by the producer
  alignas(64) std::atomic<uint64_t> tail;     // advanced by consumers
  alignas(64) std::atomic<uint32_t> move;     // latest move word, 0 none
  std::atomic<uint64_t> polls;                // polls so far
  std::atomic<uint64_t> dropped;              // ring words refused because the ring was full
  alignas(64) mailbox_slot ring[mailbox_ring_words];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "mailbox atomics must be lock-free");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "mailbox atomics must be lock-free");
static_assert((mailbox_ring_words & (mailbox_ring_words - 1)) == 0, "ring size must be a power of two");

// ---- Panel (producer) side ----

// Creates a sealed memfd holding an empty mailbox, maps it and returns the
// mapping; *fd_out gets the descriptor (close-on-exec) to hand to links.
// nullptr on failure.
touch_mailbox* mailbox_create(int* fd_out);

// Queues a press or release word (ordered, never overwritten). The word
// stays hidden until more than not_before_poll polls have been made.
// False when the ring is full (the word is dropped and counted).
bool mailbox_push(touch_mailbox* mailbox, uint32_t word, uint64_t not_before_poll = 0);

// Replaces the latest move word.
void mailbox_set_move(touch_mailbox* mailbox, uint32_t word);

// Polls counted so far (by every consumer).
uint64_t mailbox_polls(const touch_mailbox* mailbox);

// Words still waiting in the ring (the move slot not counted).
uint64_t mailbox_pending(const touch_mailbox* mailbox);

// ---- Link (consumer) side ----

// Maps a mailbox received from the panel after checking its size, seals
// and header. nullptr when the descriptor is not a good mailbox. The
// descriptor may be closed afterwards.
touch_mailbox* mailbox_map(int fd);

// One poll: the oldest visible ring word, else the latest move, else 0;
// what it returns is cleared. Counts the poll.
uint32_t mailbox_take(touch_mailbox* mailbox);

// ---- Both ----

void mailbox_unmap(touch_mailbox* mailbox);

}  // namespace platform
