/*
 * Shows the clock and lets the user change the time, the date and the way both are displayed.
 * time_date_screen works on one calendar in memory, which is refreshed from the clock until an
 * edit is accepted and then stays as edited until OK writes it back. Each dialog edits a private
 * copy and hands back just the fields it owns, so cancelling leaves the caller's calendar
 * untouched. Months and days count from 0 throughout: 1 January is month 0, day 0. Date order and
 * clock style are held in locals and reach the record on OK.
 */
#include "screens/setup/time_date.h"

#include <cstdint>
#include <cstring>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"

namespace {

const lang_text keys_time = {{"1=Time"}};
const lang_text keys_date = {{"2=Date"}};
const lang_text keys_date_style = {{"3=Date|Style"}};
const lang_text keys_clock_style = {{"4=Clock|Style"}};
const lang_text text_enter_time = {{"Enter time in 24hr format (hh:mm:ss)"}};
const lang_text text_monitoring_on = {{"Changing this parameter while monitoring is ON is not allowed."}};

// Weekday abbreviations from Sunday, Latin-1 for the Western languages.
const char* const weekday_names[language_count][7] = {
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"S\xF6n", "M\xE5n", "Tis", "Ons", "Tor", "Fre", "L\xF6r"},
    {"Dom", "Lun", "Mar", "Mie", "Jue", "Vie", "Sav"},
    {"Son", "Mon", "Die", "Mit", "Don", "Fre", "Sam"},
    {"Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"},
    {"Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sun", "Ma", "Ti", "Ke", "To", "Pe", "La"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
};

// These bounds serve twice: a date outside them is replaced when the date dialog opens, and the
// keypad gets them as the range for a typed year.
constexpr uint16_t first_year = 2003;
constexpr uint16_t last_year = 2100;

// Repaints the whole screen, touch zones included, from the values passed in. Style 2 draws a
// clock face; other values print the time as text.
void draw_view(const calendar_type& calendar, int32_t order, int32_t style) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    char keys[96];
    fmt_to_buffer_bounded(keys, sizeof keys, "%s,%s,%s,%s,%s,%s", lang(keys_time), lang(keys_date), lang(keys_date_style),
                  lang(keys_clock_style), lang(keys_ok), lang(keys_cancel));
    draw_softkeys_relative(keys);
    set_font(font_large, &context);
    set_draw_color(color_ink, &context);
    move_text_cursor(106, 220, &context);
    print_date_in_order(calendar, order, &context);
    if (style == 2) {
        set_clip_window(80, 40, 240, 200, &context);
        draw_clock_face(&context);
        draw_clock_hands(calendar.second, calendar.minute, calendar.hour, &context);
    } else {
        move_text_cursor(112, 120, &context);
        print_clock_time(calendar, style, &context);
        // The mark shows that the time is in 24-hour form where the hour alone leaves it open:
        // 9:15 gets it, 14:15 does not, because an hour of 13 or more cannot be a 12-hour one.
        if (style == 1 && calendar.hour < 13) draw_string(" (24)", &context);
    }
    update_display(&context);
}

// The year is copied bytewise as 16 bits in the machine's own byte order, so the field's declared
// type and alignment do not matter. set_year is the matching writer.
uint16_t year_of(const calendar_type& c) {
    uint16_t y;
    std::memcpy(&y, &c.year, sizeof y);
    return y;
}
void set_year(calendar_type* c, uint16_t y) { std::memcpy(&c->year, &y, sizeof y); }

// The date editor's day may not pass the month's end (a new month or year).
void clamp_day(calendar_type* c) {
    // Days count from 0, so the last valid one is days - 1. With 29 February 2004 (day 28) moved
    // to 2005, days is 28 and the day becomes 27, the 28th. A count of 0 changes nothing, which
    // keeps days - 1 from wrapping to 255.
    const uint16_t days = days_in_month(*c);
    if (days > 0 && c->day >= days) c->day = uint8_t(days - 1);
}

}  // namespace

