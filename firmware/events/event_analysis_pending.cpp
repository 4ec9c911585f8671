// The event analyses are still being built; until they land the text view
// reads every direction as unknown and finds no capacitor switching.
#include "events/event_analysis.h"

uint16_t event_directivity(const db_generic_type*) { return EVENT_DIRECTION_UNKNOWN; }
void event_cap_switching(uint16_t* kind, uint16_t* direction, const db_generic_type*) { *kind = 0, *direction = 0; }
