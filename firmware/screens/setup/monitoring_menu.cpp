/*
 * Runs the menu that starts monitoring now, schedules it, or opens the trigger and interval
 * settings. The screens share setup_block: monitoring_menu clears the old schedule after each key,
 * then schedule_choice_dialog passes control to one of two schedule screens, which write
 * start_time and stop_time only once the entry is accepted. Their result 5 travels back through
 * the dialog, which resets the recording counters, and makes monitoring_menu leave with 6. The
 * schedule screens keep each time both as seconds, for checking and storing, and as a calendar,
 * for showing and editing.
 */
#include "screens/setup/monitoring_menu.h"

#include <cstring>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keyboard.h"
#include "display/keypad.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/dsp_setup.h"
#include "screens/setup/capture_channels.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/journal_intervals.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/probes.h"
#include "screens/setup/rms_variation.h"
#include "screens/setup/setup_screens.h"
#include "screens/setup/setup_summary.h"
#include "screens/setup/setup_wizard.h"
#include "screens/setup/time_date.h"
#include "screens/setup/transient_limits.h"
#include "storage/card_info.h"
#include "storage/data_files.h"

namespace {

// Item n comes back from wait_for_key as key 7 + n, so item 1 is 8 and item 5 is 12. Reordering
// the items means reordering the cases in monitoring_menu.
const lang_text monitoring_menu_text = {
    {"\bMonitoring Menu\b||1 Start Now!|2 Monitor using Start and End times.|3 Modify Trigger Parameters and "
     "Intervals.|4 View Setup Summary.|5 Save Setup Template to Card."}};
const lang_text template_prompt = {{"Enter Setup Template Name:"}};
const lang_text template_saved = {{"Setup Template Saved"}};
const lang_text card_write_error = {{"Card Write Error!"}};
const lang_text monitor_using = {{"Monitor Using:"}};
const lang_text start_end_label = {{"Start & End time"}};
const lang_text time_interval_label = {{"Time Interval"}};
const lang_text control_title = {{"\bMonitoring Control Menu\b|||"}};
const lang_text start_at = {{"Start at:"}};
const lang_text end_at = {{"End at:"}};
const lang_text interval_label = {{"Interval:"}};
const lang_text daily_label = {{"Daily"}};
const lang_text weekly_label = {{"Weekly"}};
const lang_text biweekly_label = {{"Bi-Weekly:"}};
const lang_text custom_label = {{"Custom"}};
const lang_text days_label = {{"Days"}};
const lang_text invalid_entry = {{"Invalid Entry!"}};
const lang_text start_in_past = {{"Start time/date is less than present time/date!"}};
const lang_text end_before_start = {{"End time/date is less than Start time/date!"}};
// The bare line break between items 4 and 5 takes no key: they are 11 and 12, and item 9 is 16.
const lang_text trigger_menu_text = {
    {"\bTrigger Parameters and Intervals\b||1 Transients|2 RMS Variation|3 Waveform Capture|4 Characterizer "
     "Options|\n|5 Journal Limit|6 Journal Interval|7 Site Name|8 Scale Factors|9 Current Probes"}};
const lang_text trigger_menu_en50160 = {{"\bTrigger Parameters and Intervals\b||1 EN50160"}};
const lang_text keys_change = {{"1=Change"}};

constexpr uint32_t hour_seconds = 3600;
constexpr uint32_t day_seconds = 86400;

// The calendar ends with 2100: a schedule that would end later cannot be
// shown or armed.
uint32_t calendar_end() {
    // Month and day count from zero here, so 11 and 30 stand for 31 December.
    calendar_type last{};
    last.year = 2100;
    last.month = 11;
    last.day = 30;
    last.hour = 23;
    last.minute = 59;
    last.second = 59;
    return calendar_to_seconds(last);
}

// The next whole hour after now (a time on the hour gives the following one).
uint32_t next_whole_hour() { return (current_time_seconds() + hour_seconds) / hour_seconds * hour_seconds; }

void print_date_at(uint32_t x, uint32_t y, const calendar_type& c, draw_context_type* context) {
    move_text_cursor(x, y, context);
    print_date(c, context);
}
void print_time_at(uint32_t x, uint32_t y, const calendar_type& c, draw_context_type* context) {
    move_text_cursor(x, y, context);
    print_time_hms(c, context);
}

// A schedule row on list line n: the label, then a date and a time button.
void draw_schedule_row(uint32_t line, const char* label, uint32_t label_x, uint32_t date_x, int32_t date_key,
                       const calendar_type& c, draw_context_type* context) {
    // The list line sets text_y, which is read back so that the label, both buttons, the date and
    // the time share one baseline.
    move_to_list_line(line, context);
    uint32_t y = static_cast<uint32_t>(context->text_y);
    set_text_x(label_x, context);
    draw_string(label, context);
    draw_button(date_key, date_x, y - 4, 20, 20, context);
    print_date_at(date_x + 30, y, c, context);
    draw_button(date_key + 1, date_x + 114, y - 4, 20, 20, context);
    print_time_at(date_x + 144, y, c, context);
}

// Relies on each row having an even key for its date and the next odd key for its time, as 8 and 9
// or 10 and 11. The seconds are recomputed only on 5, so a dialog that changed *c and returned
// something else would leave the row showing a time other than the one checked on OK.
void edit_calendar(key_code key, calendar_type* c, uint32_t* seconds, draw_context_type* context) {
    uint8_t r = (key % 2 == 0) ? edit_date_dialog(0, c, context) : edit_time_dialog(0, c, context);
    if (r == 5) *seconds = calendar_to_seconds(*c);
}

}  // namespace

