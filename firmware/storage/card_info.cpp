#include "storage/card_info.h"

#include <cstring>

#include "core/records.h"
#include "storage/record_store.h"

card_info_type card_info;

void card_info_default() {
  std::memset(card_info.name, 0, sizeof card_info.name);
  std::memcpy(card_info.name, setup_block.site_name, sizeof setup_block.site_name);
  card_info.name[sizeof card_info.name - 1] = 0;
  card_info.size_bytes = DB_CARD_SECTORS * DB_SECTOR_BYTES;
  card_info.free_bytes = db_card_free_bytes();
  if (reading_data_file) {
    card_info.status = CARD_CONTAINS_FILE;
  } else if (card_info.free_bytes == 0) {
    card_info.status = CARD_FULL;
  } else if (card_info.free_bytes < card_info.size_bytes || setup_block.last_record_index != 0) {
    card_info.status = CARD_CONTAINS_FILE;
  } else {
    card_info.status = CARD_EMPTY;
  }
}

uint16_t card_present() { return 1; }

uint16_t card_status_code() { return static_cast<uint16_t>(card_info.status); }
