/*
 * Draws the home page and the reports menu. The home page is built in two layers:
 * draw_home_background paints the fixed part, keeps the picture with save_screen and copies its
 * touch zones, and draw_home_clock_and_status puts both back before it paints the date, clock,
 * status text and header button on top. The background must therefore be drawn before the first
 * clock redraw, which also relies on the context set up there. The status texts are laid out by a
 * running text cursor, so the order of the drawing calls and each newline decide where a value
 * lands.
 */
#include "spine/home_draw.h"

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "display/artwork.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/setup/setup_summary.h"
#include "storage/card_info.h"

namespace {

// Shared by the home page and the reports menu. The background and the menu initialise it again,
// while the clock redraw goes on with what it finds, so that one sets its own colour and font
// first.
draw_context_type home_context;
// The home buttons' zones: the background of every later clock redraw, as
// the saved screen is of its picture.
touch_zone_table_type home_zones;

const lang_text label_scope = {{"Scope"}};
const lang_text label_meter = {{"Meter"}};
const lang_text label_harmonics = {{"Harmonics"}};
const lang_text label_phasor = {{"Phasor"}};
const lang_text label_trend = {{"Trend"}};
const lang_text label_events = {{"Events"}};
const lang_text label_reports = {{"Reports"}};
const lang_text label_preferences = {{"Preferences"}};
const lang_text label_en50160 = {{"EN50160"}};
const lang_text label_status = {{"Status"}};
const lang_text label_start_setup = {{"START/SETUP"}};
const lang_text label_stop = {{"STOP"}};

// One button of the home page, drawn by draw_home_button with its id, position, icon and label.
struct home_button_type {
    int32_t id;
    // Resolved by lang() at each drawing, not when the table is built.
    const lang_text* label;
    home_icon_id icon;  // the icons are kept in their own order: mapped by name
    uint32_t x;
    uint32_t y;
};
// Two rows of four, 80 apart in x (18, 98, 178, 258): ids 8 to 11 at y = 105, 12 to 15 at y = 30.
const home_button_type home_buttons[8] = {
    {8, &label_scope, icon_scope, 18, 105},          {9, &label_meter, icon_meter, 98, 105},
    {10, &label_harmonics, icon_harmonics, 178, 105}, {11, &label_phasor, icon_phasor, 258, 105},
    {12, &label_trend, icon_trend, 18, 30},          {13, &label_events, icon_events, 98, 30},
    {14, &label_reports, icon_reports, 178, 30},     {15, &label_preferences, icon_preferences, 258, 30},
};

const lang_text text_monitoring_status = {{"MONITORING STATUS:"}};
const lang_text text_card_retries = {{"Card write retries"}};
const lang_text text_card_bad = {{"Card is BAD!"}};
const lang_text text_forced_off = {{"Forced mon off!"}};
const lang_text text_start_time = {{"START TIME:"}};
const lang_text text_circuit_type = {{"CIRCUIT TYPE:"}};
const lang_text text_memory_card = {{"MEMORY CARD:"}};
const lang_text text_filename = {{"FILENAME:"}};
const lang_text text_cycles_saved = {{"CYCLES SAVED:"}};
const lang_text text_events_saved = {{"EVENTS SAVED:"}};
const lang_text text_journals_logged = {{"JOURNALS LOGGED:"}};
const lang_text text_not_calibrated = {{"Not Calibrated"}};
const lang_text text_free = {{"Free"}};
const lang_text text_full = {{"FULL"}};
const lang_text text_done = {{"DONE"}};
const lang_text text_on = {{"ON"}};
const lang_text text_armed = {{"ARMED"}};
const lang_text text_off = {{"OFF"}};

// The home page leaves a status beyond the table blank.
const char* card_status_name(uint32_t status) { return status < 7 ? card_status_text(status) : ""; }

// A run of the model name in a single colour; a name is one or more of these drawn one after the
// other.
struct model_piece_type {
    const char* text;
    int32_t color;  // -1: the skin's accent
};
// Stands in for a colour number and is looked up at each drawing, so these pieces follow the skin.
constexpr int32_t accent = -1;

// Prints the name at the caller's cursor in the caller's font and leaves the last piece's colour
// set. Every name ends in a blank, which separates it from the version that draw_home_status
// prints next.
void draw_model_line(draw_context_type* context) {
    static const model_piece_type type0[] = {{"Meridane ", 129}};
    static const model_piece_type type1[] = {{"Power", color_ink}, {"Quorvane ", 88}};
    static const model_piece_type type2[] = {{"Power", 46}, {"Quorvane ", 88}, {"QT7 ", 46}};
    static const model_piece_type type3[] = {{"Meridana 625S ", accent}};
    static const model_piece_type type4[] = {{"Solvantis", 26}, {" 625J ", color_ink}};
    static const model_piece_type type5[] = {{"Solvantis ", accent}};
    static const model_piece_type type6[] = {{"Meridane ", 146}, {"6250 ", 84}};
    static const model_piece_type type7[] = {{"Power", color_ink}, {"Quorvane ", 146}};
    struct line_type {
        const model_piece_type* pieces;
        uint32_t count;
    };
    // Indexed by instrument type. The counts are kept by hand and must match the arrays above: one
    // too high reads past the array, one too low drops the end of the name.
    static const line_type lines[8] = {{type0, 1}, {type1, 2}, {type2, 3}, {type3, 1},
                                       {type4, 2}, {type5, 1}, {type6, 2}, {type7, 2}};
    uint16_t type = instrument_identity.instrument_type;
    // An unknown type prints no name and keeps the index inside the eight lines.
    if (type >= 8) return;
    for (uint32_t i = 0; i < lines[type].count; ++i) {
        const model_piece_type& piece = lines[type].pieces[i];
        set_draw_color(piece.color == accent ? skin_accent_color() : piece.color, context);
        draw_string(piece.text, context);
    }
}

// The first condition that holds wins: with recording_full and monitoring_on both set the word is
// FULL, not ON. ARMED needs monitoring off and either an immediate start or a start time that is
// set.
void draw_status_word(draw_context_type* context) {
    const lang_text* word = &text_off;
    int32_t color = color_grey;
    if (setup_block.recording_full) {
        word = &text_full;
        color = color_ink;
    } else if (setup_block.recording_done) {
        word = &text_done;
        color = color_ink;
    } else if (setup_block.monitoring_on) {
        word = &text_on;
        color = color_red;
    } else if (setup_block.start_now || setup_block.start_time != no_time) {
        word = &text_armed;
        color = color_red;
    }
    set_draw_color(color, context);
    // Also the start of the values column: draw_home_status goes on from here with newlines alone
    // and never sets the cursor again.
    move_text_cursor(120, 219, context);
    draw_string(lang(*word), context);
}

}  // namespace

