#include "screens/setup/circuit_type_page.h"

#include <cstring>

#include "core/key_wait.h"
#include "core/records.h"
#include "display/dialogs.h"
#include "display/draw_context.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/dsp_setup.h"
#include "screens/setup/circuit_detect.h"
#include "screens/setup/nominal_values.h"
#include "screens/setup/setup_summary.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text page_title = {{"Circuit Type Selection"}};
const lang_text please_wait = {{"Please Wait..."}};
const lang_text no_voltage = {{" No voltage"}};
const lang_text detected_as = {{"Detected as: "}};
const lang_text undetermined_text = {{"3 Ph, indetermined wye/delta"}};
const lang_text voltage_word = {{"\nVoltage"}};
const lang_text current_word = {{"\nCurrent"}};
const lang_text sequence_word = {{"Sequence"}};
const lang_text ok_word = {{" OK"}};
const lang_text mismatch_word = {{" Mismatch"}};
const lang_text cw_word = {{"  CW (CBA)"}};
const lang_text ccw_word = {{" CCW (ABC)"}};
const lang_text not_used_word = {{" Not Used."}};
const lang_text mismatch_question = {{"A mismatch was detected. \bCheck your circuit or press \bYes\b to continue with "
                                      "the selected circuit type.\b"}};
const lang_text keys_page = {{"4=Prev,5=Next,6=Cancel"}};
const lang_text keys_yes_no = {{"5=Yes,6=NO"}};
const lang_text keys_ok = {{"5=OK"}};

constexpr uint32_t picture_bytes = 28;
constexpr uint32_t picture_rows = 110;
uint8_t picture[picture_bytes * picture_rows];

void set_bit(uint32_t x, uint32_t row) {
    if (x < picture_bytes * 8 && row < picture_rows) picture[row * picture_bytes + x / 8] |= uint8_t(0x80 >> (x % 8));
}
void hline(uint32_t x1, uint32_t x2, uint32_t row) {
    for (uint32_t x = x1; x <= x2; ++x) set_bit(x, row);
}
void vline(uint32_t x, uint32_t r1, uint32_t r2) {
    for (uint32_t r = r1; r <= r2; ++r) set_bit(x, r);
}
void box(uint32_t x1, uint32_t r1, uint32_t x2, uint32_t r2) {
    hline(x1, x2, r1);
    hline(x1, x2, r2);
    vline(x1, r1, r2);
    vline(x2, r1, r2);
}

// A line drawing of the connection: the source conductors on the left, the
// instrument on the right, a voltage lead from each measured conductor and
// a probe ring on each measured current.
void build_picture(uint16_t type, bool probes) {
    std::memset(picture, 0, sizeof picture);
    static const uint8_t conductors[8] = {2, 3, 3, 4, 3, 5, 4, 4};   // with neutral where there is one
    static const uint8_t voltages[8] = {0x1, 0x3, 0x7, 0x7, 0x3, 0xF, 0x5, 0x3};
    static const uint8_t currents[8] = {0x1, 0x3, 0x7, 0x7, 0x7, 0xF, 0x7, 0x7};
    uint16_t t = type < 8 ? type : 0;
    uint32_t n = conductors[t];
    box(150, 10, 220, 100);
    for (uint32_t c = 0; c < n; ++c) {
        uint32_t row = 95 - c * (80 / (n > 1 ? n - 1 : 1));
        hline(4, 120, row);
        if (voltages[t] & (1u << c)) {
            vline(60 + 6 * c, row > 20 ? 12 : row, row);
            hline(60 + 6 * c, 150, 12 + 4 * c);
        }
        if (probes && (currents[t] & (1u << c)) && (type != 4 || c != 1)) box(30, row - 4, 38, row + 4);
    }
}

void status_text(const lang_text& t, uint8_t color, draw_context_type* c) {
    set_draw_color(color, c);
    draw_string(lang(t), c);
}

}  // namespace

void draw_circuit_diagram(uint32_t x, uint32_t y, uint16_t type, draw_context_type* context) {
    bool probes = setup_block.currents_enabled != 0 || type == 4 || type == 6 || type == 7;
    build_picture(type, probes);
    // Rows are kept bottom row first, as the toolkit draws them upward from y.
    draw_mono_bitmap(x, y, picture_bytes, picture_rows, picture, context);
    set_font(font_regular, context);
    const char* name = circuit_type_name(type);
    draw_string_at(314 - string_width(name, font_regular), 222, name, context);
}

