#include "base/record_store.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/date_time.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "base/upcalls.h"

db_store_type db_store;
uint16_t reading_data_file;
std::FILE* data_file_handle;
uint16_t old_file_layout;

namespace {

constexpr uint32_t CARD_BYTES = DB_CARD_SECTORS * DB_SECTOR_BYTES;
constexpr uint32_t CACHE_WORDS = DB_BLOCK_RECORDS * DB_RECORD_WORDS;  // 435,200
constexpr uint32_t FILE_HEADER_BYTES = 15360;
constexpr uint32_t OLD_FILE_HEADER_BYTES = 11776;
constexpr uint32_t CACHE_EMPTY_FIRST = 0xFFFFFFFFu;
// Backstop of the block search; the walk itself ends at the first block,
// at the end of the card or file, or when it turns round too often.
constexpr uint32_t SEARCH_PASS_LIMIT = 1u << 20;

uint8_t fake_card[CARD_BYTES];
uint32_t pack_buffer[DB_PACK_WORDS];
db_block_type ram_snapshot;
uint16_t spare_word;
uint16_t card_write_failures;  // test seam: writes still to fail
uint32_t card_capacity = DB_CARD_SECTORS;
// A block stuck because the card is full is announced once, not at every
// key wait that finds it still stuck.
bool full_reported;
// The cache holds the card block at cached_block_sector; otherwise it holds
// a RAM block (or nothing), whose range says nothing about that sector.
bool cache_from_card;

void cache_set_empty() {
  db_store.cache_first_index = CACHE_EMPTY_FIRST;
  db_store.cache_last_index = 0;
  cache_from_card = false;
}

// A failed fetch leaves nothing behind that a later look-up could trust.
uint16_t fail_fetch() {
  cache_set_empty();
  db_store.cache_invalid = 1;
  return 3;
}

uint32_t packed_words_of_type(uint16_t type) {
  switch (type) {
    case DB_HC_WAVE: return setup_block.metering_mode == 1 ? 23 : 71;
    case DB_HC_SUM: return 73;
    case DB_HF_WAVE: return 51;
    case DB_JOURNAL: return 255;
    case DB_HARM_200: return 105;
    case DB_USER_FREQ: return 133;
    case DB_EN50160: return 254;
    case DB_LF_EVENT: return 38;
    case DB_TR_CHAR: return 27;
    default: return 256;
  }
}

// Zero-run coding of words 0..n-1 of a record: a zero word is followed by
// the count of further zeros; words n..255 count as zeros, so every record
// decodes to exactly 256 words.
uint32_t pack_record(const db_generic_type* record, uint32_t n) {
  uint32_t out = 0;
  bool in_run = false;
  uint32_t run = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w = load_field<uint32_t>(record->bytes, 4 * i);
    if (!in_run) {
      pack_buffer[out++] = w;
      if (w == 0) {
        in_run = true;
        run = 0;
      }
    } else if (w == 0) {
      ++run;
    } else {
      pack_buffer[out++] = run;
      pack_buffer[out++] = w;
      in_run = false;
    }
  }
  if (n == DB_RECORD_WORDS) {
    if (in_run) pack_buffer[out++] = run;
  } else if (in_run) {
    pack_buffer[out++] = run + (DB_RECORD_WORDS - n);
  } else {
    pack_buffer[out++] = 0;
    pack_buffer[out++] = DB_RECORD_WORDS - 1 - n;
  }
  return out;
}

void count_journal_record(const db_generic_type* record, uint16_t type) {
  if (type == DB_JOURNAL) {
    uint16_t kind = load_field<uint16_t>(record->bytes, 16);
    // Only the ten journal kinds have a counter.
    if (kind < 10) setup_block.journal_counters[kind] += 1;
  } else if (type == DB_HARM_200 || type == DB_USER_FREQ) {
    setup_block.journal_counters[3] += 1;
  }
}

void report_overrun() {
  setup_block.user_forced_off = 2;
  setup_block.card_overrun_warning = 1;
  put_console_text("\nCardBufOvrn\n");
}

// Start a fresh active block whose first record is the next one written.
void start_fresh_block() {
  db_store.used_words = 2;
  db_store.block_first_index = db_store.next_record_index;
  db_store.ram_block[db_store.active_block].words[0] = db_store.block_first_index;
}

// When the card cannot take a pending block, monitoring ends the way a
// fatal card error ends it, so nothing is written that would be lost.
void end_monitoring_card_full() {
  if (setup_block.monitoring_on == 0) return;
  setup_block.recording_full = 1;
  setup_block.recording_done = 1;
  setup_block.monitoring_on = 0;
  setup_block.user_forced_off = 2;
  upcalls.stop_acquisition();
}

