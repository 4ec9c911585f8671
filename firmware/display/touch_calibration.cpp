/*
 * Fits a linear map from raw touch readings to pixels of a 320 by 240 screen, and runs the screens
 * that calibrate the panel and try it out. The shared state is three raw points and the
 * coefficients worked out from them; code that changes the points must call
 * compute_touch_coefficients before touch_raw_to_pixel can follow the change. The points come from
 * the setup record, from a nominal table or from a calibration run. Such a run goes from
 * calibrate_touch_screen through check_touch_calibration to touch_test_screen, whose answer
 * decides whether the points are copied into the setup record.
 */
#include "display/touch_calibration.h"

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/preference_hooks.h"
#include "base/records.h"
#include "base/upcalls.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"

// Interleaved as x0, y0, x1, y1, x2, y2, whereas touch_points in the setup record holds the three
// x values first and then the three y values, so a copy between them must reorder.
int32_t touch_cal_points[6] = {};
// d starts at zero, which touch_raw_to_pixel takes as "no usable calibration", so conversion is
// refused until a compute succeeds.
touch_cal_coefficients_type touch_cal_coefficients = {};

namespace {

// Nominal raw points (x, y) of the three targets by touch type.
const int32_t nominal_points[2][3][2] = {
    {{1900, 547}, {587, 1965}, {3595, 3379}},
    {{656, 1897}, {1948, 3205}, {3251, 492}},
};
// The targets in target coordinates.
const int32_t targets[3][2] = {{160, 30}, {40, 120}, {290, 210}};

const lang_text text_touch_target = {{"Touch and Hold Center of Target"}};
const lang_text text_until_beep = {{"Until a Beep is Heard"}};
const lang_text text_calibrated = {{"Touch screen was successfully calibrated."}};
const lang_text text_test_title = {{"Touch Screen Calibration Test"}};
// \b is byte 8, the text_bold_toggle control, so the pair sets "Accept" off from the rest of the
// prompt.
const lang_text text_save_prompt = {{"Press \bAccept\b to save new calibration constants."}};
const lang_text keys_accept = {{"5=Accept"}};
const lang_text keys_calibrate = {{"5=Calib."}};

constexpr float default_pressure_threshold = 2000000.0f;
// The panel reports no pressure; each press counts as this reading.
constexpr float nominal_press_pressure = 2000000.0f;

// Touch type 1 takes the second table, every other type the first.
const int32_t (*nominal_for_type())[2] { return nominal_points[get_touch_type() == 1 ? 1 : 0]; }

// Each diagonal is three lines: a full one from -10 to 10 and two slightly shorter ones a pixel to
// either side, which thicken it.
void draw_target_cross(uint32_t cx, uint32_t cy, draw_context_type* context) {
    const int32_t lines[6][4] = {{-10, -10, 10, 10}, {-9, -8, 8, 9},   {-8, -9, 9, 8},
                                 {-10, 10, 10, -10}, {-9, 8, 8, -9},   {-8, 9, 9, -8}};
    for (const auto& l : lines)
        draw_line(static_cast<uint32_t>(static_cast<int32_t>(cx) + l[0]),
                  static_cast<uint32_t>(static_cast<int32_t>(cy) + l[1]),
                  static_cast<uint32_t>(static_cast<int32_t>(cx) + l[2]),
                  static_cast<uint32_t>(static_cast<int32_t>(cy) + l[3]), line_solid, context);
}

}  // namespace

// Fills only the record passed in; the live points and coefficients stay as they are until
// restore_touch_calibration loads them from system_setup_record.
void default_touch_calibration(system_setup_type* record) {
    const int32_t(*points)[2] = nominal_for_type();
    for (int i = 0; i < 3; ++i) {
        record->touch_points[i] = points[i][0];
        record->touch_points[3 + i] = points[i][1];
    }
    record->touch_mode = 0;
    record->pressure_threshold = default_pressure_threshold;
}

void restore_touch_calibration() {
    for (int i = 0; i < 3; ++i) {
        touch_cal_points[2 * i] = system_setup_record.touch_points[i];
        touch_cal_points[2 * i + 1] = system_setup_record.touch_points[3 + i];
    }
    compute_touch_coefficients();
}