uint8_t monitoring_menu() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    for (;;) {
        clear_display(&context);
        clear_touch_zones();
        set_font(font_regular, &context);
        draw_menu(lang(monitoring_menu_text));
        draw_softkeys(lang(keys_exit));
        update_display(&context);
        key_code key = wait_for_key();
        // Any choice disarms an earlier schedule; only Start Now or an
        // accepted schedule arms a new one.
        setup_block.recording_done = 0;
        setup_block.repeat_kind = 0;
        setup_block.start_time = no_time;
        setup_block.stop_time = no_time;
        switch (key) {
        case 6:
            return 6;
        case 8:
            setup_block.user_forced_off = 0;
            // start_time and stop_time stay at no_time on this path, as cleared above.
            setup_block.start_now = 1;
            return 8;
        case 9:
            // An accepted schedule has to leave the menu at once: one more key in this loop would
            // wipe the times just stored.
            if (schedule_choice_dialog() == 5) return 6;
            break;
        case 10:
            trigger_parameters_menu();
            break;
        case 11:
            setup_summary_screen();
            break;
        case 12:
            // The length is that of name_buffer, so site_name must be at least as long. The zero
            // at index 32 limits the suggested name to 32 characters.
            std::memcpy(run_state.name_buffer, setup_block.site_name, sizeof run_state.name_buffer);
            run_state.name_buffer[32] = 0;
            if (keyboard_entry(lang(template_prompt), run_state.name_buffer) == 5) {
                // Success is 6 here, while in the keyboard call just above 5 means accepted.
                if (card_save_setup_template(run_state.name_buffer) == 6)
                    message_box(lang(template_saved), lang(keys_ok));
                else
                    message_box(lang(card_write_error), lang(keys_ok));
            }
            break;
        default:
            break;
        }
    }
}

uint8_t schedule_choice_dialog() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_draw_color(color_white, &context);
    draw_round_box(60, 63, 260, 177, 1, &context);
    set_draw_color(color_ink, &context);
    draw_round_frame(60, 63, 260, 177, 2, 1, &context);
    draw_round_box(63, 66, 257, 174, 0, &context);
    clear_touch_zones();
    set_font(font_bold, &context);
    draw_string_at(72, 159, lang(monitor_using), &context);
    draw_button(8, 72, 128, 20, 20, &context);
    draw_string_at(97, 132, lang(start_end_label), &context);
    draw_button(9, 72, 97, 20, 20, &context);
    draw_string_at(97, 101, lang(time_interval_label), &context);
    draw_softkey_at(202, 68, lang(keys_cancel));
    update_display(&context);
    key_code key = wait_for_key();
    // Starts as the key itself, so Cancel is returned as 6 without opening a schedule screen.
    uint8_t r = key;
    if (key == 8)
        r = start_end_schedule_screen();
    else if (key == 9)
        r = interval_schedule_screen();
    if (r == 5) {
        // Reached only with result 5, so backing out of a schedule keeps the earlier counts.
        setup_block.events_saved = 0;
        setup_block.cycles_saved = 0;
        std::memset(setup_block.journal_counters, 0, sizeof setup_block.journal_counters);
    }
    return r;
}