bool head_is_consistent(uint32_t first, uint32_t last) {
  return first <= last && last - first < DB_BLOCK_RECORDS;
}

// The most records the open data file's blocks can hold, as its size
// stood at the last read.
uint64_t data_file_room = 0;

// A block head that can be walked by: consistent, and not beyond the last
// record there is, nor (in a data file) beyond what the file can hold: a
// damaged or erased head, all ones, is not.
bool head_is_readable(uint32_t first, uint32_t last) {
  if (!head_is_consistent(first, last) || last > setup_block.last_record_index) return false;
  return !reading_data_file || last < data_file_room;
}

// Words of read_block that the last read delivered (a data file may end
// inside a block); what lies beyond them is not the block's.
uint32_t read_block_words = DB_BLOCK_WORDS;

// Decode a block into the cache, stopping after its last record's words.
// Of a block delivered only up to `valid_words`, the records wholly before
// that point are kept; a block with none of them fails.
uint16_t decode_block(const db_block_type* block, bool file_order, uint32_t valid_words = DB_BLOCK_WORDS) {
  uint32_t first = block->words[0];
  uint32_t last = block->words[1];
  cache_set_empty();
  if (!head_is_consistent(first, last)) return 3;
  const uint32_t needed = (last - first + 1) * DB_RECORD_WORDS;
  const uint32_t limit = valid_words < DB_BLOCK_WORDS ? valid_words : DB_BLOCK_WORDS;
  uint32_t produced = 0;
  uint32_t pos = 2;
  while (produced < needed) {
    if (pos >= limit) {
      if (limit == DB_BLOCK_WORDS || produced < DB_RECORD_WORDS) return 3;
      last = first + produced / DB_RECORD_WORDS - 1;
      break;
    }
    uint32_t w = block->words[pos++];
    store_field<uint32_t>(db_store.record_cache, 4 * produced, w);
    ++produced;
    if (w != 0) continue;
    if (pos >= limit) {
      if (limit == DB_BLOCK_WORDS || produced <= DB_RECORD_WORDS) return 3;
      last = first + (produced - 1) / DB_RECORD_WORDS - 1;
      break;
    }
    uint32_t count = block->words[pos++];
    if (file_order) reverse_bytes(&count, 4);
    if (count > needed - produced) return 3;
    std::memset(reinterpret_cast<uint8_t*>(db_store.record_cache) + 4 * produced, 0, 4 * count);
    produced += count;
  }
  db_store.cache_first_index = first;
  db_store.cache_last_index = last;
  return 0;
}

uint16_t read_card_sectors(uint32_t sector, uint32_t count) {
  irq_hook_disable();
  uint16_t status = ReadFakeCard(sector, count);
  irq_hook_enable();
  return status;
}

// Read and decode the card block at `sector`; 0 or 3.
uint16_t load_card_block(uint32_t sector) {
  uint16_t status = read_card_sectors(sector, DB_BLOCK_SECTORS);
  put_console_text("e");
  if (status != 0) return 3;
  irq_hook_disable();
  status = decode_block(&db_store.read_block, reading_data_file != 0, read_block_words);
  irq_hook_enable();
  if (status != 0) return 3;
  db_store.cached_block_sector = sector;
  cache_from_card = true;
  if (reading_data_file) {
    for (uint32_t k = 0; k < DB_BLOCK_RECORDS; ++k) fix_record_byte_order(&db_store.record_cache[k]);
  }
  return 0;
}

// Decode a RAM block when its head encloses `index`; 0 decoded, 1 not
// there, 3 inconsistent.
uint16_t try_ram_block(uint16_t which, uint32_t index) {
  const db_block_type& block = db_store.ram_block[which];
  if (!(block.words[0] <= index && index <= block.words[1])) return 1;
  std::memcpy(&ram_snapshot, &block, sizeof ram_snapshot);
  return decode_block(&ram_snapshot, false) == 0 ? 0 : 3;
}

// The records of RAM blocks: the active one and, while the card cannot
// take it, the pending one.
uint16_t fetch_from_ram(uint32_t index) {
  uint16_t status = try_ram_block(db_store.active_block, index);
  if (status == 1 && db_store.block_pending) status = try_ram_block(db_store.active_block ^ 1, index);
  return status;
}