uint8_t circuit_type_screen(uint16_t* circuit_type, uint16_t first_time) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    save_screen(&context);
    if (first_time) {
        show_safety_warning();
        show_message(lang(please_wait));
        // The box has no keys: nothing on the screen answers while it stands.
        clear_touch_zones();
        setup_block.tracking_mode = 0;
        update_channel_scales();
        scale_hook(4);
        float old_frequency = setup_block.nominal_frequency;
        float v = 0, i = 0, f = 0;
        detect_nominal_values(&v, &i, &f);
        setup_block.nominal_frequency = f;
        if (f != old_frequency) {
            char text[80];
            fmt_to_buffer_bounded(text, sizeof text, "Nominal Frequency Changed from %.2f to %.2f Hz!",
                                  static_cast<double>(old_frequency), static_cast<double>(f));
            message_box(text, lang(keys_ok));
        }
        setup_block.tracking_mode = 2;
        update_channel_scales();
        scale_hook(2);
    }
    uint16_t selected = *circuit_type < 8 ? *circuit_type : 0;
    // Before the first check of a type its statuses count as a mismatch.
    uint16_t vs = 0, cs = 0, qs = 0;
    bool redraw = true;
    const bool wide = is_double_byte_language() != 0;
    // Checks the wiring against the selected type and shows the result;
    // answers a key touched while the check waited for its cycle, which
    // the page then handles like any other.
    auto check_and_show = [&]() -> key_code {
        uint32_t top = wide ? 67 : 66;
        uint32_t height = wide ? 42 : 31;
        clear_rect(78 + 1, top - height + 1, 300, top, &context);
        uint16_t type = selected, undetermined = 0;
        key_code pressed = 0;
        if (!check_selected_circuit(&type, &vs, &cs, &qs, &undetermined, &pressed)) return pressed;
        set_font(font_regular, &context);
        move_text_cursor(80, 57, &context);
        if (vs == 2) {
            status_text(no_voltage, color_red, &context);
        } else {
            set_draw_color(color_ink, &context);
            draw_string(lang(detected_as), &context);
            set_draw_color(type == selected ? color_green : color_red, &context);
            draw_string(undetermined ? lang(undetermined_text) : circuit_type_name(type), &context);
            status_text(voltage_word, color_ink, &context);
            status_text(vs ? ok_word : mismatch_word, vs ? color_green : color_red, &context);
            int32_t line_y = context.text_y;
            if (selected == 2 || selected == 3 || selected == 4 || selected == 6 || selected == 7) {
                move_text_cursor(80 + (wide ? 90 : 120), static_cast<uint32_t>(line_y), &context);
                status_text(sequence_word, color_ink, &context);
                if (qs == 2) {
                    status_text(cw_word, color_green, &context);
                    setup_block.rotation = 1;
                } else if (qs == 1) {
                    status_text(ccw_word, color_green, &context);
                    setup_block.rotation = 0;
                } else {
                    status_text(mismatch_word, color_red, &context);
                }
                move_text_cursor(80, static_cast<uint32_t>(line_y), &context);
            } else {
                qs = 1;
            }
            status_text(current_word, color_ink, &context);
            if (setup_block.currents_enabled)
                status_text(cs == 1 ? ok_word : mismatch_word, cs == 1 ? color_green : color_red, &context);
            else
                status_text(not_used_word, color_green, &context);
        }
        set_draw_color(color_ink, &context);
        update_display(&context);
        return 0;
    };
    for (;;) {
        if (redraw) {
            restore_screen(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_page));
            draw_tab_title(66, 239, lang(page_title), &context);
            set_draw_color(color_ink, &context);
            draw_rect(78, 93, 308, 209, line_solid, &context);
            if (!wide) draw_rect(78, 35, 308, 68, line_solid, &context);
            draw_softkey_at(78, 71, "1=Scope");
            draw_softkey_at(137, 71, "2=Phasor");
            char up[8] = {'1', '0', '=', 'C', 'k', 't', ' ', 24};
            char down[8] = {'1', '1', '=', 'C', 'k', 't', ' ', 25};
            char up_text[9], down_text[9];
            std::memcpy(up_text, up, 8), up_text[8] = 0;
            std::memcpy(down_text, down, 8), down_text[8] = 0;
            draw_softkey_at(196, 71, up_text);
            draw_softkey_at(255, 71, down_text);
            set_draw_color(color_ink, &context);
            draw_circuit_diagram(84, 102, selected, &context);
            update_display(&context);
            redraw = false;
            vs = cs = qs = 0;
            if (selected == 5) vs = cs = qs = 1;
        }
        key_code key = wait_key_or_waveform();
        if (key == 0) {
            if (selected == 5) continue;
            key = check_and_show();
            if (key == 0) continue;
        }
        switch (key) {
        case 1: {
            uint16_t saved = setup_block.circuit_type;
            setup_block.circuit_type = selected;
            uint16_t mask = 255;
            scope_screen(&mask, 0);
            setup_block.circuit_type = saved;
            break;
        }
        case 2:
            phasor_screen(0);
            break;
        case 10:
            selected = selected == 0 ? 7 : selected - 1;
            if (!setup_block.currents_enabled) {
                if (selected == 4) selected = 3;
                if (selected == 6 || selected == 7) selected = 5;
            }
            break;
        case 11:
            selected = selected == 7 ? 0 : selected + 1;
            if (!setup_block.currents_enabled) {
                if (selected == 4) selected = 5;
                if (selected == 6) selected = 0;
            }
            break;
        case 5:
            if ((vs && cs && qs) || message_box(lang(mismatch_question), lang(keys_yes_no)) == 5) {
                *circuit_type = selected;
                return 5;
            }
            break;
        case 4:
        case 6:
            return key;
        default:
            break;
        }
        redraw = true;
    }
}
