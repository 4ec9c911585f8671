// Stand-ins for record-store and card calls of the core until they land;
// weak, so the real definitions take their place.
#include "core/pending_spine.h"

#define PENDING __attribute__((weak))

PENDING void db_store_reset() {}
PENDING uint16_t FakeCardWrite() { return 0; }
PENDING void db_close_block() {}
PENDING uint16_t close_data_file_mode() { return 6; }
PENDING uint16_t card_present() { return 1; }
PENDING void card_info_default() {}
PENDING uint16_t card_status_code() { return 1; }
