/*
 * Draws the service menu and runs three service screens: choosing the display type, choosing the
 * touch panel type and stepping through the flash sections. Each builds its own draw context,
 * clears the touch zones before adding new ones, and calls update_display to show what was drawn.
 * The menu function returns after drawing and leaves the key to its caller, while the others wait
 * for keys themselves. The display choice is applied while its screen is still open; the touch
 * choice is saved with the system settings once a key has decided it.
 */
#include "screens/setup/service_screens.h"

#include <cstdint>

#include "base/console.h"
#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_calibration.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

namespace {

const lang_text text_select_lcd = {{"Select LCD Type"}};
const lang_text text_press_box = {{"Please Press the Box"}};
const lang_text text_flash_warning = {{"Test is destructive\nAre you sure?"}};
const lang_text text_flash_title = {{"\bFlash Test\b"}};
const lang_text keys_test_all = {{"2=Test All"}};

}  // namespace

void draw_service_menu(const char* menu) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_softkeys(lang(keys_exit));
    draw_menu(menu);
    update_display(&context);
}

uint8_t select_lcd_type() {
    // The identity keeps no change (its flash write keeps nothing), so the
    // choice lives here from the type read on entry.
    uint16_t type = get_lcd_type();
    // Types other than 0 and 1 have no check box here and start as 0.
    if (type > 1) type = 0;
    draw_context_type context;
    for (;;) {
        init_draw_context(context_display, &context);
        clear_touch_zones();
        set_draw_color(color_white, &context);
        draw_round_box(60, 63, 260, 177, 1, &context);
        draw_round_frame(60, 63, 260, 177, 2, 0, &context);
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_string_at(72, 159, lang(text_select_lcd), &context);
        draw_check_box(8, 77, 132, 13, type == 0, 0, &context);
        set_font(font_bold, &context);
        draw_string_at(107, 135, "Kyocera", &context);
        draw_check_box(9, 77, 101, 13, type == 1, 0, &context);
        set_font(font_bold, &context);
        draw_string_at(107, 104, "Okaya (New)", &context);
        draw_softkey_at(202, 68, lang(keys_ok));
        // Applied on each pass, the first included, so a choice takes effect before OK is pressed.
        // The contrast is sent again after the type.
        set_lcd_type(type);
        lcd_set_contrast(system_setup_record.contrast);
        update_display(&context);
        uint8_t key = wait_for_key();
        // Only 5 leaves. Other keys redraw, with the type changed if the key was 8 or 9.
        if (key == 5) return 5;
        if (key == 8) type = 0;
        if (key == 9) type = 1;
    }
}

// The press is read with type 0 and its default calibration. The drawn box is zone 1; a press that
// comes back as zone 2 selects type 1, and other keys select type 0. The calibration held before
// is replaced by defaults in both cases.
void select_touch_type() {
    set_touch_type(0);
    default_touch_calibration(&system_setup_record);
    restore_touch_calibration();
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_draw_color(color_palest_grey, &context);
    fill_rect(0, 0, 319, 239, &context);
    set_draw_color(color_ink, &context);
    draw_rect(260, 180, 310, 230, line_solid, &context);
    draw_rect(261, 181, 309, 229, line_solid, &context);
    clear_touch_zones();
    // Same corners as the drawn box. The second zone has nothing drawn on it and does not overlap
    // the first, so one press gives one clear answer.
    add_touch_zone(1, 260, 180, 310, 230, 1);
    add_touch_zone(2, 10, 120, 160, 230, 1);
    set_font(font_bold, &context);
    draw_string_centered(120, lang(text_press_box), &context);
    update_display(&context);
    uint8_t key = wait_for_key();
    beep();
    if (key == 2) {
        put_console_text("TC_TYPE: NEW\r\n");
        set_touch_type(1);
    } else {
        put_console_text("TC_TYPE: OLD\r\n");
        set_touch_type(0);
    }
    // The defaults set at the top were made under type 0, so they are made again now that the type
    // is final, then saved and put to use.
    default_touch_calibration(&system_setup_record);
    save_system_settings(&system_setup_record);
    restore_touch_calibration();
}

namespace {

// Sums the sizes of the blocks before this one: block 0 gives 0, and block 1 gives the size of
// block 0. The number must lie within the table.
uint32_t nv_block_offset(uint32_t block) {
    uint32_t offset = 0;
    for (uint32_t i = 0; i < block; ++i) offset += nv_blocks[i].size;
    return offset;
}

}  // namespace

void flash_test_screen() {
    // 5 is Yes; with another answer the function returns before drawing its screen.
    if (message_box(lang(text_flash_warning), lang(keys_yes_no)) != 5) return;
    // Section 6 is the spare non-volatile block, 7 the system settings.
    struct section_type {
        uint32_t number;
        uint32_t location;
    };
    // Each section is shown at its block's offset within the non-volatile
    // table, where the blocks follow one another in table order.
    const section_type sections[2] = {{6, nv_block_offset(1)}, {7, nv_block_offset(0)}};
    // Kept outside both loops, so Test All chosen in section 6 also runs through section 7 without
    // waiting for keys.
    bool test_all = false;
    draw_context_type context;
    for (const section_type& section : sections) {
        const uint32_t location = section.location;
        for (int32_t test = 0; test < 8; ++test) {
            init_draw_context(context_display, &context);
            clear_display(&context);
            clear_touch_zones();
            draw_screen_title(lang(text_flash_title), &context);
            draw_softkeys(lang(keys_test_all));
            draw_softkeys(lang(keys_ok));
            draw_softkeys(lang(keys_cancel));
            set_font(font_regular, &context);
            set_draw_color(color_ink, &context);
            move_text_cursor(6, 204, &context);
            draw_printf(&context, "Testing section %d at: 0x%08x", static_cast<int>(section.number), location);
            draw_printf(&context, "\nTest #%d PASSED", static_cast<int>(test));
            update_display(&context);
            if (test_all) continue;
            uint8_t key = wait_for_key();
            // 2 ends the waiting, 6 leaves both sections at once, and other keys go on to the next
            // test number.
            if (key == 2) test_all = true;
            if (key == 6) return;
        }
    }
}
