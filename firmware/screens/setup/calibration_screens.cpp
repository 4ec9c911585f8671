// The factory side of the Diag menu: the calibration menu with its two
// guided scale calibrations, the memory tests and the real-time clock
// calibration. The numeric work of each step is the measurement engine's;
// these screens fix the order of the steps, the stimuli and the prompts.
// Their texts are English only.
#include <cmath>
#include <cstdint>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keypad.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/calibration.h"
#include "measure/dsp_setup.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/service_screens.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text text_offset_title = {{"\bOffset Cal\b"}};
const lang_text text_short_inputs = {{"Short out inputs."}};
const lang_text text_collecting = {{"Collecting samples ...\nPlease wait."}};
const lang_text text_stimulus_applied = {{"Stimulus applied?"}};
const lang_text text_values_bad = {{"ERROR: Values are BAD"}};

const char* const calibration_menu_text =
    "\bCalibration Menu\b|0 LF Calib.|1 FAST Bd. Calib.|2 Read from Flash to local.|3 Dump local to screen.|"
    "4 Dump local to HTML.\n|5 Fake Cal.|6 Use Multi Cal|7 Set HW options|8 Memory Tests|9 RTC Calibration";
const char* const memory_menu_text = "\bCalibration Menu\b|1 Mem Read.|2 Destructive FLASH Test";

// The three AC points: volts, amps.
constexpr float ac_points[3][2] = {{20.0f, 0.1f}, {120.0f, 1.0f}, {600.0f, 2.8f}};
// Passed unchanged with each AC point's measuring step (code 1); the other steps get null in its
// place.
constexpr uint16_t ac_reference_points[2] = {1, 1};
// The index is the side being calibrated: 0 is the volts connector at 400 V, 1 the amps connector
// at 1 V. dc_stimulus_texts must keep the same order, because the prompt, the applied stimulus and
// the value given to the engine share that index.
constexpr float dc_stimuli[2] = {400.0f, 1.0f};
const char* const dc_stimulus_texts[2] = {"400 VDC to Volts connector.", "1 VDC to Amps conn."};

// Drops every other key, so the screen on show has to offer the wanted one or the loop does not
// end. Callers pair show_tables(keys_exit) with 6 and show_tables(keys_ok) with 5.
void wait_for(uint8_t wanted) {
    while (wait_key() != wanted) {
    }
}

// A cleared frame with a title tab; the context is left in font 0, ink.
void titled_frame(const char* title, draw_context_type* context) {
    // The frame is not sent to the display here, so that callers can add their own text before
    // they call update_display().
    init_draw_context(context_display, context);
    clear_display(context);
    clear_touch_zones();
    draw_screen_title(title, context);
    set_font(font_regular, context);
    set_draw_color(color_ink, context);
}

// The box shown while a step collects samples, with the key that cancels
// the step drawn after it so that it answers while the box is up.
void collecting_box() {
    show_message(lang(text_collecting));
    draw_softkeys(lang(keys_cancel));
}

// Draws and returns at once; waiting for the key named here is left to the caller.
void show_tables(const char* key) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    print_calibration_tables(&context);
    draw_softkeys(key);
    update_display(&context);
}

void fake_calibration() {
    // The write runs only after a yes (5), and a result of 0 from it is the failure. Refusing and
    // succeeding both go on without a message.
    if (message_box("Replace Low Freq calib with FAKE?", lang(keys_yes_no)) == 5 && fake_lf_calibration() == 0)
        message_box("Error writing to flash", lang(keys_ok));
    if (setup_block.fast_board_word == 0) return;
    if (message_box("Replace FAST HF Freq calib with FAKE?", lang(keys_yes_no)) == 5 && fake_hf_calibration() == 0)
        message_box("Error writing to flash", lang(keys_ok));
    check_calibration_records();
}

void dump_tables_to_html() {
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    cal_hook();
    close_draw_context(&dump);
}

}  // namespace

// Returns 1 only once save_calibration() has answered with a nonzero result. Any answer but yes
// gives 0, as do three failed writes, and no earlier constants are put back here in either case.
uint8_t save_calibration_prompt() {
    if (message_box("Save to Flash?", lang(keys_yes_no)) != 5) return 0;
    // Each failed write is acknowledged in its own box before the next attempt starts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (save_calibration() != 0) {
            message_box("Written to Flash.", lang(keys_ok));
            return 1;
        }
        message_box("Write Error.", lang(keys_ok));
    }
    return 0;
}

namespace {

// The stimulus connected for the procedure's steps, taken away however the
// procedure ends.
struct connected_stimulus {
    // Fixed when the object is made, so each apply() drives the same source; the destructor passes
    // stimulus_removed instead.
    uint16_t kind;
    void apply(float volts, float amps) const { calibration_stimulus_hook(kind, volts, amps); }
    ~connected_stimulus() { calibration_stimulus_hook(stimulus_removed, 0.0f, 0.0f); }
};

}  // namespace

