/*
 * Prints the error counters, one per line, and keeps the listing live on a screen of its own. The
 * screen redraws when the wait ends without a key, clears the counters and the mismatch words on
 * key 1, and leaves on any other key, which it hands back.
 */
#include "screens/setup/error_diag.h"

#include <cstdint>

#include "base/draw_context.h"
#include "base/error_counters.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

namespace {

const lang_text keys_clear_exit = {{"1=Clear,6=Exit"}};

}  // namespace

void draw_error_diag_lines(draw_context_type* context) {
    for (int n = 0; n < error_counter_count; ++n) {
        draw_printf(context, "%s: %d ", error_counter_names[n], int(error_counters[n]));
        // Counters 9 and 10 carry a pair of mismatch words each, in hex on the same line: words 0
        // and 1, then words 2 and 3.
        if (n == 9) draw_printf(context, ": %0X, %0X", unsigned(cycle_mismatch_words[0]), unsigned(cycle_mismatch_words[1]));
        if (n == 10) draw_printf(context, ": %0X, %0X", unsigned(cycle_mismatch_words[2]), unsigned(cycle_mismatch_words[3]));
        draw_string("\n", context);
    }
}

namespace {

void draw_error_diag() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_menu("Error Diag");
    draw_softkeys(lang(keys_clear_exit));
    set_font(font_regular, &context);
    set_draw_color(color_ink, &context);
    move_text_cursor(48, 204, &context);
    draw_error_diag_lines(&context);
    update_display(&context);
}

}  // namespace

uint8_t error_diag_screen() {
    for (;;) {
        draw_error_diag();
        const uint8_t key = wait_key_or_data();
        if (key == 0) continue;
        if (key == 1) {
            clear_error_counters();
            // Taken by reference, so the shared words themselves are zeroed and not copies.
            for (uint16_t& w : cycle_mismatch_words) w = 0;
            continue;
        }
        return key;
    }
}
