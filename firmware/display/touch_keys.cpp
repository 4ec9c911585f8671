#include "display/touch_keys.h"

#include "core/records.h"

uint8_t touch_to_key(uint32_t) { return 0; }

void select_softkey_skin() {}

uint16_t is_advanced_model() {
    uint16_t type = instrument_identity.instrument_type;
    return (type == 1 || type == 2 || type == 7) ? 1 : 0;
}