// The engine is driven by step codes in a fixed order: 0 for the offsets, then 3 followed by 1 for
// each point, and 2 at the end. A step that answers 0 ends the procedure with 0; the result is 1
// only when the check passed and the constants were saved.
uint8_t ac_scale_calibration() {
    // Declared before the first possible return, so its destructor covers all the exits below.
    const connected_stimulus stimulus{stimulus_ac};
    draw_context_type context;
    titled_frame(lang(text_offset_title), &context);
    update_display(&context);
    message_box(lang(text_short_inputs), lang(keys_ok));
    stimulus.apply(0.0f, 0.0f);
    collecting_box();
    // The result is kept rather than tested at once, so that the box is closed before a failed
    // step returns.
    const uint16_t offsets_done = run_lf_calibration_step(nullptr, 0, 0, nullptr);
    close_message();
    if (offsets_done == 0) return 0;
    for (uint16_t point = 0; point < 3; ++point) {
        titled_frame("Scale Cal", &context);
        draw_printf(&context,
                    "\n\n\nApply Calibration Stimulus:\n\n   %g VAC to Volts connectors,\n   %g VAC to Amps conn.\n\n"
                    "then press OK.",
                    double(ac_points[point][0]), double(ac_points[point][1]));
        update_display(&context);
        message_box(lang(text_stimulus_applied), lang(keys_yes));
        stimulus.apply(ac_points[point][0], ac_points[point][1]);
        // This step needs the stimulus already applied, but it is not told the point's values;
        // only the measuring step after the scope receives them.
        if (run_lf_calibration_step(nullptr, 3, 0, nullptr) == 0) return 0;

        titled_frame("Verify Sync", &context);
        update_display(&context);
        message_box("You will now view the unscaled data on the scope. After stable sync is acquired, exit the "
                    "scope screen and calibration procedure will continue.",
                    lang(keys_ok));
        // The scope is run with currents forced on and all eight channel bits set (255). The
        // user's own setting is put back straight after it, so no return may come in between.
        const uint16_t currents = setup_block.currents_enabled;
        setup_block.currents_enabled = 1;
        uint16_t all_channels = 255;
        scope_screen(&all_channels, 0);
        setup_block.currents_enabled = currents;

        titled_frame("Scale Cal", &context);
        update_display(&context);
        collecting_box();
        // The engine gets the volts and amps pair together with its index: the second pass hands
        // over 120 and 1 as point 1.
        const uint16_t measured = run_lf_calibration_step(ac_points[point], 1, point, ac_reference_points);
        close_message();
        if (measured == 0) return 0;
    }
    // The final step puts the new constants in place for the check; a
    // calibration the check rejects gives the previous ones back.
    const cal_block_type kept = cal_block;
    if (run_lf_calibration_step(nullptr, 2, 0, nullptr) == 0) return 0;
    const uint16_t good = verify_lf_calibration();
    if (!good) {
        restore_calibration(kept);
        message_box(lang(text_values_bad), lang(keys_ok));
    }
    // The tables are shown whether the check passed or not, but only a passed check leads on to
    // the save prompt.
    show_tables(lang(keys_exit));
    wait_for(6);
    return good ? save_calibration_prompt() : 0;
}

// Each side gets its own offset step (code 0) and scale step (code 1), volts first and then amps.
// Code 4 has to succeed before the first side, and code 2 follows once both are done.
uint8_t dc_scale_calibration() {
    const connected_stimulus stimulus{stimulus_dc};
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_softkeys(lang(keys_cancel));
    if (run_hf_calibration_step(nullptr, 4, 0) == 0) return 0;
    for (uint16_t side = 0; side < 2; ++side) {
        titled_frame(lang(text_offset_title), &context);
        update_display(&context);
        message_box(lang(text_short_inputs), lang(keys_ok));
        stimulus.apply(0.0f, 0.0f);
        collecting_box();
        uint16_t done = run_hf_calibration_step(nullptr, 0, side);
        close_message();
        if (done == 0) return 0;

        titled_frame("Scale Cal", &context);
        draw_printf(&context, "\n\n\nApply Calibration Stimulus:\n\n%s", dc_stimulus_texts[side]);
        update_display(&context);
        message_box(lang(text_stimulus_applied), lang(keys_yes));
        // The connector that is not being calibrated is held at zero: side 0 applies 400 and 0,
        // side 1 applies 0 and 1.
        stimulus.apply(side == 0 ? dc_stimuli[0] : 0.0f, side == 1 ? dc_stimuli[1] : 0.0f);
        collecting_box();
        done = run_hf_calibration_step(&dc_stimuli[side], 1, side);
        close_message();
        if (done == 0) return 0;
    }
    // The copy has to be taken before code 2 changes the constants, or a rejected calibration
    // would have nothing to go back to.
    const cal_block_type kept = cal_block;
    if (run_hf_calibration_step(nullptr, 2, 0) == 0) return 0;
    const uint16_t good = verify_hf_calibration();
    if (!good) {
        restore_calibration(kept);
        message_box(lang(text_values_bad), lang(keys_ok));
    }
    show_tables(lang(keys_exit));
    wait_for(6);
    return good ? save_calibration_prompt() : 0;
}

