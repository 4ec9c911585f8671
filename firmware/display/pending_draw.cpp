// Stand-ins for calls owned by other modules that have not arrived yet.
// Weak, so the real definitions take over as soon as they are linked in.
#include "display/draw_context.h"

__attribute__((weak)) void lcd_flush(draw_context_type*) {}
__attribute__((weak)) void put_console_text(const char*) {}
