/*
 * Gives the touch-zone, soft-key and progress-box calls weak, empty bodies so that the program
 * links without the toolkit; a strong definition of the same function wins at link time.
 */
#include "chess/pending_chess.h"

// No-effect stand-ins; the toolkit's own definitions replace them.
__attribute__((weak)) void clear_touch_zones() {}
__attribute__((weak)) uint32_t add_touch_zone(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
__attribute__((weak)) void draw_softkeys(const char*) {}
__attribute__((weak)) void draw_softkey_at(uint32_t, uint32_t, const char*) {}
__attribute__((weak)) void open_progress_dialog(uint32_t, uint32_t, const char*, uint16_t, uint16_t) {}
__attribute__((weak)) void close_progress_dialog() {}