// Paints what stays the same between clock redraws. The zones are cleared before the buttons are
// drawn, so the copy taken at the end holds none from an earlier page.
void draw_home_background() {
    draw_context_type* context = &home_context;
    init_draw_context(context_display, context);
    clear_touch_zones();
    clear_display(context);
    set_draw_color(color_ink, context);
    set_font(font_bold, context);
    for (const home_button_type& b : home_buttons)
        draw_home_button(b.id, b.x, b.y, home_icons[b.icon], lang(*b.label), context);
    set_draw_color(color_pale_grey, context);
    fill_rect(256, 170, 319, 239, context);
    // The lines run along the edges of the pale corner, so they come after the fill, which would
    // otherwise cover them.
    set_draw_color(color_grey, context);
    draw_line(0, 170, 319, 170, line_solid, context);
    draw_line(256, 170, 256, 239, line_solid, context);
    // Picture and zones are kept here, before any clock or status text exists; anything drawn
    // earlier becomes part of every later redraw.
    save_screen(context);
    home_zones = touch_zone_table;
    update_display(context);
    set_draw_color(color_ink, context);
}

// Repaints the changing part over the restored background, so old digits and texts need no
// erasing. The display is updated once, after everything is drawn.
void draw_home_clock_and_status(const calendar_type& now) {
    draw_context_type* context = &home_context;
    restore_screen(context);
    // Drops whatever zones the previous pass or another page left, so they cannot pile up from one
    // redraw to the next.
    touch_zone_table = home_zones;
    set_draw_color(color_ink, context);
    set_font(font_medium, context);
    move_text_cursor(262, 229, context);
    print_date(now, context);
    int32_t style = system_setup_record.clock_style;
    // Style 2 is the clock with hands. Any other style prints the time as text: style 1 in the
    // medium font from x = 262, the rest in the regular font from x = 256.
    if (style == 2) {
        // Confines face and hands to a 40 by 40 square around (288, 200). The window must be given
        // up again before the status text, which lies outside it.
        set_clip_window(268, 180, 308, 220, context);
        draw_clock_face(context);
        draw_clock_hands(now.second, now.minute, now.hour, context);
        set_clip_window(0, 0, 0, 0, context);
    } else {
        uint32_t x = 256;
        set_font(font_regular, context);
        if (style == 1) {
            x = 262;
            set_font(font_medium, context);
        }
        move_text_cursor(x, 200, context);
        set_draw_color(color_ink, context);
        print_clock_time(now, style, context);
    }
    draw_home_status(context);
    draw_home_header(context);
    update_display(context);
}