void set_nominal_touch_calibration() {
    const int32_t(*points)[2] = nominal_for_type();
    for (int i = 0; i < 3; ++i) {
        touch_cal_points[2 * i] = points[i][0];
        touch_cal_points[2 * i + 1] = points[i][1];
    }
    compute_touch_coefficients();
}

// Solves by Cramer's rule for the map that takes each raw point to its target. d is zero when two
// points coincide or all three lie on one line; then only d is cleared, which is enough to make
// touch_raw_to_pixel refuse. The first nominal table gives d = (-1695)(-1414) - (-3008)(-2832) =
// -6121926; a negative d is fine, because the sign cancels in the division.
uint16_t compute_touch_coefficients() {
    // Integer products: the type-1 points bring cx near the 32-bit limit.
    const int64_t x0 = touch_cal_points[0], y0 = touch_cal_points[1];
    const int64_t x1 = touch_cal_points[2], y1 = touch_cal_points[3];
    const int64_t x2 = touch_cal_points[4], y2 = touch_cal_points[5];
    const int64_t d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
    if (d == 0) {
        touch_cal_coefficients.d = 0.0f;
        return 0;
    }
    // The results are left undivided by d. For x in the first nominal table they are a = -524180,
    // b = 32710 and c = -1458530, so raw (1900, 547) gives -979508160 / -6121926 = 160, the first
    // target's x.
    auto solve = [&](int64_t t0, int64_t t1, int64_t t2, float* a, float* b, float* c) {
        *a = static_cast<float>((t0 - t2) * (y1 - y2) - (t1 - t2) * (y0 - y2));
        *b = static_cast<float>((x0 - x2) * (t1 - t2) - (t0 - t2) * (x1 - x2));
        *c = static_cast<float>(y0 * (x2 * t1 - x1 * t2) + y1 * (x0 * t2 - x2 * t0) + y2 * (x1 * t0 - x0 * t1));
    };
    touch_cal_coefficients_type& k = touch_cal_coefficients;
    solve(targets[0][0], targets[1][0], targets[2][0], &k.ax, &k.bx, &k.cx);
    solve(targets[0][1], targets[1][1], targets[2][1], &k.ay, &k.by, &k.cy);
    k.d = static_cast<float>(d);
    return 1;
}

uint16_t touch_raw_to_pixel(int32_t* x, int32_t* y, int32_t raw_x, int32_t raw_y) {
    const touch_cal_coefficients_type& k = touch_cal_coefficients;
    // On this return *x and *y are left unwritten, so the caller must check the result before
    // using them.
    if (k.d == 0.0f) return 0;
    const float rx = static_cast<float>(raw_x), ry = static_cast<float>(raw_y);
    // The limits are tested on the float before the cast, because converting a float that does not
    // fit int32_t is undefined.
    float px = (k.ax * rx + k.bx * ry + k.cx) / k.d;
    float py = (k.ay * rx + k.by * ry + k.cy) / k.d;
    *x = px < 0.0f ? 0 : px >= 320.0f ? 319 : static_cast<int32_t>(px);
    *y = py < 0.0f ? 0 : py >= 240.0f ? 239 : static_cast<int32_t>(py);
    return 1;
}

