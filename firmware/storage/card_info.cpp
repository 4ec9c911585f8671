/*
 * Derives the memory card's status, size and free space from the record store. card_info_default
 * rebuilds the shared card_info, while card_query_space fills a record of the caller's own. Both
 * go through card_figures, but only the query can go on to report a fragmented, unformatted or
 * invalid card.
 */
#include "storage/card_info.h"

#include <cstring>

#include "base/hw_hooks.h"
#include "base/record_store.h"
#include "base/records.h"
#include "storage/fat16.h"

card_info_type card_info;
uint16_t card_state_word;

namespace {

#define SAME_TEXT(s) lang_text{{s, s, s, s, s, s, s, s, s, s, s}}

const lang_text status_names[7] = {
    SAME_TEXT("\bNot Inserted\b"), SAME_TEXT("\bEmpty\b"),       SAME_TEXT("\bContains file\b"),
    SAME_TEXT("\bFull\b"),         SAME_TEXT("\bFragmented\b"), SAME_TEXT("\bUnformatted\b"),
    SAME_TEXT("\bInvalid Card\b"),
};

}  // namespace

// The order of the tests decides: a data file being read wins even with no space left, and full
// comes before contains file. A nonzero record index counts as content even while free space still
// equals the size.
void card_figures(card_info_type* info) {
  info->size_bytes = db_card_capacity() * DB_SECTOR_BYTES;
  info->free_bytes = db_card_free_bytes();
  if (reading_data_file) {
    info->status = CARD_CONTAINS_FILE;
  } else if (info->free_bytes == 0) {
    info->status = CARD_FULL;
  } else if (info->free_bytes < info->size_bytes || setup_block.last_record_index != 0) {
    info->status = CARD_CONTAINS_FILE;
  } else {
    info->status = CARD_EMPTY;
  }
}

void card_info_default() {
  std::memset(card_info.name, 0, sizeof card_info.name);
  std::memcpy(card_info.name, setup_block.site_name, sizeof setup_block.site_name);
  card_info.name[sizeof card_info.name - 1] = 0;
  card_figures(&card_info);
}

uint16_t card_present() { return 1; }

uint16_t card_status_code() { return static_cast<uint16_t>(card_info.status); }

uint16_t card_missing() { return 0; }

uint32_t card_query_space(card_info_type* info) {
  info->status = CARD_NOT_INSERTED;
  info->free_bytes = 0;
  if (card_missing()) return info->status;
  // Nonzero geometry ends the query early with free space left at 0; a size below 61440 bytes is
  // invalid, a larger one unformatted.
  if (card_hook_geometry() != 0) {
    const uint32_t size = card_hook_size();
    info->status = size < 0xF000 ? CARD_INVALID : CARD_UNFORMATTED;
    info->size_bytes = size;
    return info->status;
  }
  // The allocation table of this platform's card is a fixed image that
  // says nothing of what was recorded: the figures come from the card the
  // record store fills, the same ones every screen shows.
  uint16_t start = 0, fragments = 0;
  fat_largest_free_run(&start, &fragments);
  card_figures(info);
  // Three or more fragments change the status unless the count is 0xFFFF or the card is full, so
  // full outranks fragmented.
  if (fragments != 0xFFFF && fragments >= 3 && info->status != CARD_FULL) info->status = CARD_FRAGMENTED;
  return info->status;
}

const char* card_status_text(uint32_t status) { return lang(status_names[status < 7 ? status : 6]); }

void card_info_reset() { card_state_word = 255; }

void card_info_set_name(const char* text) {
  std::memset(card_info.name, 0, sizeof card_info.name);
  if (text != nullptr) std::strncpy(card_info.name, text, sizeof card_info.name - 1);
}

void card_state_clear() { card_state_word = 0; }