uint16_t look_up(uint32_t index, db_generic_type** out) {
  db_generic_type* record = &db_store.record_cache[index - db_store.cache_first_index];
  // A sound block numbers its records first, first + 1, ...: any other
  // number means the block does not hold what its head claims.
  if (load_field<uint32_t>(record->bytes, 0) != index) return fail_fetch();
  *out = record;
  return 0;
}

bool in_cache(uint32_t index) {
  return db_store.cache_first_index <= index && index <= db_store.cache_last_index;
}

}  // namespace

void db_store_reset() {
  std::memset(&db_store, 0, sizeof db_store);
  full_reported = false;
  cache_from_card = false;
  db_store.cache_invalid = 1;
  db_store.used_words = 2;
}

void db_write_record(db_generic_type* record) {
  // While a data file (or template) is the record source nothing may be
  // written: the numbering would restart and overwrite the file's last index.
  if (reading_data_file) return;
  uint16_t level = raise_interrupt_level(interrupt_level_raised);
  const uint16_t type = record_type(*record);
  const uint32_t n = packed_words_of_type(type);
  count_journal_record(record, type);
  store_field<uint32_t>(record->bytes, 0, db_store.next_record_index);
  const uint32_t packed = pack_record(record, n);

  if (db_store.used_words + packed >= DB_BLOCK_WORDS ||
      db_store.next_record_index - db_store.block_first_index >= DB_BLOCK_RECORDS) {
    db_store.active_block ^= 1;
    if (db_store.block_pending) {
      report_overrun();
      // The cache may hold records of the block now being overwritten.
      cache_set_empty();
      db_store.cache_invalid = 1;
    }
    start_fresh_block();
    db_store.block_pending = 1;
  }

  db_block_type& block = db_store.ram_block[db_store.active_block];
  std::memcpy(&block.words[db_store.used_words], pack_buffer, 4 * packed);
  db_store.used_words += packed;
  block.words[1] = db_store.next_record_index;
  setup_block.last_record_index = db_store.next_record_index;
  db_store.next_record_index += 1;
  restore_interrupt_level(level);
}

uint16_t db_close_block() {
  // The last characterisation run comes first, even when every record is
  // already on the card: the events of the last records are built only here.
  upcalls.force_event_characterisation();
  if (db_store.last_index_on_card == setup_block.last_record_index) return 0;
  // Records written by the characterisation may have filled a block: it
  // goes to the card first, or the flip below would make it active again.
  if (db_store.block_pending) {
    FakeCardWrite();
    // The card cannot take it: keep both blocks in RAM, where reads still
    // find them, rather than overwrite one.
    if (db_store.block_pending) return 2;
  }
  if (db_store.used_words <= 2) return 0;  // nothing in the active block
  console_printf(" Close:%d, %d ", static_cast<int>(static_cast<int16_t>(db_store.last_index_on_card)),
               static_cast<int>(static_cast<int16_t>(setup_block.last_record_index)));
  db_store.active_block ^= 1;
  db_store.block_pending = 1;
  start_fresh_block();
  return 0;
}

uint16_t FakeCardWrite() {
  if (db_store.block_pending == 0) return 0;
  const db_block_type& block = db_store.ram_block[db_store.active_block ^ 1];
  const uint32_t last_index = block.words[1];
  if (db_store.next_card_sector >= card_capacity) {
    if (!full_reported) put_console_text("f");
    full_reported = true;
    if (!reading_data_file) end_monitoring_card_full();
    return 2;
  }
  put_console_text("f");
  bool written = false;
  if (card_write_failures > 0) {
    --card_write_failures;
  } else {
    std::memcpy(fake_card + db_store.next_card_sector * DB_SECTOR_BYTES, &block, sizeof block);
    put_console_text("\nFakeCardWrite ");
    written = true;
  }
  if (db_store.write_retries > 2) {
    setup_block.card_fatal_warning = 1;
    setup_block.recording_full = 1;
    setup_block.recording_done = 1;
    setup_block.monitoring_on = 0;
    setup_block.user_forced_off = 2;
    put_console_text(" Fatal_Card_retry_ERROR! ");
    db_store.block_pending = 0;
    return 3;
  }
  if (written) {
    db_store.last_index_on_card = last_index;
    db_store.next_card_sector += DB_BLOCK_SECTORS;
    db_store.block_pending = 0;
    db_store.write_retries = 0;
    return 0;
  }
  put_console_text(" WrErr ");
  setup_block.card_write_retries += 1;
  db_store.write_retries += 1;
  return 3;
}

