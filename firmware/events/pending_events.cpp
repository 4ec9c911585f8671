// Stand-ins for toolkit services that have not landed yet; each goes when
// its real definition arrives.
#include "events/pending_events.h"

__attribute__((weak)) void clear_touch_zones() {}
__attribute__((weak)) void draw_softkeys(const char*) {}
__attribute__((weak)) void open_progress_dialog(uint32_t, uint32_t, const char*, uint16_t, uint16_t) {}
__attribute__((weak)) uint8_t update_progress_dialog(uint32_t) { return 0; }
__attribute__((weak)) void close_progress_dialog() {}
