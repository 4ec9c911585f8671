/*
 * Passes touch words through a shared-memory mailbox that is mapped twice, once for the side that
 * writes and once for the side that reads. mailbox_push queues words in a ring of fixed size,
 * mailbox_set_move keeps just the latest move, and mailbox_take returns the next word or 0 when
 * there is nothing to hand out. The tests check order, the full ring, delayed words, the refusal
 * of descriptors that are no mailbox, and a run with two threads.
 */
#include "platform/mailbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// Owns the descriptor and both mappings. The consumer is mapped only if the producer exists, so a
// test that checks consumer for null has covered both steps.
struct mailbox_pair {
  int fd = -1;
  platform::touch_mailbox* producer = nullptr;
  platform::touch_mailbox* consumer = nullptr;
  mailbox_pair() {
    producer = platform::mailbox_create(&fd);
    if (producer != nullptr) consumer = platform::mailbox_map(fd);
  }
  ~mailbox_pair() {
    platform::mailbox_unmap(consumer);
    platform::mailbox_unmap(producer);
    if (fd >= 0) close(fd);
  }
};

TEST(Mailbox, TwoMappingsShareOneRecord) {
  mailbox_pair mb;
  ASSERT_NE(mb.consumer, nullptr);
  ASSERT_NE(mb.consumer, mb.producer);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);
  platform::mailbox_push(mb.producer, 0x80000001u);
  EXPECT_EQ(platform::mailbox_pending(mb.producer), 1u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x80000001u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);
  // Takes that find nothing count as polls too: one before the push, one that got the word, one
  // after it.
  EXPECT_EQ(platform::mailbox_polls(mb.producer), 3u);
}

TEST(Mailbox, RingKeepsOrderMovesCoalesce) {
  mailbox_pair mb;
  ASSERT_NE(mb.consumer, nullptr);
  platform::mailbox_set_move(mb.producer, 0x00010001u);  // older than the press: dropped by it
  platform::mailbox_push(mb.producer, 0x80000001u);
  platform::mailbox_set_move(mb.producer, 0x00020002u);
  // Overwrites 0x00020002, which nobody has taken yet, so the consumer sees one move after the
  // press.
  platform::mailbox_set_move(mb.producer, 0x00030003u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x80000001u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x00030003u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);
}

TEST(Mailbox, FullRingRefusesNewWordsAndKeepsOldOnes) {
  mailbox_pair mb;
  ASSERT_NE(mb.consumer, nullptr);
  // The top bit keeps the word for i = 0 from being 0, which a take could not tell from an empty
  // mailbox.
  for (uint32_t i = 0; i < platform::mailbox_ring_words; ++i) {
    ASSERT_TRUE(platform::mailbox_push(mb.producer, 0x80000000u | i));
  }
  EXPECT_FALSE(platform::mailbox_push(mb.producer, 0x8000FFFFu));
  EXPECT_EQ(mb.producer->dropped.load(), 1u);
  for (uint32_t i = 0; i < platform::mailbox_ring_words; ++i) {
    ASSERT_EQ(platform::mailbox_take(mb.consumer), 0x80000000u | i);
  }
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);
  EXPECT_TRUE(platform::mailbox_push(mb.producer, 0x80000077u));  // room again after wrapping
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x80000077u);
}

TEST(Mailbox, HiddenWordHoldsBackMovesToo) {
  mailbox_pair mb;
  ASSERT_NE(mb.consumer, nullptr);
  // The last argument hides the word for two polls, so the third take returns it. The move is
  // ready earlier but must not overtake the press.
  platform::mailbox_push(mb.producer, 0x80000001u, 2);
  platform::mailbox_set_move(mb.producer, 0x00000005u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);  // poll 1
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);  // poll 2
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x80000001u);
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0x00000005u);
}

TEST(Mailbox, MapRefusesWhatIsNotAMailbox) {
  // Wrong size.
  int small = memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(small, 0);
  ASSERT_EQ(ftruncate(small, 64), 0);
  fcntl(small, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  EXPECT_EQ(platform::mailbox_map(small), nullptr);
  close(small);

  // Right size, but the size is not sealed: the panel could shrink it under us.
  int unsealed = memfd_create("t", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(ftruncate(unsealed, sizeof(platform::touch_mailbox)), 0);
  EXPECT_EQ(platform::mailbox_map(unsealed), nullptr);
  close(unsealed);

  // Sealed, right size, no header.
  int blank = memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(blank, 0);
  ASSERT_EQ(ftruncate(blank, sizeof(platform::touch_mailbox)), 0);
  fcntl(blank, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  EXPECT_EQ(platform::mailbox_map(blank), nullptr);
  close(blank);

  // Not a file at all.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(platform::mailbox_map(pipe_fds[0]), nullptr);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(Mailbox, ProducerAndConsumerThreadsLoseNothing) {
  mailbox_pair mb;
  ASSERT_NE(mb.consumer, nullptr);
  constexpr uint32_t count = 200000;
  std::thread producer([&] {
    // Counts from 1 and retries a refused push until there is room, so the consumer can demand
    // each number in turn and notice a lost, repeated or swapped word.
    for (uint32_t i = 1; i <= count; ++i) {
      while (!platform::mailbox_push(mb.producer, 0x80000000u | i)) std::this_thread::yield();
    }
  });
  uint32_t expected = 1;
  while (expected <= count) {
    uint32_t w = platform::mailbox_take(mb.consumer);
    if (w == 0) continue;
    ASSERT_EQ(w, 0x80000000u | expected);
    ++expected;
  }
  producer.join();
  EXPECT_EQ(platform::mailbox_take(mb.consumer), 0u);
}

}  // namespace