uint16_t ReadFakeCard(uint32_t sector, uint32_t count) {
  if (count > DB_BLOCK_SECTORS) count = DB_BLOCK_SECTORS;
  uint8_t* dst = reinterpret_cast<uint8_t*>(db_store.read_block.words);
  const size_t bytes = static_cast<size_t>(count) * DB_SECTOR_BYTES;
  if (reading_data_file) {
    if (data_file_handle == nullptr) return 2;
    const long header = old_file_layout ? OLD_FILE_HEADER_BYTES : FILE_HEADER_BYTES;
    const long offset = static_cast<long>(sector) * DB_SECTOR_BYTES + header;
    if (std::fseek(data_file_handle, 0, SEEK_END) != 0) return 2;
    const long size = std::ftell(data_file_handle);
    if (size < 0 || offset >= size) return 2;
    const uint64_t block_bytes = static_cast<uint64_t>(DB_BLOCK_SECTORS) * DB_SECTOR_BYTES;
    const uint64_t data_bytes = static_cast<uint64_t>(size) > static_cast<uint64_t>(header)
                                    ? static_cast<uint64_t>(size) - static_cast<uint64_t>(header)
                                    : 0;
    data_file_room = (data_bytes + block_bytes - 1) / block_bytes * DB_BLOCK_RECORDS;
    if (std::fseek(data_file_handle, offset, SEEK_SET) != 0) return 2;
    size_t got = std::fread(dst, 1, bytes, data_file_handle);
    // A file cut short inside a block: the rest reads as zeros, never as
    // what an earlier read left there, and the decoding stops where the
    // file does.
    if (got < bytes) std::memset(dst + got, 0, bytes - got);
    read_block_words = got >= bytes ? DB_BLOCK_WORDS : static_cast<uint32_t>(got / 4);
    swap_bytes16(dst, bytes);
    reverse_bytes(&db_store.read_block.words[0], 4);
    reverse_bytes(&db_store.read_block.words[1], 4);
    return 0;
  }
  if (sector >= card_capacity || sector + count > card_capacity) return 2;
  std::memcpy(dst, fake_card + static_cast<size_t>(sector) * DB_SECTOR_BYTES, bytes);
  read_block_words = DB_BLOCK_WORDS;
  put_console_text("\nReadFakeCard ");
  return 0;
}

uint16_t unpack_block(const db_block_type* block, uint16_t file_order) {
  uint16_t status = decode_block(block, file_order != 0);
  if (status != 0) db_store.cache_invalid = 1;
  return status;
}

