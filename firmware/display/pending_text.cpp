// Temporary until the drawing context lands: characters are accepted and
// not drawn.
#include "display/text.h"

uint16_t put_char(uint16_t character, draw_context_type *) { return character & 0xFF; }