// Writes two columns in separate passes, the labels from x = 1 and the values from x = 120, both
// starting at y = 219. They line up only because both passes emit the same newlines: status, card
// warnings or start time, circuit, card, file name, count, journals. A row added to one pass needs
// its partner in the other.
void draw_home_status(draw_context_type* context) {
    // 1. Model, version and serial number.
    set_draw_color(color_ink, context);
    set_font(font_bold, context);
    move_text_cursor(1, 229, context);
    draw_model_line(context);
    set_draw_color(color_ink, context);
    version_stamp_type version = setup_block.version_stamp;
    draw_printf(context, "%c %d.%d.%d", version.letter, version.major, version.minor, version.build);
    set_font(font_small, context);
    // The identity copy may come from a data file: read no further than it.
    draw_printf(context, " S/N: %.*s", static_cast<int>(sizeof setup_block.identity_copy.serial_number),
                setup_block.identity_copy.serial_number);

    // 2.-7. The labels.
    set_font(font_small, context);
    set_draw_color(color_dark_grey, context);
    move_text_cursor(1, 219, context);
    draw_string(lang(text_monitoring_status), context);
    draw_string("\n", context);
    // The three warnings share the second row. With 3 retries and a fatal card it reads "Card
    // write retries: 3 Card is BAD!  Forced mon off!".
    bool retries = setup_block.card_write_retries != 0;
    bool fatal = setup_block.card_fatal_warning != 0;
    bool overrun = setup_block.card_overrun_warning != 0;
    if (retries) {
        set_draw_color(color_red, context);
        draw_string(lang(text_card_retries), context);
        draw_printf(context, ": %d ", static_cast<int>(setup_block.card_write_retries));
    }
    if (fatal) {
        set_draw_color(color_red, context);
        draw_string(lang(text_card_bad), context);
        draw_string("  ", context);
    }
    // A fatal card implies the forced stop, so either flag shows this text; retries alone do not.
    if (overrun || fatal) {
        set_draw_color(color_red, context);
        draw_string(lang(text_forced_off), context);
    }
    // Warnings take the place of the start time. The same test guards its value further down, so
    // label and value appear or vanish together.
    bool card_trouble = retries || fatal || overrun;
    if (!card_trouble && setup_block.monitoring_on) {
        set_draw_color(color_dark_grey, context);
        draw_string(lang(text_start_time), context);
    }
    // The warnings may have left red set; the remaining labels are grey again.
    set_draw_color(color_dark_grey, context);
    draw_string("\n", context);
    // The fourth label depends on characterizer_mode and must agree with the choice of value near
    // the end of this function.
    const lang_text* labels[5] = {&text_circuit_type, &text_memory_card, &text_filename,
                                  setup_block.characterizer_mode == 0 ? &text_cycles_saved : &text_events_saved,
                                  &text_journals_logged};
    for (const lang_text* label : labels) {
        draw_string(lang(*label), context);
        draw_string("\n", context);
    }

    // 8.-9. Status word, calibration, start time.
    set_draw_color(color_ink, context);
    draw_status_word(context);
    if (run_state.not_calibrated) {
        set_draw_color(color_red, context);
        draw_string("  ", context);
        draw_string(lang(text_not_calibrated), context);
        set_draw_color(color_ink, context);
    }
    // This newline and the one after the start time are drawn in every case, so an empty second
    // row still keeps the values beside their labels.
    draw_string("\n", context);
    if (!card_trouble && setup_block.monitoring_on) {
        timestamp_type start = setup_block.recording_start;
        print_timestamp_datetime(start, context);
    }
    draw_string("\n", context);

    // 10. The values column.
    uint16_t circuit = setup_block.circuit_type;
    // An unknown circuit type leaves its row blank but does not shift the rows below.
    const char* circuit_name = circuit < 8 ? circuit_type_name(circuit) : "";
    // Shown with the word "Free": the card's free space, not its size.
    double megabytes = card_info.free_bytes / 1048576.0;
    // Limits the print to the size of the field, so a name that fills it without a terminating
    // zero is not read past its end.
    int name_length = static_cast<int>(sizeof card_info.name);
    // While monitoring runs, the free space is shown whatever the card status says; the status
    // counts only when it is off.
    if (setup_block.monitoring_on) {
        set_draw_color(color_ink, context);
        draw_string(circuit_name, context);
        draw_printf(context, "\n%.2f MB %s", megabytes, lang(text_free));
        draw_printf(context, "\n%.*s", name_length, card_info.name);
    } else {
        set_draw_color(color_grey, context);
        draw_string(circuit_name, context);
        draw_string("\n", context);
        uint32_t status = card_info.status;
        // Status 4 gives the free space and the status text in red; 0, 5 and 6 give the text
        // alone, and the others the free space alone.
        if (status == 4) {
            set_draw_color(color_red, context);
            draw_printf(context, "%.2f MB ", megabytes);
            draw_string(card_status_name(status), context);
        } else if (status == 0 || status == 5 || status == 6) {
            draw_string(card_status_name(status), context);
        } else {
            draw_printf(context, "%.2f MB %s", megabytes, lang(text_free));
        }
        // Status 4 left red set, and the file name and counts below must not inherit it.
        set_draw_color(color_ink, context);
        draw_printf(context, "\n%.*s", name_length, card_info.name);
    }
    if (setup_block.characterizer_mode == 0)
        draw_printf(context, "\n%.1f", static_cast<double>(setup_block.cycles_saved / 2));
    else
        draw_printf(context, "\n%d", static_cast<int32_t>(setup_block.events_saved));
    // The row shows one total over the ten journal counters.
    uint32_t journals = 0;
    for (int c = 0; c < 10; ++c) journals += setup_block.journal_counters[c];
    draw_printf(context, "\n%d", static_cast<int32_t>(journals));

    // 11.
    home_status_hook(context);
    draw_time_sync_tag(context);
}