// A menu item's key is its digit plus 7, so item 2 arrives as key 9. The loop redraws the menu
// after each key until 6 leaves it.
void memory_test_menu() {
    for (;;) {
        draw_service_menu(memory_menu_text);
        const uint8_t key = wait_for_key();
        if (key == 6) return;
        if (key == 9) flash_test_screen();
    }
}

// Gives the frequency in millihertz, or 0 for a period that cannot be used. The negated comparison
// also turns away a NaN, which a plain test for zero or less would let through.
uint16_t rtc_calibration_factor(double period_ms) {
    // A period of zero or less, or one that gives a frequency outside the
    // 16 bits, is no frequency at all.
    if (!(period_ms > 0.0)) return 0;
    // The period is turned into seconds first: 1000 ms is 1 s and gives 1000, while 10 ms gives
    // 100000, which the range test refuses.
    const double millihertz = 1000.0 / (period_ms * 0.001);
    // The limits are those of the rounding: 0.5 still rounds up to 1, and 65535.5 would round to
    // 65536 and wrap to 0 in 16 bits. A valid result is therefore never 0.
    if (!std::isfinite(millihertz) || millihertz < 0.5 || millihertz >= 65535.5) return 0;
    return uint16_t(std::lround(millihertz));
}

// Returns 6 when the first box or the number entry is cancelled, and otherwise the key that closed
// the last box.
uint8_t rtc_calibration_screen() {
    if (message_box("Real Time Clock Calibration\n\nPress Ok to proceed", lang(keys_ok_cancel)) == 6) return 6;
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    set_draw_color(color_ink, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_string_centered(222, "Sending signal to optical port, please wait", &context);
    update_display(&context);

    clear_display(&context);
    draw_string_centered(229, "Enter measured period in ms", &context);
    float period = 0.0f;
    // The limits are so wide that zero and negative periods can be entered;
    // rtc_calibration_factor() turns them into 0.
    if (enter_float_value(&period, 10, -1e9f, 1e9f, 0, &context) != 5) return 6;
    const uint16_t factor = rtc_calibration_factor(double(period));

    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    set_draw_color(color_ink, &context);
    clear_display(&context);
    clear_touch_zones();
    move_text_cursor(0, 213, &context);
    draw_printf(&context, "Calibration factor is: 0x%X", unsigned(factor));
    update_display(&context);
    // 0 can only mean a refused period, because the smallest valid factor is 1.
    if (factor == 0) return message_box("Invalid frequency!", lang(keys_ok));
    // Nothing in this system keeps the factor: the answer is all there is.
    return message_box("Save new calibration factor?", lang(keys_yes_no));
}

// Items 0 to 9 arrive as keys 7 to 16. The results of the procedures are ignored, and the menu is
// drawn again after each of them until key 6.
uint8_t calibration_menu() {
    for (;;) {
        draw_service_menu(calibration_menu_text);
        switch (wait_for_key()) {
            case 6:
                return 6;
            case 7:
                ac_scale_calibration();
                break;
            case 8:
                // This is where a missing fast board is caught; dc_scale_calibration() does not
                // test for it itself.
                if (setup_block.fast_board_word != 0)
                    dc_scale_calibration();
                else
                    message_box("Not installed.", lang(keys_ok));
                break;
            case 9:
                message_box("Read from Flash.", lang(keys_ok));
                check_calibration_records();
                break;
            case 10:
                // The tables carry an OK key here, so the wait is for 5, not for the 6 that ends
                // the calibration procedures.
                show_tables(lang(keys_ok));
                wait_for(5);
                break;
            case 11:
                dump_tables_to_html();
                break;
            case 12:
                fake_calibration();
                break;
            case 13:
                // Only a no (6) turns multipoint calibration off; any other answer turns it on.
                set_multipoint_cal(message_box("Use Multipoint Cal?", lang(keys_yes_no)) == 6 ? 0 : 1);
                break;
            case 14:
                instrument_type_screen();
                break;
            case 15:
                memory_test_menu();
                break;
            case 16:
                rtc_calibration_screen();
                break;
            default:
                break;
        }
    }
}