uint16_t db_read_record(uint32_t index, db_generic_type** out) {
  const uint32_t last = setup_block.last_record_index;
  FakeCardWrite();
  if (index > last) return 1;
  // The card as it stands after the write above; never beyond it, since
  // sectors past it may hold blocks of an earlier recording.
  const uint32_t card_end = db_store.next_card_sector;

  uint32_t position = db_store.cached_block_sector;
  uint32_t forward = 0, back = 0;
  // The range of the block head examined last; the cache range changes
  // only when a block is decoded.
  uint32_t probe_first = db_store.cache_first_index;
  uint32_t probe_last = db_store.cache_last_index;
  bool ram_tried = false;
  // The probe range is the head of the card block at `position`. A range
  // that came from a RAM block says nothing about that block: the walk
  // reads it before stepping past it, or a record that reached the card
  // after the RAM block was decoded is stepped over and reads as lost.
  bool probe_is_card_head = cache_from_card;
  bool going_back = false;  // the way the walk last stepped

  enum { LOOK_UP, STEP, CARD, RAM } state = LOOK_UP;
  if (db_store.cache_invalid || index == 0) {
    db_store.cache_invalid = 0;
    put_console_text("a");
    cache_set_empty();
    probe_first = CACHE_EMPTY_FIRST;
    probe_last = 0;
    position = 0;
    if (card_end == 0) {
      put_console_text("b");
      state = RAM;
    } else {
      state = CARD;
    }
  }

  // Each pass moves one block or ends; a card holds at most 328 blocks and
  // a data file ends, so the walk is bounded.
  for (uint32_t guard = 0; guard < SEARCH_PASS_LIMIT; ++guard) {
    switch (state) {
      case LOOK_UP:
        if (in_cache(index)) return look_up(index, out);
        put_console_text("d");
        state = STEP;
        break;
      case STEP:
        put_console_text(".");
        if (!probe_is_card_head && (reading_data_file || position < card_end)) {
          state = CARD;
          break;
        }
        going_back = index < probe_first;
        if (going_back) {
          put_console_text("B");
          ++back;
          if (position >= DB_BLOCK_SECTORS) {
            position -= DB_BLOCK_SECTORS;
            probe_is_card_head = false;
          } else {
            console_printf("\ncard_idx:%d db_idx:%d\n", static_cast<int>(position), static_cast<int>(index));
            // Below the first block's own head: not stored.
            return fail_fetch();
          }
        } else {
          ++forward;
          position += DB_BLOCK_SECTORS;
          probe_is_card_head = false;
          put_console_text("F");
        }
        if (forward > 4 && back > 4) {
          console_printf(" EL:%d: %d-%d;  ", static_cast<int>(static_cast<int16_t>(index)),
                       static_cast<int>(static_cast<int16_t>(probe_first)),
                       static_cast<int>(static_cast<int16_t>(probe_last)));
          return fail_fetch();
        }
        state = CARD;
        break;
      case CARD: {
        if (!reading_data_file && position >= card_end) {
          state = RAM;
          break;
        }
        if (read_card_sectors(position, 1) != 0) return fail_fetch();
        const uint32_t head_first = db_store.read_block.words[0];
        const uint32_t head_last = db_store.read_block.words[1];
        if (!head_is_readable(head_first, head_last)) {
          // A damaged head hides only its own block: the walk steps on the
          // way it was going, to the next head that reads.
          if (going_back) {
            if (position < DB_BLOCK_SECTORS) return fail_fetch();
            position -= DB_BLOCK_SECTORS;
            ++back;
          } else {
            position += DB_BLOCK_SECTORS;
            ++forward;
          }
          if (forward > 4 && back > 4) return fail_fetch();
          break;
        }
        probe_first = head_first;
        probe_last = head_last;
        probe_is_card_head = true;
        if (index < probe_first || index > probe_last) {
          state = STEP;
          break;
        }
        if (load_card_block(position) != 0) return fail_fetch();
        state = LOOK_UP;
        break;
      }
      case RAM: {
        if (ram_tried) return fail_fetch();
        ram_tried = true;
        uint16_t status = fetch_from_ram(index);
        if (status == 0) {
          state = LOOK_UP;
          break;
        }
        if (status == 3) return fail_fetch();
        // Neither on the card as far as it goes nor in RAM: the record was
        // lost in an overrun.
        put_console_text("i");
        return fail_fetch();
      }
    }
  }
  return fail_fetch();
}

uint32_t db_card_free_bytes() {
  if (reading_data_file || db_store.next_card_sector >= card_capacity) return 0;
  return (card_capacity - db_store.next_card_sector) * DB_SECTOR_BYTES;
}

uint32_t db_card_capacity() { return card_capacity; }

uint16_t db_card_reserve_reached() {
  if (reading_data_file) return 0;
  return db_store.next_card_sector + DB_STOP_RESERVE_SECTORS >= card_capacity ? 1 : 0;
}

uint16_t db_format_card() {
  if (setup_block.monitoring_on || reading_data_file) return 0;
  db_store_reset();
  std::memset(fake_card, 0, sizeof fake_card);
  // The emptied card holds no run: its counts and its done mark go with it,
  // or the home screen goes on showing figures of records that are gone.
  setup_block.last_record_index = 0;
  setup_block.recording_full = 0;
  setup_block.recording_done = 0;
  setup_block.cycles_saved = 0;
  setup_block.events_saved = 0;
  std::memset(setup_block.journal_counters, 0, sizeof setup_block.journal_counters);
  // Nor does it hold a schedule or the way the last run ended: a start time
  // left from Start Now or a stop's flag would arm or restart a run that
  // nobody asked for, and end it again with the last run's verdict.
  setup_block.start_time = no_time;
  setup_block.stop_time = no_time;
  setup_block.repeat_kind = 0;
  setup_block.start_now = 0;
  setup_block.user_forced_off = 0;
  setup_block.card_overrun_warning = 0;
  setup_block.card_fatal_warning = 0;
  setup_block.card_write_retries = 0;
  setup_block.recording_start.seconds = 0;
  return 1;
}

void db_set_card_capacity(uint32_t sectors) {
  const uint32_t least = DB_STOP_RESERVE_SECTORS + DB_BLOCK_SECTORS;
  if (sectors == 0 || sectors > DB_CARD_SECTORS) sectors = DB_CARD_SECTORS;
  sectors -= sectors % DB_BLOCK_SECTORS;
  card_capacity = sectors < least ? least : sectors;
}

void db_set_card_write_failures(uint16_t failures) { card_write_failures = failures; }

uint16_t db_spare_word_get() { return spare_word; }
void db_spare_word_set(uint16_t value) { spare_word = value; }