uint8_t start_end_schedule_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    // At 10:20 this offers 11:00 today as the start and 11:00 a week later as the end.
    uint32_t start = next_whole_hour();
    uint32_t end = start + 7 * day_seconds;
    calendar_type start_c{}, end_c{};
    seconds_to_calendar(start, &start_c);
    seconds_to_calendar(end, &end_c);
    for (;;) {
        clear_display(&context);
        clear_touch_zones();
        set_font(font_bold, &context);
        draw_menu(lang(control_title));
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_schedule_row(0, lang(start_at), 24, 108, 8, start_c, &context);
        draw_schedule_row(1, lang(end_at), 24, 108, 10, end_c, &context);
        draw_softkeys(lang(keys_ok));
        draw_softkeys(lang(keys_cancel));
        update_display(&context);
        key_code key;
        // A zero means no key yet; each such turn repaints the clock, clearing its strip first so
        // that old digits do not show through.
        while ((key = wait_key()) == 0) {
            calendar_type now{};
            rtc_get(&now);
            clear_rect(12, 30, 240, 46, &context);
            set_font(font_large, &context);
            print_date_at(12, 30, now, &context);
            print_time_at(132, 30, now, &context);
            set_font(font_bold, &context);
            update_display(&context);
        }
        if (key == 8 || key == 9) {
            edit_calendar(key, &start_c, &start, &context);
        } else if (key == 10 || key == 11) {
            edit_calendar(key, &end_c, &end, &context);
        } else if (key == 6) {
            return 6;
        } else if (key == 5) {
            // Read again at OK, because the offered start may have passed while the screen stood
            // open.
            uint32_t now = current_time_seconds();
            const char* message = nullptr;
            // The double fault must be tested first, or the later branches would report only half
            // of it. At 10:20, start 09:00 with end 08:00 gives the general message, start 09:00
            // with end 12:00 gives the past one, and 12:00 for both gives the end one, since equal
            // times are refused too. On acceptance start lies before end, so checking end against
            // the calendar covers both.
            if ((start <= now && start >= end) || end > calendar_end())
                message = lang(invalid_entry);
            else if (start <= now)
                message = lang(start_in_past);
            else if (start >= end)
                message = lang(end_before_start);
            if (message == nullptr) {
                // repeat_kind is not set here; it keeps the 0 that monitoring_menu wrote before
                // opening the dialog.
                setup_block.start_time = start;
                setup_block.stop_time = end;
                return 5;
            }
            message_box(message, lang(keys_ok));
        }
    }
}

