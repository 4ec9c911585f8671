/*
 * Creates, maps and works a shared-memory record that carries touch words from one producer to the
 * consumers that poll it. Ring words are ordered by two running counters: the producer fills a
 * slot and then raises head, and a consumer claims a slot by raising tail. A separate slot holds
 * the latest move, handed out only when the ring is empty. The memory orders on head and tail are
 * what make the slot contents visible to the other side.
 */
#include "platform/mailbox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace platform {

namespace {

constexpr size_t mailbox_bytes = sizeof(touch_mailbox);
constexpr int required_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

}  // namespace

touch_mailbox* mailbox_create(int* fd_out) {
  int fd = memfd_create("vantor-touch", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // The size must be set before sealing, since the grow seal would refuse it afterwards. The seals
  // fix the size but leave the contents writable.
  if (ftruncate(fd, static_cast<off_t>(mailbox_bytes)) != 0 ||
      fcntl(fd, F_ADD_SEALS, required_seals) != 0) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, mailbox_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The fresh pages are zero; build the record in place over them.
  touch_mailbox* mb = new (p) touch_mailbox;
  mb->magic = mailbox_magic;
  mb->version = mailbox_version;
  mb->ring_words = mailbox_ring_words;
  mb->reserved = 0;
  mb->head.store(0, std::memory_order_relaxed);
  mb->tail.store(0, std::memory_order_relaxed);
  mb->move.store(0, std::memory_order_relaxed);
  mb->polls.store(0, std::memory_order_relaxed);
  mb->dropped.store(0, std::memory_order_relaxed);
  for (mailbox_slot& s : mb->ring) {
    s.not_before_poll.store(0, std::memory_order_relaxed);
    s.word.store(0, std::memory_order_relaxed);
    s.reserved = 0;
  }
  // The record is finished before the descriptor is given out; on the failure paths above *fd_out
  // is left untouched.
  std::atomic_thread_fence(std::memory_order_release);
  *fd_out = fd;
  return mb;
}

bool mailbox_push(touch_mailbox* mb, uint32_t word, uint64_t not_before_poll) {
  // Relaxed is enough for head, which only the producer changes. The acquire on tail makes sure a
  // consumer has finished reading a slot before it is filled again.
  uint64_t head = mb->head.load(std::memory_order_relaxed);
  uint64_t tail = mb->tail.load(std::memory_order_acquire);
  // Both counters keep rising and are masked only for indexing: head 300 and tail 44 differ by
  // 256, so the ring is full. A refused word leaves the waiting move in place.
  if (head - tail >= mailbox_ring_words) {
    mb->dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // A move made before this word is older than it: drop it.
  mb->move.store(0, std::memory_order_relaxed);
  mailbox_slot& s = mb->ring[head & (mailbox_ring_words - 1)];
  s.not_before_poll.store(not_before_poll, std::memory_order_relaxed);
  s.word.store(word, std::memory_order_relaxed);
  // Raising head publishes the slot, so it must come after both stores into it; the slot used for
  // head 300 is 300 & 255 = 44.
  mb->head.store(head + 1, std::memory_order_release);
  return true;
}

void mailbox_set_move(touch_mailbox* mb, uint32_t word) {
  mb->move.store(word, std::memory_order_release);
}

uint64_t mailbox_polls(const touch_mailbox* mb) {
  return mb->polls.load(std::memory_order_acquire);
}

// Words still hidden by their poll number are counted as well.
uint64_t mailbox_pending(const touch_mailbox* mb) {
  uint64_t head = mb->head.load(std::memory_order_acquire);
  uint64_t tail = mb->tail.load(std::memory_order_acquire);
  return head - tail;
}

touch_mailbox* mailbox_map(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (static_cast<uint64_t>(st.st_size) != mailbox_bytes) return nullptr;
  // The size must be sealed, or the panel could shrink the file under us.
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) return nullptr;
  void* p = mmap(nullptr, mailbox_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* mb = static_cast<touch_mailbox*>(p);
  std::atomic_thread_fence(std::memory_order_acquire);
  // Magic, version and ring size must match before the record is used; a mismatch undoes the
  // mapping. The descriptor stays open on all paths and remains the caller's.
  if (mb->magic != mailbox_magic || mb->version != mailbox_version || mb->ring_words != mailbox_ring_words) {
    munmap(p, mailbox_bytes);
    return nullptr;
  }
  return mb;
}

uint32_t mailbox_take(touch_mailbox* mb) {
  // Polls are numbered from 1, and one that returns 0 counts too.
  uint64_t poll = mb->polls.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t tail = mb->tail.load(std::memory_order_acquire);
  for (;;) {
    uint64_t head = mb->head.load(std::memory_order_acquire);
    if (tail == head) break;
    // A corrupt head (more than a ring ahead) is read as empty.
    if (head - tail > mailbox_ring_words) return 0;
    const mailbox_slot& s = mb->ring[tail & (mailbox_ring_words - 1)];
    uint64_t gate = s.not_before_poll.load(std::memory_order_relaxed);
    uint32_t word = s.word.load(std::memory_order_relaxed);
    // With a gate of 3, polls 1 to 3 get 0 and poll 4 gets the word. Returning here, not going on
    // to the move, keeps later words and moves from overtaking a hidden one.
    if (poll <= gate) return 0;
    // The word is read before tail moves, because the producer may reuse the slot right after. A
    // failed exchange discards that reading and starts again.
    if (mb->tail.compare_exchange_weak(tail, tail + 1, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return word;
    }
    // Another consumer took it; tail now holds the fresh value.
  }
  // Reading and clearing in one step gives a move to one consumer at most and cannot wipe out a
  // newer one unread.
  return mb->move.exchange(0, std::memory_order_acq_rel);
}

void mailbox_unmap(touch_mailbox* mb) {
  if (mb != nullptr) munmap(mb, mailbox_bytes);
}

}  // namespace platform