// Works on a copy and redraws the dialog after each key until OK or Cancel. ok_only affects the
// drawing alone.
uint8_t edit_time_dialog(uint16_t ok_only, calendar_type* calendar, draw_context_type* context) {
    calendar_type copy;
    std::memcpy(&copy, calendar, sizeof copy);
    for (;;) {
        // The dialog is drawn over whatever is on the display, so the zones of the screen beneath
        // must go, or its keys would stay live. It also drops the zones of the previous pass.
        clear_touch_zones();
        set_draw_color(color_white, context);
        draw_round_box(30, 27, 290, 213, 1, context);
        set_draw_color(color_ink, context);
        draw_round_frame(30, 27, 290, 213, 2, 0, context);
        set_font(font_bold, context);
        draw_string_centered(147, lang(text_enter_time), context);
        set_font(font_large, context);
        uint32_t x = 82;
        const uint8_t values[3] = {copy.hour, copy.minute, copy.second};
        for (int i = 0; i < 3; ++i) {
            draw_int_field(8 + i, x, 104, 1, 1, 2, values[i], context);
            // Steps past two digits of the large font plus a margin of 10. With a font advance of
            // 12, the first colon starts at 82 + 24 + 10 = 116; the next field then starts 4 after
            // the point where the colon text ended.
            x += 2 * uint32_t(context->font_advance) + 6 + 4;
            if (i < 2) {
                set_draw_color(color_ink, context);
                move_text_cursor(x, 107, context);
                draw_string(" : ", context);
                x = uint32_t(context->text_x) + 4;
            }
        }
        if (ok_only) {
            draw_softkey_at(233, 31, lang(keys_ok));
        } else {
            draw_softkey_at(180, 31, lang(keys_ok));
            draw_softkey_at(233, 31, lang(keys_cancel));
        }
        update_display(context);
        const uint8_t key = wait_for_key();
        uint32_t value = 0;
        if (key == 8 && enter_int_value(&value, 2, 0, 23, 0, context) == 5) copy.hour = uint8_t(value);
        if ((key == 9 || key == 10) && enter_int_value(&value, 2, 0, 59, 0, context) == 5)
            (key == 9 ? copy.minute : copy.second) = uint8_t(value);
        if (key == 5) {
            // Copies the time fields one by one, so the date in *calendar is left as it was.
            calendar->hour = copy.hour;
            calendar->minute = copy.minute;
            calendar->second = copy.second;
            return 5;
        }
        if (key == 6) return 6;
    }
}

