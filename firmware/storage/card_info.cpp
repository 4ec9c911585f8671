#include "storage/card_info.h"

#include <cstring>

#include "core/records.h"
#include "core/hw_hooks.h"
#include "storage/fat16.h"
#include "storage/record_store.h"

card_info_type card_info;
uint16_t card_state_word;

namespace {

#define SAME_TEXT(s) lang_text{{s, s, s, s, s, s, s, s, s, s, s}}

const lang_text status_names[7] = {
    SAME_TEXT("\bNot Inserted\b"), SAME_TEXT("\bEmpty\b"),       SAME_TEXT("\bContains file\b"),
    SAME_TEXT("\bFull\b"),         SAME_TEXT("\bFragmented\b"), SAME_TEXT("\bUnformatted\b"),
    SAME_TEXT("\bInvalid Card\b"),
};

constexpr uint64_t SIMULATED_CARD_BYTES = 33554432;  // 32 MiB
// The simulated card's largest free run, in clusters.
constexpr uint64_t SIMULATED_FREE_RUN = 0x2000000;

}  // namespace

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

uint16_t card_missing() { return 0; }

uint32_t card_query_space(card_info_type* info) {
  info->status = CARD_NOT_INSERTED;
  info->free_bytes = 0;
  if (card_missing()) return info->status;
  const uint32_t size = card_hook_size();
  uint32_t status;
  uint64_t free_bytes = 0;
  if (card_hook_geometry() != 0) {
    status = size < 0xF000 ? CARD_INVALID : CARD_UNFORMATTED;
  } else {
    uint16_t start = 0, fragments = 0;
    fat_largest_free_run(&start, &fragments);
    // The simulated card stands in for the scan's answer.
    const uint64_t run = SIMULATED_FREE_RUN;
    if (run <= 1) {
      status = CARD_FULL;
    } else if (run < static_cast<uint64_t>(FAT_CLUSTER_COUNT) - 2) {
      status = CARD_CONTAINS_FILE;
    } else {
      status = CARD_EMPTY;
    }
    // The run times the cluster size does not fit 32 bits: no card holds
    // more than the simulated 32 MiB.
    free_bytes = run * FAT_BYTES_PER_CLUSTER;
    if (free_bytes > SIMULATED_CARD_BYTES) free_bytes = SIMULATED_CARD_BYTES;
    if (fragments != 0xFFFF && fragments >= 3) status = CARD_FRAGMENTED;
  }
  info->status = status;
  info->free_bytes = static_cast<uint32_t>(free_bytes);
  info->size_bytes = size;
  return status;
}

const char* card_status_text(uint32_t status) { return lang(status_names[status < 7 ? status : 6]); }

uint16_t card_save_setup_template() { return 6; }

void card_info_reset() { card_state_word = 255; }

void card_info_set_name(const char* text) {
  std::memset(card_info.name, 0, sizeof card_info.name);
  if (text != nullptr) std::strncpy(card_info.name, text, sizeof card_info.name - 1);
}

void card_state_clear() { card_state_word = 0; }
