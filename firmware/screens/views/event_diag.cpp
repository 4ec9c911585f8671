/*
 * Holds two modal option menus and a function that draws one characterised event. The menus edit
 * the shared event display options directly and redraw from them after a key, so a change holds as
 * soon as it is handled. The drawing function uses the first entry of the shared zoom stack as its
 * work area: the locating, scaling, layout and plot calls all work on that entry and must keep
 * their order.
 */
#include "screens/views/event_diag.h"

#include <cstring>

#include "base/console.h"
#include "base/key_wait.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/event_marks.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"

using namespace event_view;

namespace {

void check(int32_t id, uint32_t x, uint32_t y, const char* label, bool ticked, draw_context_type* ctx) {
    draw_check_box(id, x, y, 13, ticked ? 1 : 0, 0, ctx);
    set_draw_color(color_ink, ctx);
    draw_string_at(x + 25, y + 4, label, ctx);
}

void menu_box(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, draw_context_type* ctx) {
    set_draw_color(color_white, ctx);
    draw_round_box(x1, y1, x2, y2, 1, ctx);
    set_draw_color(color_ink, ctx);
    draw_round_frame(x1, y1, x2, y2, 2, 0, ctx);
    set_font(font_bold, ctx);
}

}  // namespace

void event_display_diag_menu(draw_context_type* ctx) {
    // The menu edits the live options, so this copy is what Cancel puts back, including a field
    // changed by side effect such as rms_value_index.
    const event_display_options_type kept = event_display_options;
    event_display_options_type& o = event_display_options;
    for (;;) {
        clear_touch_zones();
        menu_box(30, 9, 290, 231, ctx);
        draw_string_at(42, 213, "Event Display Diagnostic Menu", ctx);
        draw_string_at(42, 195, "HF and LF Waveform Samples:", ctx);
        draw_string_at(42, 145, "Plot Style:", ctx);
        draw_string_at(42, 95, "Diagnostic Display:", ctx);
        set_draw_color(color_dark_grey, ctx);
        draw_line(42, 158, 278, 158, line_solid, ctx);
        draw_line(42, 108, 278, 108, line_solid, ctx);
        check(8, 47, 171, "Combine", o.hf_break_apart == 0, ctx);
        check(9, 155, 171, "Break Apart", o.hf_break_apart != 0, ctx);
        check(10, 47, 121, "Line", o.plot_dots == 0, ctx);
        check(11, 155, 121, "Dots", o.plot_dots != 0, ctx);
        check(12, 47, 71, "Cycle Number", o.show_cycle_number != 0, ctx);
        check(13, 155, 71, "DB Index", o.show_db_index != 0, ctx);
        check(14, 47, 47, "Param List", o.param_list != 0, ctx);
        check(16, 155, 47, "HiRes RMS", o.hires_rms != 0, ctx);
        draw_softkey_at(179, 14, lang(keys_ok));
        draw_softkey_at(232, 14, lang(keys_cancel));
        update_display(ctx);
        const uint8_t key = wait_for_key();
        switch (key) {
        case 5: return;
        case 6: event_display_options = kept; return;
        // Ids 8 and 9, and 10 and 11, are two-way choices that set a value; ids 12 to 16 flip bit
        // 0 of theirs. They must match the ids of the boxes drawn above.
        case 8: o.hf_break_apart = 0; break;
        case 9: o.hf_break_apart = 1; break;
        case 10: o.plot_dots = 0; break;
        case 11: o.plot_dots = 1; break;
        case 12: o.show_cycle_number ^= 1; break;
        case 13: o.show_db_index ^= 1; break;
        case 14:
            o.param_list ^= 1;
            if (o.param_list & 1u) o.param_list |= 2u;
            if (o.param_list == 0) o.rms_value_index = 0;
            break;
        case 16: o.hires_rms ^= 1; break;
        default: break;
        }
    }
}

// Choices take effect at once and there is no Cancel, so OK is the one way out. Ids 8 to 10 stand
// for the values 0 to 2: key 9 stores 1, Crest.
void param_diag_menu(draw_context_type* ctx) {
    for (;;) {
        clear_touch_zones();
        menu_box(48, 54, 272, 186, ctx);
        draw_string_at(60, 168, "Param Diagnostic Menu", ctx);
        const uint16_t v = event_display_options.rms_value_index;
        draw_check_box(8, 65, 144, 13, v == 0, 0, ctx);
        set_draw_color(color_ink, ctx);
        draw_string_at(90, 148, "RMS", ctx);
        draw_check_box(9, 65, 120, 13, v == 1, 0, ctx);
        set_draw_color(color_ink, ctx);
        draw_string_at(90, 124, "Crest", ctx);
        draw_check_box(10, 65, 96, 13, v == 2, 0, ctx);
        set_draw_color(color_ink, ctx);
        draw_string_at(90, 100, "RMS Wave Diff", ctx);
        draw_softkey_at(214, 59, lang(keys_ok));
        update_display(ctx);
        const uint8_t key = wait_for_key();
        if (key == 5) return;
        if (key >= 8 && key <= 10) event_display_options.rms_value_index = static_cast<uint16_t>(key - 8);
    }
}

uint8_t show_characterized_event(const void* record, int interactive, uint16_t mask) {
    event_zoom_level& level = event_zoom_stack[0];
    level.plots[0].channel_mask = mask & 0x7FFu;
    // The other three plots are emptied, so that all the selected channels share plot 0 and no
    // mask from an earlier use of this level remains.
    for (int p = 1; p < 4; ++p) level.plots[p].channel_mask = 0;
    level.show_waveform = 1;
    // Static, so the record takes no stack, but the next call overwrites it and two calls must not
    // overlap. The caller's pointer must cover a whole db_generic_type, as that many bytes are
    // copied.
    static db_generic_type copy;
    uint16_t type = 0;
    if (record != nullptr) {
        std::memcpy(&copy, record, sizeof copy);
        type = record_type(copy);
    }
    // A null record arrives here with type 0 and nothing copied, so no use of the copy may move
    // above this test.
    if (type != DB_LF_EVENT && type != DB_TR_CHAR) {
        message_box(lang(text_no_events), lang(keys_ok));
        return 6;
    }
    (void)interactive;  // every caller draws without waiting
    draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    console_printf("\nGetEv");
    locate_event_cycles(&level, &copy);
    // The characterisation pass that calls this has its progress box up,
    // and progress boxes do not nest.
    scale_event_plots(&level, 0);
    clear_display(&ctx);
    // The plot ends at row 185; rows 187 to 200 take the title band and 201 to 239 the details, so
    // a change to one area must respect the others.
    const event_rect area{0, 20, 319, 185};
    layout_event_plots(area, &level);
    draw_event_plot_axes(area, &level);
    plot_event_waveform(&level);
    // The record's own figures take the rows of the event display's
    // timeline strip, as in its detail mode: the strip is not drawn, only
    // to be covered (and sent half drawn on a long index).
    set_draw_color(color_light_grey, &ctx);
    fill_rect(0, 187, 319, 200, &ctx);
    save_event_display_frame(&ctx);
    set_draw_color(color_ink, &ctx);
    set_font(font_bold, &ctx);
    draw_event_title(4, 190, &copy, &ctx);
    draw_event_markers(&copy, &level, &ctx);
    // The clear follows the markers, so anything they put in these rows goes before the details
    // are written there.
    clear_rect(0, 201, 319, 239, &ctx);
    draw_event_details(&copy, &ctx);
    update_display(&ctx);
    close_draw_context(&ctx);
    return 6;
}
