// The threshold beeper screen of the Instrument Settings menu.
#include <cstdint>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/setup/instrument_settings.h"

namespace {

const lang_text text_beeper_menu = {{"Set Threshold Beeper||1 Threshold Beeper: "}};
const lang_text text_on = {{"ON"}};
const lang_text text_off = {{"OFF"}};

void draw_beeper_screen(uint16_t on) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_softkeys(lang(keys_exit));
    move_text_cursor(4, 110, &context);
    draw_menu(lang(text_beeper_menu));
    set_font(font_bold, &context);
    set_draw_color(color_ink, &context);
    move_to_list_line(0, &context);
    set_text_x(language_index == lang_japanese ? 210 : 192, &context);
    draw_string(lang(on ? text_on : text_off), &context);
    update_display(&context);
}

}  // namespace

uint8_t beeper_setup_screen(uint16_t* threshold_beeper) {
    uint16_t on = *threshold_beeper ? 1 : 0;
    for (;;) {
        draw_beeper_screen(on);
        // An idle poll changes nothing on this screen: wait for a key
        // rather than send the same frame again.
        uint8_t key = wait_for_key();
        if (key == 8) on = on ? 0 : 1;
        if (key == 6) {
            *threshold_beeper = on;
            return 6;
        }
    }
}