void calibrate_touch_screen(uint16_t store) {
    system_setup_record.pressure_threshold = default_pressure_threshold;
    int32_t shown[3][2];
    for (int i = 0; i < 3; ++i) shown[i][0] = targets[i][0], shown[i][1] = targets[i][1];
    // Only the drawn crosses move, the first from y 30 to 27 and the second from 120 to 114; the
    // fit still uses targets.
    if (get_lcd_type() == 1) {
        shown[0][1] -= 3;
        shown[1][1] -= 6;
    }
    draw_context_type context;
    init_draw_context(context_display, &context);
    int32_t readings[6];
    float pressure_sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        clear_display(&context);
        set_draw_color(color_ink, &context);
        // Target x runs opposite to drawing x: the second target, at 40, is drawn at 280.
        draw_target_cross(static_cast<uint32_t>(320 - shown[i][0]), static_cast<uint32_t>(shown[i][1]), &context);
        set_font(font_bold, &context);
        draw_string_centered(120, lang(text_touch_target), &context);
        draw_string_centered(111, lang(text_until_beep), &context);
        update_display(&context);
        // The panel already reports pixels: the target's nominal raw point
        // stands for its reading.
        readings[2 * i] = nominal_points[0][i][0];
        readings[2 * i + 1] = nominal_points[0][i][1];
        // A press and its release both carry bit 31: the target is taken
        // at the press and its release is waited out, so that it does not
        // take the next target as well.
        uint32_t word;
        do {
            word = poll_touch_word();
        } while ((word & 0x80000000u) == 0);
        pressure_sum += nominal_press_pressure;
        // The prompt tells the user to hold the target until a beep: the
        // beep says the target is taken and the finger may come off.
        beep();
        do {
            word = poll_touch_word();
        } while ((word & 0x80000000u) == 0);
    }
    // The mean press plus a margin of 500: three presses of 2000000 give 2000500.
    system_setup_record.pressure_threshold = pressure_sum / 3.0f + 500.0f;
    check_touch_calibration(readings, store);
}

// Takes six values interleaved like touch_cal_points. Only answer 5 copies the points into the
// record, but store saves the whole record after either answer, including the pressure threshold
// and a touch mode changed on the test screen.
void check_touch_calibration(const int32_t* points, uint16_t store) {
    for (int i = 0; i < 6; ++i) touch_cal_points[i] = points[i];
    compute_touch_coefficients();
    message_box(lang(text_calibrated), lang(keys_ok));
    if (touch_test_screen(1) == 5) {
        for (int i = 0; i < 3; ++i) {
            system_setup_record.touch_points[i] = touch_cal_points[2 * i];
            system_setup_record.touch_points[3 + i] = touch_cal_points[2 * i + 1];
        }
    }
    if (store) save_system_settings(&system_setup_record);
}

// Leaves only with 5 or 6. The outer loop rebuilds the whole screen, while the inner one handles
// touches until something calls for a rebuild.
uint8_t touch_test_screen(uint16_t after_calibration) {
    draw_context_type context;
    for (;;) {
        init_draw_context(context_display, &context);
        clear_display(&context);
        set_clip_window(0, 0, 320, 240, &context);
        set_vp_window_int(0, 240, 0, 320, &context);
        clear_touch_zones();

        draw_softkeys(lang(keys_clear));
        draw_softkeys(after_calibration ? lang(keys_accept) : lang(keys_calibrate));
        draw_softkeys(lang(keys_cancel));
        if (service_features_word) draw_softkeys("2=Chess");
        switch (system_setup_record.touch_mode) {
        case 0: draw_softkeys("3=Raw"); break;
        case 1: draw_softkeys("3=Pressure"); break;
        case 2: draw_softkeys("3=Smart"); break;
        default: break;
        }
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_string_centered(222, lang(text_test_title), &context);
        if (after_calibration) {
            set_font(font_regular, &context);
            draw_string_centered(204, lang(text_save_prompt), &context);
        }
        update_display(&context);
        // Saved with the softkeys and texts in place but before a dot is drawn, so that key 1 can
        // wipe the dots by restoring it.
        save_screen(&context);
        set_draw_color(color_red, &context);

        bool redraw = false;
        while (!redraw) {
            uint32_t word = poll_touch_word();
            if (word == 0) continue;
            uint8_t key = touch_to_key(word);
            if (key == 1) {
                restore_screen(&context);
                update_display(&context);
            } else if (key == 2 && service_features_word) {
                upcalls.chess_screen();
                // The other screen has drawn over this one, so everything is set up again.
                redraw = true;
            } else if (key == 2) {
                // Without the service features key 2 has no label; this branch keeps it from
                // reaching the dot drawing below.
                update_display(&context);
            } else if (key == 3) {
                // Steps 0, 1, 2 and back to 0, as (2 + 1) % 3 = 0; the redraw is needed because
                // the softkey's label names the mode.
                system_setup_record.touch_mode = (system_setup_record.touch_mode + 1) % 3;
                redraw = true;
            } else if (key == 5 || key == 6) {
                return key;
            } else {
                draw_dot_marker(word & 0xFFFFu, word >> 16, &context);
                update_display(&context);
            }
        }
    }
}