void draw_home_header(draw_context_type* context) {
    draw_large_button(6, 106, 0, 106, 20, context);
    set_font(font_bold, context);
    const char* text = setup_block.monitoring_on == 1 ? lang(label_stop) : lang(label_start_setup);
    set_draw_color(color_ink, context);
    uint32_t w = string_width(text, font_bold);
    // Centres the label on the button, which starts at x = 106 and is 106 wide: a text of 40
    // starts at 106 + 33 = 139. A text too wide starts at the left edge, as the unsigned
    // difference would wrap round.
    move_text_cursor(106 + (w < 106 ? (106 - w) / 2 : 0), 4, context);
    draw_string(text, context);
}

void home_status_hook(draw_context_type*) {}

// Draws nothing for state 0; state 1 gets colour 195 and any other state green.
void draw_time_sync_tag(draw_context_type* context) {
    uint16_t state = time_sync_hook();
    if (state == 0) return;
    uint32_t w = string_width("TIME SYNC", font_small);
    // Right-aligned to x = 254, just left of the clock corner: a width of 50 gives x = 204. The
    // test keeps the unsigned subtraction from wrapping.
    uint32_t x = w < 254 ? 254 - w : 0;
    set_draw_color(state == 1 ? 195 : color_green, context);
    fill_rect(x, 232, 254, 238, context);
    set_draw_color(color_white, context);
    set_font(font_small, context);
    move_text_cursor(x, 232, context);
    draw_string("TIME SYNC", context);
}

// Drawn over the present picture without clearing it, but with the zones cleared, so the buttons
// still visible around the box do not respond. It leaves the saved screen and home_zones alone; a
// clock redraw while the menu is up would bring the home page back over it.
void draw_reports_menu() {
    draw_context_type* context = &home_context;
    init_draw_context(context_display, context);
    clear_touch_zones();
    set_draw_color(color_white, context);
    draw_round_box(72, 63, 248, 177, 1, context);
    draw_round_frame(72, 63, 248, 177, 2, 0, context);
    set_draw_color(color_ink, context);
    set_font(font_bold, context);
    // Ids 8 and 9 also belong to two home buttons, so whoever handles a touch must know which page
    // is showing.
    draw_home_button(8, 96, 108, home_icons[icon_en50160], lang(label_en50160), context);
    draw_home_button(9, 174, 108, home_icons[icon_status], lang(label_status), context);
    draw_softkey_at(136, 72, lang(keys_cancel));
    update_display(context);
}
