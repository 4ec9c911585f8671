// Stand-ins for toolkit services that have not landed yet; each goes when
// its real definition arrives.
#include "events/pending_events.h"

__attribute__((weak)) void clear_touch_zones() {}
__attribute__((weak)) void draw_softkeys(const char*) {}
