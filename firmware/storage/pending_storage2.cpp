// Weak stand-ins for toolkit calls that are still on their way; the real
// definitions replace them.
#include "storage/pending_storage2.h"

__attribute__((weak)) void open_scroll_list(uint32_t, uint32_t, const char*, uint16_t, uint32_t,
                                            draw_context_type*) {}
// Without the list the browser is left at once.
__attribute__((weak)) uint16_t run_scroll_list(uint32_t*, uint32_t*, uint8_t* key, draw_context_type*) {
  *key = 6;
  return 1;
}
__attribute__((weak)) void draw_softkeys(const char*) {}
__attribute__((weak)) void draw_menu(const char*) {}
__attribute__((weak)) void clear_touch_zones() {}