uint8_t edit_date_dialog(uint16_t ok_only, calendar_type* calendar, draw_context_type* context) {
    calendar_type copy;
    std::memcpy(&copy, calendar, sizeof copy);
    // Month and day count from 0: anything past the month's end, or a year
    // the editor does not offer, opens on 1 January 2003.
    if (copy.month >= 12 || year_of(copy) < first_year || year_of(copy) > last_year ||
        copy.day >= days_in_month(copy)) {
        // The zeroed month and day already mean 1 January, so only the year needs setting. Losing
        // the time in the copy does no harm, because OK copies back month, day and year alone.
        std::memset(&copy, 0, sizeof copy);
        set_year(&copy, first_year);
    }
    for (;;) {
        calendar_type first;
        std::memcpy(&first, &copy, sizeof first);
        // Finds the weekday of the 1st: the date is set to day 0 at midnight, turned into seconds
        // and back, and the conversion fills in first.weekday, which gives the grid its starting
        // column.
        first.day = first.hour = first.minute = first.second = 0;
        seconds_to_calendar(calendar_to_seconds(first), &first);
        const uint8_t selected = theme_color();
        const uint8_t button = skin_accent_color();

        clear_touch_zones();
        set_draw_color(color_white, context);
        draw_round_box(18, 9, 302, 231, 1, context);
        set_draw_color(color_ink, context);
        draw_round_box(18, 9, 302, 231, 0, context);
        set_font(font_bold, context);
        for (uint32_t m = 0; m < 12; ++m) {
            // Two columns of six months, with y growing upwards. August (m = 7) lands at x = 60, y
            // = 195 - 27 = 168.
            const uint32_t x = m < 6 ? 24 : 60;
            const uint32_t y = 195 - 27 * (m % 6);
            add_touch_zone(int32_t(38 + m), int32_t(x), int32_t(y), int32_t(x + 24), int32_t(y + 18), 1);
            if (m == copy.month) {
                set_draw_color(button, context);
                fill_rect(x, y, x + 24, y + 18, context);
                set_draw_color(selected, context);
            } else {
                set_draw_color(button, context);
            }
            draw_rect(x, y, x + 24, y + 18, 0, context);
            set_draw_color(color_ink, context);
            draw_string_at(x + 2, y + 4, month_name(m), context);
        }
        draw_rect(96, 36, 290, 222, 0, context);
        // A language index outside the name table falls back to row 0, English.
        const uint32_t lang_row = language_index < uint32_t(language_count) ? language_index : 0;
        for (uint32_t d = 0; d < 7; ++d) draw_string_at(110 + 24 * d, 205, weekday_names[lang_row][d], context);
        const uint16_t days = days_in_month(copy);
        uint32_t column = first.weekday % 7;
        // A month can span six rows. The last then starts at 173 - 5 * 27 = 38, just above the
        // frame's lower edge at 36.
        uint32_t y = 173;
        for (uint32_t day = 0; day < days; ++day) {
            const uint32_t x = 108 + 24 * column;
            if (day == copy.day) {
                set_draw_color(button, context);
                fill_rect(x, y, x + 24, y + 27, context);
            }
            set_draw_color(button, context);
            draw_rect(x, y, x + 24, y + 27, 0, context);
            set_draw_color(color_ink, context);
            move_text_cursor(x + 6, y + 9, context);
            draw_printf(context, "%d", int(day + 1));
            // Day zones take codes 7 to 37 and month zones 38 to 49, clear of 1 for the year, 5
            // for OK and 6 for Cancel. The key tests below rely on these ranges staying apart.
            add_touch_zone(int32_t(7 + day), int32_t(x + 1), int32_t(y + 1), int32_t(x + 23), int32_t(y + 26), 1);
            if (++column > 6) {
                column = 0;
                y -= 27;
            }
        }
        draw_int_field(1, 30, 22, 1, 1, 4, year_of(copy), context);
        if (ok_only) {
            draw_softkey_at(237, 13, lang(keys_ok));
        } else {
            draw_softkey_at(184, 13, lang(keys_ok));
            draw_softkey_at(237, 13, lang(keys_cancel));
        }
        update_display(context);
        const uint8_t key = wait_for_key();
        if (key == 1) {
            uint32_t value = 0;
            if (enter_int_value(&value, 4, first_year, last_year, 0, context) == 5) {
                set_year(&copy, uint16_t(value));
                clamp_day(&copy);
            }
        } else if (key >= 7 && key < 7 + days) {
            copy.day = uint8_t(key - 7);
        } else if (key >= 38 && key <= 49) {
            copy.month = uint8_t(key - 38);
            // Going back to the 1st keeps the day valid in a shorter month, so no clamp is needed:
            // 31 January becomes 1 February.
            copy.day = 0;
        } else if (key == 5) {
            calendar->month = copy.month;
            calendar->day = copy.day;
            set_year(calendar, year_of(copy));
            return 5;
        } else if (key == 6) {
            return 6;
        }
    }
}

uint8_t time_date_screen(system_setup_type* record) {
    int32_t order, style;
    // Both settings are copied as four raw bytes, and are written back the same way on OK.
    std::memcpy(&order, &record->date_order, sizeof order);
    std::memcpy(&style, &record->clock_style, sizeof style);
    calendar_type calendar;
    rtc_get(&calendar);
    bool pending = false;
    for (;;) {
        draw_view(calendar, order, style);
        const uint8_t key = wait_key();
        if (key == 1 || key == 2) {
            // Monitoring blocks changes to the clock itself; date order and clock style can still
            // be changed and stored.
            if (setup_block.monitoring_on) {
                message_box(lang(text_monitoring_on), lang(keys_ok));
            } else {
                draw_context_type context;
                init_draw_context(context_display, &context);
                set_font(font_large, &context);
                move_text_cursor(112, 120, &context);
                const uint8_t result = key == 1 ? edit_time_dialog(1, &calendar, &context)
                                                : edit_date_dialog(0, &calendar, &context);
                if (result == 5) pending = true;
            }
            continue;
        }
        if (key == 3) order = (order + 1) % 3;
        if (key == 4) style = (style + 1) % 3;
        // The remainder of a negative number is not positive in C++, so a negative stored value
        // could survive the step above: -5 gives -4 % 3 = -1, which becomes 0 here.
        if (order < 0) order = 0;
        if (style < 0) style = 0;
        if (key == 5) {
            if (pending) {
                rtc_set_time(calendar);
                rtc_set_date(calendar);
                pending = false;
                backlight_on();
            }
            std::memcpy(&record->date_order, &order, sizeof order);
            std::memcpy(&record->clock_style, &style, sizeof style);
            return 5;
        }
        if (key == 6) return 6;
        // Once an edit is pending the clock is no longer read, as that would overwrite the edited
        // values before OK stores them.
        if (!pending) rtc_get(&calendar);
    }
}
