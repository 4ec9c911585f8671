/*
 * Runs the setup page on which a circuit type is chosen: the wiring is drawn into a one-bit
 * picture, and between keys the live inputs are checked against the selection. circuit_type_screen
 * keeps the selection locally and loops over redraw, wait and key handling; an idle wait runs the
 * check, whose three statuses decide whether Next is accepted at once or needs a confirmation.
 * Drawing goes from small pixel helpers through build_picture into one static buffer, which
 * draw_circuit_diagram rebuilds and hands to the toolkit. *circuit_type changes only when the page
 * is left with Next.
 */
#include "screens/setup/circuit_type_page.h"

#include <cmath>
#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/dsp_setup.h"
#include "measure/nominal_values.h"
#include "screens/setup/circuit_detect.h"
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

constexpr uint32_t picture_bytes = 28;
constexpr uint32_t picture_rows = 110;
uint8_t picture[picture_bytes * picture_rows];

// The pictures are drawn top-down here; the toolkit wants the bottom row
// first.
void set_pixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= int32_t(picture_bytes * 8) || y >= int32_t(picture_rows)) return;
    // Flips the row and counts bits from the left end of the byte: x 10, y 0 gives row 109, byte
    // 109 * 28 + 1 = 3053 and mask 0x80 >> 2 = 0x20. The range test above keeps the index inside
    // the buffer, so callers may draw past the edges.
    const uint32_t row = picture_rows - 1 - uint32_t(y);
    picture[row * picture_bytes + uint32_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
}
// Integer line stepping with both end points drawn; equal ends give one pixel. dy is kept negative
// so that err balances the two axes, and e2 is taken once per pass so that both axes can step
// together. From (0, 0) to (2, 1) err starts at 1 and the pixels are (0, 0), (1, 1) and (2, 1).
void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t dx = x2 > x1 ? x2 - x1 : x1 - x2, sx = x1 < x2 ? 1 : -1;
    const int32_t dy = y2 > y1 ? y1 - y2 : y2 - y1, sy = y1 < y2 ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        set_pixel(x1, y1);
        if (x1 == x2 && y1 == y2) return;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}
void rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    line(x1, y1, x2, y1);
    line(x2, y1, x2, y2);
    line(x2, y2, x1, y2);
    line(x1, y2, x1, y1);
}
// Walks one eighth of the circle from (r, 0) while x >= y and mirrors each point eight ways; the
// sign of err tells whether x must shrink by one. For r = 5 the walked points are (5, 0), (5, 1),
// (5, 2) and (4, 3).
void circle(int32_t cx, int32_t cy, int32_t r) {
    int32_t x = r, y = 0, err = 1 - r;
    while (x >= y) {
        const int32_t px[8] = {x, y, -y, -x, -x, -y, y, x}, py[8] = {y, x, x, y, -y, -x, -x, -y};
        for (int i = 0; i < 8; ++i) set_pixel(cx + px[i], cy + py[i]);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}
void dot(int32_t x, int32_t y) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) set_pixel(x + dx, y + dy);
}
// A winding from (x1, y1) to (x2, y2): four bumps on one side of the line.
void coil(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const float vx = float(x2 - x1), vy = float(y2 - y1);
    const float length = std::sqrt(vx * vx + vy * vy);
    if (length < 1.0f) return;
    const float nx = -vy / length, ny = vx / length;
    int32_t px = x1, py = y1;
    constexpr int steps = 64;
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / steps;
        // The absolute sine over four half turns gives four bumps up to 4 pixels high and returns
        // to zero at both ends, so the winding meets its conductors. The side follows the
        // direction: drawn left to right the bumps hang below the line, drawn downward they stand
        // to its left, and swapping the ends moves them across.
        const float bump = 4.0f * std::fabs(std::sin(3.14159265f * 4.0f * t));
        const int32_t qx = int32_t(std::lround(float(x1) + vx * t + nx * bump));
        const int32_t qy = int32_t(std::lround(float(y1) + vy * t + ny * bump));
        line(px, py, qx, qy);
        px = qx;
        py = qy;
    }
}
// Conductor letters, 5 x 7.
void letter(int32_t x, int32_t y, char c) {
    static const char glyph_names[] = "ABCDNLV";
    static const uint8_t glyphs[7][7] = {
        {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
        {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
        {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
        {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}};
    const char* p = std::strchr(glyph_names, c);
    // strchr also finds the terminating zero, so c == 0 would index an eighth glyph that does not
    // exist. A letter that is not in the list draws nothing.
    if (p == nullptr || c == 0) return;
    const uint8_t* g = glyphs[p - glyph_names];
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t k = 0; k < 5; ++k)
            if (g[r] & (0x10 >> k)) set_pixel(x + k, y + r);
}

// Rows of the conductors, top down.
constexpr int32_t conductor_y[4] = {12, 30, 48, 66};
constexpr int32_t meter_top = 88;

// One conductor from the source at x to the load, with its name at the
// right end.
void conductor(int32_t slot, int32_t x, char name) {
    line(x, conductor_y[slot], 206, conductor_y[slot]);
    letter(212, conductor_y[slot] - 3, name);
}
// A probe ring on a conductor.
void probe(int32_t slot) { circle(88, conductor_y[slot], 5); }
// A voltage lead from a conductor down into the instrument, named below.
void voltage_lead(int32_t slot, int32_t input, char name) {
    // Inputs sit 20 pixels apart: input 0 at x 122, input 4 at x 202, still inside the instrument
    // box and short of the conductors' end at 206. A lead may cross other conductors on its way
    // down; only the dot marks the one it taps.
    const int32_t x = 122 + 20 * input;
    dot(x, conductor_y[slot]);
    line(x, conductor_y[slot], x, meter_top);
    letter(x - 2, meter_top + 6, name);
}

// The source windings of each wiring, the conductors they feed, and which
// of them carry a probe and a voltage lead.
void build_picture(uint16_t type, bool probes) {
    std::memset(picture, 0, sizeof picture);
    // The instrument's voltage inputs along the bottom.
    rect(100, meter_top, 222, 106);
    letter(104, meter_top + 6, 'V');
    switch (type) {
    case circuit_single_phase:
        coil(24, conductor_y[0], 24, conductor_y[1]);
        conductor(0, 24, 'L');
        conductor(1, 24, 'N');
        if (probes) probe(0);
        voltage_lead(0, 0, 'A');
        voltage_lead(1, 4, 'N');
        break;
    case circuit_split_phase:
        // One centre-tapped winding: the neutral in the middle.
        coil(24, conductor_y[0], 24, conductor_y[1]);
        coil(24, conductor_y[1], 24, conductor_y[2]);
        conductor(0, 24, 'A');
        conductor(1, 24, 'N');
        conductor(2, 24, 'B');
        if (probes) probe(0), probe(2);
        voltage_lead(0, 0, 'A');
        voltage_lead(2, 1, 'B');
        voltage_lead(1, 4, 'N');
        break;
    case circuit_delta:
    case circuit_two_watt_delta:
        // A triangle of windings, one corner on each line.
        coil(10, conductor_y[0] + 2, 10, conductor_y[2] - 2);
        coil(54, conductor_y[1], 12, conductor_y[0]);
        coil(12, conductor_y[2], 54, conductor_y[1]);
        line(10, conductor_y[0], 54, conductor_y[0]);
        line(10, conductor_y[2], 54, conductor_y[2]);
        line(10, conductor_y[0], 10, conductor_y[0] + 2);
        line(10, conductor_y[2], 10, conductor_y[2] - 2);
        conductor(0, 54, 'A');
        conductor(1, 54, 'B');
        conductor(2, 54, 'C');
        if (type == circuit_two_watt_delta) {
            // Two elements: both voltages against B, currents A and C.
            probe(0);
            probe(2);
            voltage_lead(0, 0, 'A');
            voltage_lead(2, 2, 'C');
            voltage_lead(1, 4, 'B');
        } else {
            if (probes) probe(0), probe(1), probe(2);
            voltage_lead(0, 0, 'A');
            voltage_lead(1, 1, 'B');
            voltage_lead(2, 2, 'C');
        }
        break;
    case circuit_generic:
        // Four independent inputs on a common reference.
        for (int32_t s = 0; s < 4; ++s) {
            coil(14, conductor_y[s], 44, conductor_y[s]);
            conductor(s, 44, char('A' + s));
            if (probes) probe(s);
            voltage_lead(s, s, char('A' + s));
        }
        line(14, conductor_y[0], 14, 80);
        line(8, 80, 20, 80);
        line(10, 83, 18, 83);
        line(12, 86, 16, 86);
        break;
    default: {
        // Wye and the two 2 1/2-element wirings: three windings on a star
        // point that feeds the neutral.
        for (int32_t s = 0; s < 3; ++s) coil(14, conductor_y[s], 44, conductor_y[s]);
        line(14, conductor_y[0], 14, conductor_y[3]);
        line(14, conductor_y[3], 44, conductor_y[3]);
        for (int32_t s = 0; s < 3; ++s) conductor(s, 44, char('A' + s));
        conductor(3, 44, 'N');
        // circuit_no_b and circuit_no_c each lose one voltage lead below but keep all three
        // probes, even when probes is false; wye follows the flag.
        const bool three_probes = probes || type != circuit_wye;
        if (three_probes) probe(0), probe(1), probe(2);
        voltage_lead(0, 0, 'A');
        if (type != circuit_no_b) voltage_lead(1, 1, 'B');
        if (type != circuit_no_c) voltage_lead(2, 2, 'C');
        voltage_lead(3, 4, 'N');
        break;
    }
    }
}

void status_text(const lang_text& t, uint8_t color, draw_context_type* c) {
    set_draw_color(color, c);
    draw_string(lang(t), c);
}

}  // namespace

void draw_circuit_diagram(uint32_t x, uint32_t y, uint16_t type, draw_context_type* context) {
    // A type above 7 gets the generic picture, while the name below is still looked up with the
    // type as given.
    build_picture(type < 8 ? type : uint16_t(circuit_generic), setup_block.currents_enabled != 0);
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
        // Detection runs under tracking_mode 0 and the page under mode 2. Each change of mode is
        // followed by update_channel_scales and scale_hook, so keep the three steps together on
        // both sides of detect_nominal_values.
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
    // Works on a copy, so Prev and Cancel leave *circuit_type untouched. A stored value above 7
    // starts the page at type 0.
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
            // The sequence shares the voltage line in a second column, at x 200, or 170 with
            // double-byte text. The height is remembered because the cursor must return to the
            // first column before the current line, whose text starts with a newline.
            int32_t line_y = context.text_y;
            if (selected == 2 || selected == 3 || selected == 4 || selected == 6 || selected == 7) {
                move_text_cursor(80 + (wide ? 90 : 120), static_cast<uint32_t>(line_y), &context);
                status_text(sequence_word, color_ink, &context);
                // The status and the stored rotation use different codes: 2 is stored as 1, and 1
                // as 0. A mismatch leaves the stored rotation as it was.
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
                // Types without a sequence line count as passed here; a 0 left in qs would make
                // Next ask for confirmation.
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
            // A full redraw starts from the screen saved on entry, which removes the previous
            // picture and whatever a box or scope left behind. Live checks do not come here; they
            // repaint only the status area.
            restore_screen(&context);
            clear_touch_zones();
            draw_softkeys(lang(keys_prev_next_cancel));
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
            // Type 5 is not checked on this page: its statuses are set as passed here and an idle
            // wait skips the check, so Next goes through without a question.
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
            // The scope runs with the selection in setup_block; the saved type goes back right
            // after, since nothing has been accepted yet.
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
            // Without currents the types 4, 6 and 7 are skipped, leaving the ring 0, 1, 2, 3, 5.
            // Going back, 5 gives 4 and then 3, and 0 wraps to 7 and then lands on 5. Going
            // forward, 3 gives 4 and then 5, and 5 gives 6 and then 0.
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
            // The confirmation opens only when a status is 0, and 5 is its Yes. Any other answer
            // keeps the page open with the selection unchanged.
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