uint8_t interval_schedule_screen() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    uint32_t choice = 1;
    uint32_t period = day_seconds;
    // Kept apart from period so that a custom length survives a switch to Weekly and back.
    uint32_t custom = day_seconds;
    uint32_t start = next_whole_hour();
    calendar_type start_c{};
    seconds_to_calendar(start, &start_c);
    static const lang_text* const labels[4] = {&daily_label, &weekly_label, &biweekly_label, &custom_label};
    static const uint32_t codes[4] = {1, 2, 4, 8};
    // Has no entry for Custom, whose length varies; key 13 therefore needs its own branch below,
    // as key - 10 would index past the end.
    static const uint32_t periods[3] = {day_seconds, 7 * day_seconds, 14 * day_seconds};
    for (;;) {
        clear_display(&context);
        clear_touch_zones();
        set_font(font_bold, &context);
        draw_menu(lang(control_title));
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_schedule_row(0, lang(start_at), 24, 96, 8, start_c, &context);
        move_to_list_line(1, &context);
        uint32_t y = static_cast<uint32_t>(context.text_y);
        draw_string_at(24, y, lang(interval_label), &context);
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t by = y - 36 * i;
            draw_check_box(static_cast<int32_t>(10 + i), 99, by, 13, codes[i] == choice ? 1 : 0, 0, &context);
            set_font(font_bold, &context);
            draw_string_at(99 + 22, by, lang(*labels[i]), &context);
            if (i == 3) draw_printf(&context, " (%d %s)", static_cast<int>(custom / day_seconds), lang(days_label));
        }
        // Drawn under the same condition that lets key 1 through below; the two tests belong
        // together.
        if (choice == 8) draw_softkeys(lang(keys_change));
        draw_softkeys(lang(keys_ok));
        draw_softkeys(lang(keys_cancel));
        update_display(&context);
        key_code key;
        while ((key = wait_key()) == 0) {
            calendar_type now{};
            rtc_get(&now);
            clear_rect(206, 228, 319, 239, &context);
            set_font(font_medium, &context);
            move_text_cursor(206, 227, &context);
            print_time_hms(now, &context);
            draw_string(" ", &context);
            print_date(now, &context);
            set_font(font_bold, &context);
            update_display(&context);
        }
        if (key == 1 && choice == 8) {
            uint32_t days = custom / day_seconds;
            if (enter_int_value(&days, 6, 1, 3600, 0, &context) == 5) {
                custom = days * day_seconds;
                // Custom is already the chosen box here, so period must follow at once or OK would
                // use the old length. Thirty days become 2,592,000 seconds in both.
                period = custom;
            }
        } else if (key == 8 || key == 9) {
            edit_calendar(key, &start_c, &start, &context);
        } else if (key >= 10 && key <= 12) {
            // Key 11, for example, gives code 2 and 604,800 seconds, one week.
            choice = codes[key - 10];
            period = periods[key - 10];
        } else if (key == 13) {
            choice = 8;
            period = custom;
        } else if (key == 6) {
            return 6;
        } else if (key == 5) {
            // Summed in 64 bits because a 32-bit sum could wrap to a small value and pass. Once
            // the test holds, the 32-bit sum stored below fits, since calendar_end() is itself 32
            // bits wide.
            if (uint64_t(start) + period > calendar_end()) {
                message_box(lang(invalid_entry), lang(keys_ok));
            } else if (current_time_seconds() < start) {
                // Sets this schedule apart from a start and end one. The chosen box is not stored;
                // its length remains only as stop_time minus start_time.
                setup_block.repeat_kind = 1;
                setup_block.start_time = start;
                setup_block.stop_time = start + period;
                return 5;
            } else {
                message_box(lang(start_in_past), lang(keys_ok));
            }
        }
    }
}

uint8_t trigger_parameters_menu() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    for (;;) {
        // Read on every pass, so a mode changed by one of the screens opened below shows at the
        // next drawing.
        bool en50160 = setup_block.monitoring_mode == mode_en50160;
        clear_display(&context);
        clear_touch_zones();
        set_font(font_bold, &context);
        draw_menu(lang(en50160 ? trigger_menu_en50160 : trigger_menu_text));
        draw_softkeys(lang(keys_exit));
        update_display(&context);
        key_code key = wait_for_key();
        switch (key) {
        case 5:
        // Both keys simply go back: monitoring_menu ignores the result and draws itself again.
        case 6:
            return key;
        case 8:
            if (en50160)
                en50160_options_dialog();
            else
                transient_limits_screen();
            break;
        case 9:
            rms_variation_setup();
            break;
        case 10:
            waveform_capture_screen();
            break;
        case 11:
            characterizer_mode_dialog();
            break;
        case 12:
            journal_limits_menu();
            break;
        case 13:
            journal_intervals_menu();
            break;
        case 14:
            enter_site_name();
            break;
        case 15:
            // Scales are recomputed only when the new factors were accepted.
            if (scale_factor_screen(1) == 5) update_channel_scales();
            break;
        // The braces give currents its own scope; without them the jump to default would cross its
        // initialisation, which C++ does not allow.
        case 16: {
            uint16_t currents = setup_block.currents_enabled;
            // A toggled currents switch stays even when the probes are
            // cancelled, so the scales must follow it either way.
            if (current_probe_screen(1) == 5 || setup_block.currents_enabled != currents) update_channel_scales();
            break;
        }
        default:
            break;
        }
    }
}
