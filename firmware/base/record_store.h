// The record store: numbering, zero-run packing into two RAM blocks of
// 200 sectors, the in-memory card, and reading any record back by number
// through a cache of decoded records.
//
// Other modules touch the database only through db_write_record and
// db_read_record; the number of the last record written is
// setup_block.last_record_index.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/stored_records.h"

inline constexpr uint32_t DB_SECTOR_BYTES = 512;
inline constexpr uint32_t DB_BLOCK_SECTORS = 200;
inline constexpr uint32_t DB_BLOCK_WORDS = DB_BLOCK_SECTORS * DB_SECTOR_BYTES / 4;  // 25,600
inline constexpr uint32_t DB_BLOCK_RECORDS = 1700;
// The 32 MiB card the card screens report, in the nearest whole number of
// blocks: 328 blocks of 200 sectors (33,587,200 bytes).
inline constexpr uint32_t DB_CARD_SECTORS = 65600;
inline constexpr uint32_t DB_PACK_WORDS = 384;  // worst case of one packed record
// next_card_sector while a data file is open: nothing may be written.
inline constexpr uint32_t DB_DATA_FILE_SECTOR = 0xFFFF0000u;

// Block layout (RAM, card and data files): word 0 the first record index,
// word 1 the last, then the packed records.
struct db_block_type {
  uint32_t words[DB_BLOCK_WORDS];
};
static_assert(sizeof(db_block_type) == DB_BLOCK_SECTORS * DB_SECTOR_BYTES);

struct db_store_type {
  uint32_t next_card_sector;     // multiple of 200; DB_CARD_SECTORS = full
  uint32_t cached_block_sector;  // card block the cache was decoded from
  uint32_t used_words;           // in the active RAM block, head included
  uint32_t last_index_on_card;   // last record of the last block written
  uint32_t next_record_index;    // the index the next write assigns
  uint32_t block_first_index;    // first record of the active RAM block
  uint16_t active_block;         // RAM block being filled, 0 or 1
  uint16_t block_pending;        // the other RAM block waits for the card
  uint16_t cache_invalid;        // next fetch starts afresh from sector 0
  uint16_t write_retries;        // failed block writes in a row
  db_block_type ram_block[2];
  db_block_type read_block;      // every card or file read lands here
  db_generic_type record_cache[DB_BLOCK_RECORDS];
  uint32_t cache_first_index;    // empty: 0xFFFFFFFF
  uint32_t cache_last_index;     // empty: 0
};

extern db_store_type db_store;

// Data-file mode (set while a recorded data file is read in place of the
// card): the reads come from data_file_handle, after a header of 15,360
// bytes, or 11,776 when old_file_layout is 1.
extern uint16_t reading_data_file;
extern std::FILE* data_file_handle;
extern uint16_t old_file_layout;

// Zero the store; numbering restarts at 0 and the card counts as empty.
void db_store_reset();

// Number the record (its index is written into the caller's record) and
// pack it into the active RAM block. The record is 1,024 bytes with its
// type filled in; only the first words of its type are kept.
void db_write_record(db_generic_type* record);

// Hand the active block over for writing at the end of recording (after a
// last characterisation run over the records not yet on the card); the
// records that follow start a fresh block. Answers 0 when the records are
// closed (handed over, or nothing was left to close), 2 when the card
// cannot take the block already waiting, so both blocks stay in RAM where
// reads still find them.
uint16_t db_close_block();

// Write a pending RAM block to the card: 0 written or nothing pending,
// 2 card full (the block stays pending), 3 write failed or fatal.
uint16_t FakeCardWrite();

// Find record `index`: 0 found (*out points into the cache, valid until
// the next read), 1 beyond setup_block.last_record_index, 3 not found or
// a read failed.
uint16_t db_read_record(uint32_t index, db_generic_type** out);

// Read `count` sectors from `sector` of the card (or the data file) into
// db_store.read_block: 0 done, 2 out of range.
uint16_t ReadFakeCard(uint32_t sector, uint32_t count);

// Decode a block into the cache and set the cache range from its head.
// Answers 0, or 3 when the block is inconsistent (head out of order or
// too long, a zero run past the block's records, words missing); the
// cache is then left empty. Zero-run counts are byte-reversed first when
// file_order is nonzero.
uint16_t unpack_block(const db_block_type* block, uint16_t file_order);

// The card's free space in bytes: (capacity - next_card_sector) x 512, 0
// while a data file is open.
uint32_t db_card_free_bytes();

// The card's size in sectors: DB_CARD_SECTORS, unless a test has made it
// smaller.
uint32_t db_card_capacity();

// Room a monitoring stop needs on the card: the last partial block, and
// one more for the block that the stop's closing records may fill.
inline constexpr uint32_t DB_STOP_RESERVE_SECTORS = 2 * DB_BLOCK_SECTORS;

// 1 when only the stop's reserve is left on the card: monitoring must stop
// now, so that its closing records still reach the card.
uint16_t db_card_reserve_reached();

// Empty the in-memory card and the record store (numbering restarts at
// 0). Refused (answers 0) while monitoring or while a data file is open;
// 1 when done.
uint16_t db_format_card();

// Test seam: a smaller card (whole blocks, at least the stop's reserve and
// one block more, at most DB_CARD_SECTORS), so that a run fills it quickly;
// 0 restores the full card.
void db_set_card_capacity(uint32_t sectors);

// Test seam: make the next card block writes fail (as a card whose write
// reports failure); 0 restores the always-succeeding in-memory card.
void db_set_card_write_failures(uint16_t failures);

uint16_t db_spare_word_get();
void db_spare_word_set(uint16_t value);
