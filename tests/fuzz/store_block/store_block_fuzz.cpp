// libFuzzer target for the record block decoder, the byte-order conversion
// of records and the block search of data files. The first input byte
// chooses the decoder's byte order; the rest is one block as it lies in
// RAM, and the same bytes after a file header are read as a data file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/upcalls.h"

// The few neighbours the store reaches, without the rest of the firmware.
setup_block_type setup_block = {};
uint16_t raise_interrupt_level(uint16_t) { return 0x2000; }
void restore_interrupt_level(uint16_t) {}
void irq_hook_disable() {}
void irq_hook_enable() {}
upcall_table upcalls = {.force_event_characterisation = [] {}, .stop_acquisition = [] {}};

namespace {

constexpr size_t header_bytes = 15360;

void quiet(const char*, std::size_t) {}

db_block_type block;

void check_fetch(uint32_t index) {
  db_generic_type* record = nullptr;
  const uint16_t status = db_read_record(index, &record);
  if (status != 0 && status != 1 && status != 3) abort();
  if (status != 0) return;
  const uint8_t* first = db_store.record_cache[0].bytes;
  const uint8_t* p = record->bytes;
  if (p < first || p > first + sizeof db_store.record_cache - DB_RECORD_BYTES) abort();
  if (load_field<uint32_t>(p, 0) != index) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_console_sink(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint16_t file_order = data[0] & 1;
  ++data;
  --size;

  // The decoder on one block, then the conversion of what it produced.
  std::memset(&block, 0, sizeof block);
  std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
  db_store_reset();
  if (unpack_block(&block, file_order) == 0) {
    const uint32_t n = db_store.cache_last_index - db_store.cache_first_index + 1;
    if (n > DB_BLOCK_RECORDS) abort();
    for (uint32_t k = 0; k < n; ++k) {
      db_generic_type r = db_store.record_cache[k];
      fix_record_byte_order(&r);
      record_to_file_byte_order(&r);
    }
  }

  // The same bytes as the blocks of a data file, read by number.
  std::vector<uint8_t> file(header_bytes + size);
  std::memcpy(file.data() + header_bytes, data, size);
  std::FILE* f = fmemopen(file.data(), file.size(), "rb");
  if (f == nullptr) return 0;
  db_store_reset();
  uint32_t last = 0;
  if (size >= 8) std::memcpy(&last, data + size - 8, 4);
  last %= 20000;
  setup_block.last_record_index = last;
  db_store.last_index_on_card = last;
  db_store.cache_invalid = 1;
  db_store.next_card_sector = DB_DATA_FILE_SECTOR;
  reading_data_file = 1;
  data_file_handle = f;
  for (uint32_t index : {0u, last / 2, last, last + 1, 1700u, 1u}) check_fetch(index);
  reading_data_file = 0;
  data_file_handle = nullptr;
  std::fclose(f);
  return 0;
}
