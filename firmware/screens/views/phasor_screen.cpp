/*
 * Draws voltage and current phasors with their readings and imbalance figures, and runs an
 * animated demonstration of phasors and waves for a circuit type and load. For the live diagram,
 * read_phasor_entries collects the channels and turns their angles so that the first voltage lies
 * at 0; draw_diagram then scales them and calls draw_phasor_arrow. The demo uses the same arrow
 * routine with angles from fixed tables. It keeps its own background picture, to which the waves
 * are added step by step while the arrows are drawn on top and erased.
 */
#include "screens/views/phasor_screen.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/maths.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/viewport.h"
#include "measure/half_cycle_service.h"
#include "measure/interval.h"
#include "measure/registers.h"
#include "screens/setup/setup_summary.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/view_common.h"
#include "screens/views/view_screens.h"

namespace {

const lang_text key_demo = {{"5=Demo"}};
const lang_text key_stop = {{"3=Stop"}};
const lang_text key_start = {{"3=Start"}};
const lang_text text_imbalance = {{"Imbalance"}};
const lang_text text_load = {{" Load: "}};
const lang_text kind_names[2] = {{{"Volts"}}, {{"Amps"}}};
// "Pos" and "Neg" name sequence components here, not polarities.
const lang_text row_names[6] = {{{"Zero"}},           {{"Pos"}, "sequence"}, {{"Neg"}, "sequence"},
                                {{"N/P"}},            {{"Z/P"}},             {{"RMS"}}};
const lang_text load_texts[3] = {
    {{"\bResistive\b, PF: 1.0"}}, {{"\bInductive\b, PF: 0.866"}}, {{"\bCapacitive\b, PF: 0.866"}}};

const float scale_steps[12] = {10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};

constexpr int32_t centre_x = 216;
constexpr int32_t centre_y = 129;

// Indexed by circuit type. Bit j stands for channel j in the order VA, IA, VB, IB, VC, IC: 0x3F
// shows all six, 0x3B leaves out the voltage of B and 0x2F that of C.
const uint16_t rlc_channel_sets[8] = {0x03, 0x0F, 0x3F, 0x3F, 0x0F, 0x03, 0x3B, 0x2F};
// Degrees for a resistive load, in the same channel order. Channels missing from the type's set
// hold 0.
const int16_t rlc_base_angles[8][6] = {
    {0, 0, 0, 0, 0, 0},       {0, 0, 180, 180, 0, 0},   {0, 330, 240, 210, 120, 90}, {0, 0, 240, 240, 120, 120},
    {0, 30, 300, 270, 0, 0},  {0, 0, 0, 0, 0, 0},       {0, 0, 0, 240, 120, 120},    {0, 0, 240, 240, 0, 120},
};
// Same order as load_texts, added to the currents alone. Minus 30 makes the current lag, and cos
// 30 = 0.866 is the power factor named there.
const int16_t load_offsets[3] = {0, -30, 30};

int32_t round_int(float v) { return static_cast<int32_t>(round_nearest(v)); }

// Computes a quarter of each ring and mirrors it into the other three. The angle step shrinks as
// the radius grows, 18, 9, 6 and 4 degrees, which keeps the dots about 7 pixels apart on all four
// rings.
void draw_rings(draw_context_type* c) {
    set_draw_color(color_dark_grey, c);
    for (int32_t k = 1; k <= 4; ++k) {
        const float r = 24.0f * static_cast<float>(k);
        const int32_t step = 360 / (20 * k);
        for (int32_t a = 0; a <= 90; a += step) {
            const int32_t dx = round_int(r * sin_degrees(static_cast<float>(a)));
            const int32_t dy = round_int(r * cos_degrees(static_cast<float>(a)));
            put_pixel(static_cast<uint32_t>(centre_x + dx), static_cast<uint32_t>(centre_y + dy), c);
            put_pixel(static_cast<uint32_t>(centre_x - dx), static_cast<uint32_t>(centre_y + dy), c);
            put_pixel(static_cast<uint32_t>(centre_x + dx), static_cast<uint32_t>(centre_y - dy), c);
            put_pixel(static_cast<uint32_t>(centre_x - dx), static_cast<uint32_t>(centre_y - dy), c);
        }
    }
}

void print_degrees(float angle, draw_context_type* c) {
    draw_printf(c, "%.1f`", static_cast<double>(angle));
}

// mask has two bits per phase, 2k for the voltage and 2k + 1 for the current. A cleared bit drops
// the arrow but not the reading.
void draw_diagram(uint16_t mask, draw_context_type* c) {
    set_draw_color(color_light_grey, c);
    draw_round_box(0, 2, 108, 239, 1, c);
    draw_rings(c);
    set_draw_color(color_light_grey, c);
    // The axes end on the outer ring of radius 96: at 120 degrees that is 216 - 48 = 168 and 129 +
    // 83 = 212.
    draw_line(centre_x, centre_y, 312, 129, line_solid, c);
    draw_line(centre_x, centre_y, 168, 212, line_solid, c);
    draw_line(centre_x, centre_y, 168, 46, line_solid, c);
    set_draw_color(color_ink, c);
    set_font(font_small, c);
    draw_x_marker(312, 129, c);
    draw_x_marker(168, 212, c);
    draw_x_marker(168, 46, c);
    // At (314, 126) the 0 degree label would run off the screen: it ends at
    // the right edge instead, raised just clear of the ring's marker.
    draw_string_at(rightmost_text_x("0`", font_small), 133, "0`", c);
    draw_string_at(148, 212, "120`", c);
    draw_string_at(148, 40, "240`", c);

    phasor_entry_type e[8];
    read_phasor_entries(e);
    float vmax = 0;
    float imax = 0;
    // Volts and amps get separate scales, each from the largest fundamental of its four channels,
    // since the arrows show the fundamental and not the RMS value.
    for (uint32_t p = 0; p < 4; ++p) {
        vmax = std::fmax(vmax, e[2 * p].fundamental);
        imax = std::fmax(imax, e[2 * p + 1].fundamental);
    }
    const float vscale = round_to_nice_value(scale_steps, 12, vmax / 4, 0);
    const float iscale = round_to_nice_value(scale_steps, 12, imax / 4, 0);
    const float vfull = vscale * 4;
    const float ifull = iscale * 4;

    // A context used just for arithmetic. Its window is 96 pixels high, the outer ring's radius,
    // so a magnitude converted to a y pixel is an arrow length: full scale 120 and magnitude 60
    // give about 48.
    draw_context_type lengths;
    init_draw_context(context_display, &lengths);
    set_clip_window(0, 0, 1, 96, &lengths);
    auto length_of = [&](float magnitude, float full) -> int16_t {
        set_vp_window(0, full, 0, 1, &lengths);
        int32_t px = 0;
        if (convert_vp_y_pix(magnitude, &px, &lengths) != 0) return 0;
        return static_cast<int16_t>(px);
    };

    set_font(font_small, c);
    set_draw_color(color_ink, c);
    move_text_cursor(120, 231, c);
    fmt_value_small(vscale, c);
    draw_printf(c, "V%s", lang(view_text_per_div));
    move_text_cursor(258, 231, c);
    fmt_value_small(iscale, c);
    draw_printf(c, "A%s", lang(view_text_per_div));

    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t y = 230 - 27 * k;
        const phasor_entry_type& v = e[2 * k];
        set_draw_color(color_ink, c);
        set_font(font_regular, c);
        move_text_cursor(16, y, c);
        fmt_value_small(v.magnitude, c);
        draw_string("V", c);
        set_font(font_bold, c);
        move_text_cursor(72, y, c);
        print_degrees(v.angle, c);
        view_legend_square(60, y + 1, 66, y + 7, static_cast<uint16_t>(k), c);
        // The reading is printed even for a weak signal, but the arrow needs a fundamental of more
        // than 100 counts, or 30 for a current.
        if (((mask >> (2 * k)) & 1) && v.counts > 100) {
            set_channel_color(static_cast<uint16_t>(k), c);
            draw_phasor_arrow({centre_x, centre_y, length_of(v.fundamental, vfull), v.angle, static_cast<char>('A' + k), 0},
                              c);
        }
        if (setup_block.currents_enabled) {
            const phasor_entry_type& i = e[2 * k + 1];
            set_draw_color(color_ink, c);
            set_font(font_regular, c);
            move_text_cursor(16, y - 9, c);
            fmt_value_small(i.magnitude, c);
            draw_string("A", c);
            set_font(font_bold, c);
            move_text_cursor(72, y - 9, c);
            print_degrees(i.angle, c);
            view_legend_square(60, y - 9, 66, y - 3, static_cast<uint16_t>(k + 4), c);
            if (((mask >> (2 * k + 1)) & 1) && i.counts > 30) {
                set_channel_color(static_cast<uint16_t>(k + 4), c);
                draw_phasor_arrow(
                    {centre_x, centre_y, length_of(i.fundamental, ifull), i.angle, static_cast<char>('A' + k), 0}, c);
            }
        }
        set_draw_color(color_ink, c);
        set_font(font_large, c);
        draw_char_at(2, y - 9, static_cast<uint16_t>('A' + k), c);
    }

    if (setup_block.circuit_type == 2 || setup_block.circuit_type == 3) {
        // Registry keys in the order of row_names, which is why RMS, key 66 or 39, comes last. The
        // three tables must keep the same order.
        static const uint16_t volt_keys[6] = {67, 68, 69, 70, 71, 66};
        static const uint16_t amp_keys[6] = {40, 41, 42, 43, 44, 39};
        set_font(font_bold, c);
        set_draw_color(color_ink, c);
        draw_string_at(36, 107, lang(text_imbalance), c);
        draw_string_at(32, 92, lang(kind_names[0]), c);
        if (setup_block.currents_enabled) draw_string_at(70, 92, lang(kind_names[1]), c);
        for (uint32_t i = 0; i < 6; ++i) draw_string_at(2, 82 - 15 * i, lang(row_names[i]), c);
        set_font(font_medium, c);
        for (uint32_t kind = 0; kind < 2; ++kind) {
            if (kind == 1 && !setup_block.currents_enabled) break;
            for (uint32_t i = 0; i < 6; ++i) {
                const float value = kind ? parameter_value(amp_keys[i], AMPS) : parameter_value(volt_keys[i], VOLTS);
                move_text_cursor(kind ? 70 : 32, 80 - 15 * i, c);
                // Rows 3 and 4, N/P and Z/P, are ratios in percent, and values above 999 are
                // replaced by a fixed text.
                if (i == 3 || i == 4) {
                    if (value > 999)
                        draw_string(">999%", c);
                    else
                        draw_printf(c, "%.1f%%", static_cast<double>(value));
                } else {
                    draw_printf(c, "%.1f", static_cast<double>(value));
                }
            }
        }
    }
    set_draw_color(color_ink, c);
    draw_dot_marker(centre_x, centre_y, c);
}

}  // namespace

// The reference angle is copied before it is zeroed. Adding 360 first keeps the difference from
// going negative for inputs within 0 to 360: with a reference of 30, an angle of 10 becomes 340.
// With a reference of 10, an angle of 350 first gives 700 and is brought back to 340.
void angles_relative_to_first(phasor_entry_type entries[8]) {
    const float a0 = entries[0].angle;
    entries[0].angle = 0;
    for (uint32_t i = 1; i < 8; ++i) {
        float a = entries[i].angle + 360.0f - a0;
        while (a >= 360.0f) a -= 360.0f;
        entries[i].angle = a;
    }
}

// Even positions hold voltages and odd ones currents, for phases A to D. On circuit type 2 the
// first three voltages switch to other sources for magnitude, angle and fundamental together:
// phase A reads 4, 60 and 8 instead of 0, 56 and 0. Changing one without the others would mix two
// quantities.
void read_phasor_entries(phasor_entry_type e[8]) {
    const bool delta = setup_block.circuit_type == 2;
    for (uint16_t p = 0; p < 4; ++p) {
        phasor_entry_type& v = e[2 * p];
        phasor_entry_type& i = e[2 * p + 1];
        if (p == 3) {
            v.magnitude = parameter_value(3, VOLTS);
            v.angle = parameter_value(59, VOLTS);
        } else if (delta) {
            v.magnitude = parameter_value(static_cast<uint16_t>(4 + p), VOLTS);
            v.angle = parameter_value(static_cast<uint16_t>(60 + p), VOLTS);
        } else {
            v.magnitude = parameter_value(p, VOLTS);
            v.angle = parameter_value(static_cast<uint16_t>(56 + p), VOLTS);
        }
        i.magnitude = parameter_value(p, AMPS);
        i.angle = parameter_value(static_cast<uint16_t>(32 + p), AMPS);
        // An arrow is the fundamental: a wave without one (a neutral that
        // carries only third harmonics) has an RMS but no arrow.
        v.fundamental = interval_result.fund_mag[p == 3 ? 3 : (delta ? 8 + p : p)];
        i.fundamental = interval_result.fund_mag[4 + p];
        // A channel without a scale has no size in counts: it is never drawn.
        for (uint32_t k = 0; k < 2; ++k) {
            phasor_entry_type& x = e[2 * p + k];
            const float s = setup_block.lf_channel_scale[2 * p + k];
            // Cleared here so that the scale search in draw_diagram sees a finite number.
            if (!std::isfinite(x.fundamental)) x.fundamental = 0;
            x.counts = (s != 0 && std::isfinite(s)) ? x.fundamental / std::fabs(s) : 0;
        }
    }
    angles_relative_to_first(e);
}

// The caller must set the colour and the font first: the label is centred by half its character's
// width in c->font. The colour is ink on return, so a caller that goes on drawing has to set it
// again.
void draw_phasor_arrow(const phasor_arrow_type& a, draw_context_type* c) {
    const int32_t tip_x = a.x + static_cast<int32_t>(a.length * cos_degrees(a.angle));
    const int32_t tip_y = a.y + static_cast<int32_t>(a.length * sin_degrees(a.angle));
    draw_line(static_cast<uint32_t>(a.x), static_cast<uint32_t>(a.y), static_cast<uint32_t>(tip_x),
              static_cast<uint32_t>(tip_y), static_cast<uint16_t>(a.line_type), c);
    const int32_t whole = static_cast<int32_t>(a.angle);
    // The two barbs are 5 pixels long and point back from the tip, 30 degrees to either side: an
    // arrow at 90 degrees has them at 300 and 240.
    for (int32_t side : {30, -30}) {
        const float h = static_cast<float>(whole + 180 + side);
        const int32_t hx = tip_x + static_cast<int32_t>(5 * cos_degrees(h));
        const int32_t hy = tip_y + static_cast<int32_t>(5 * sin_degrees(h));
        draw_line(static_cast<uint32_t>(tip_x), static_cast<uint32_t>(tip_y), static_cast<uint32_t>(hx),
                  static_cast<uint32_t>(hy), line_solid, c);
    }
    const float beyond = static_cast<float>(a.length + 5);
    const int32_t cw = static_cast<int32_t>(char_width(static_cast<uint8_t>(a.label), c->font));
    const int32_t lx = a.x + static_cast<int32_t>(beyond * cos_degrees(a.angle)) - cw / 2;
    const int32_t ly = a.y + static_cast<int32_t>(beyond * sin_degrees(a.angle)) - cw / 2;
    // The coordinates become unsigned, so a label that would start left of or below the screen is
    // left out.
    if (lx >= 0 && ly >= 0) draw_char_at(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly), static_cast<uint8_t>(a.label), c);
    set_draw_color(color_ink, c);
}

// redraw starts false, so nothing is drawn until the wait returns 0 for new data. The same path
// brings the diagram back after the demo, whose last picture stays up until then.
void phasor_screen(int) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    bool redraw = false;
    for (;;) {
        if (redraw) {
            redraw = false;
            clear_display(c);
            clear_touch_zones();
            draw_softkeys(lang(keys_exit));
            draw_softkeys(lang(key_demo));
            draw_diagram(255, c);
            update_display(c);
        }
        const uint8_t key = wait_key_or_data();
        if (key == 0) redraw = true;
        // Leaving the demo comes back to this loop, and its returned key is dropped, so a second
        // exit key is needed to leave this screen.
        if (key == 5) rlc_example(setup_block.circuit_type, setup_block.currents_enabled);
        if (key == 6) return;
    }
}

namespace {

// The demo turns by one step at most every 20 ms of the instrument's
// clock (the simulated time the measurement stamps its cycles with), so
// that a person sees it turn; before that clock runs, every poll steps.
constexpr uint64_t demo_step_us = 20000;

// A refused poll leaves the stored time alone. A clock that was set back grants a step at once
// instead of waiting for the old time to come round. Widening before the multiplication matters,
// since seconds times a million passes 32 bits after about 4294 seconds.
bool demo_step_due(uint64_t* last_step_us) {
    if (simulated_clock.seconds == 0) return true;
    const uint64_t now = uint64_t{simulated_clock.seconds} * 1000000u + simulated_clock.microseconds;
    if (*last_step_us != 0 && now >= *last_step_us && now - *last_step_us < demo_step_us) return false;
    *last_step_us = now;
    return true;
}

// The picture the animation draws over: the axes at a restart, then each
// step's waves without its arrows. The demo's own, so that it erases its
// arrows however many pop-ups stand below it.
uint8_t demo_background[lcd_frame_bytes];

}  // namespace

// t is the angle in degrees, from 0 to 360 by 2, and also the time axis, at 2 degrees a pixel from
// x 124 to 304. restart rebuilds the picture from the axes, while key 3 only toggles running and
// keeps t, so a halted run goes on where it stopped.
uint8_t rlc_example(uint16_t circuit_type, uint16_t currents_enabled) {
    const uint16_t type = circuit_type < 8 ? circuit_type : 0;
    const uint16_t full_set = rlc_channel_sets[type];
    // 0x55 keeps the even bits, the voltages: 0x3F becomes 0x15.
    uint16_t set = currents_enabled ? full_set : static_cast<uint16_t>(full_set & 0x55);
    uint16_t load = 0;
    draw_context_type context;
    init_draw_context(context_display, &context);
    draw_context_type* c = &context;
    float angles[6] = {};
    int32_t t = 0;
    bool running = true;
    bool restart = true;
    bool keys_changed = true;
    uint64_t last_step_us = 0;
    for (;;) {
        if (restart) {
            restart = false;
            clear_display(c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            move_text_cursor(0, 225, c);
            draw_string("DEMO: ", c);
            draw_string(circuit_type_name(type), c);
            set_font(font_regular, c);
            draw_string(lang(text_load), c);
            draw_printf(c, "%s", lang(load_texts[load]));
            for (uint32_t j = 0; j < 6; ++j)
                angles[j] = static_cast<float>(rlc_base_angles[type][j] + ((j & 1) ? load_offsets[load] : 0));
            t = 0;
            running = true;
            draw_line(124, 120, 304, 120, line_sparse_dotted, c);
            draw_line(124, 170, 124, 70, line_sparse_dotted, c);
            update_display(c);
            // Saved with title and axes alone, so a restart forgets the earlier waves.
            save_rows(demo_background, 0, lcd_height - 1, c);
            set_font(font_small, c);
        }
        const bool step = running && demo_step_due(&last_step_us);
        if (step) {
            restore_rows(demo_background, 0, lcd_height - 1, c);
            int32_t xs[6];
            int32_t ys[6];
            uint32_t wave_y[6];
            for (uint32_t j = 0; j < 6; ++j) {
                const float g = static_cast<float>(t) + angles[j];
                const float amplitude = (j & 1) ? 25.0f : 50.0f;
                xs[j] = round_int(amplitude * cos_degrees(g));
                ys[j] = round_int(amplitude * sin_degrees(g));
                wave_y[j] = static_cast<uint32_t>(ys[j] + 120);
                // The dot for the first voltage is drawn whether or not that channel is selected.
                // It becomes part of the saved picture, so its path builds up a circle.
                if (j == 0) {
                    set_draw_color(color_ink, c);
                    draw_dot_marker(static_cast<uint32_t>(60 + xs[j]), static_cast<uint32_t>(122 + ys[j]), c);
                }
                if ((set >> j) & 1) {
                    set_channel_color(static_cast<uint16_t>(j / 2 + 4 * (j & 1)), c);
                    put_pixel(static_cast<uint32_t>(t / 2 + 124), wave_y[j], c);
                    if (t == 0)
                        draw_char_at(static_cast<uint32_t>(t / 2 + 124 - 8), wave_y[j] - 3,
                                     static_cast<uint16_t>('A' + j / 2), c);
                }
            }
            // This save must fall between the two loops: earlier it would lose the new wave
            // points, later it would make the arrows permanent.
            save_rows(demo_background, 0, lcd_height - 1, c);
            for (uint32_t j = 0; j < 6; ++j) {
                if (!((set >> j) & 1)) continue;
                const float g = static_cast<float>(t) + angles[j];
                set_channel_color(static_cast<uint16_t>(j / 2 + 4 * (j & 1)), c);
                draw_phasor_arrow({58, 120, static_cast<int16_t>((j & 1) ? 25 : 50), g, static_cast<char>('A' + j / 2), 0},
                                  c);
                // draw_phasor_arrow left the colour at ink.
                set_channel_color(static_cast<uint16_t>(j / 2 + 4 * (j & 1)), c);
                // Joins the arrow tip to the newest wave point at the same height; the closing
                // step at 360 goes without it.
                if (t < 359)
                    draw_line(static_cast<uint32_t>(58 + xs[j]), static_cast<uint32_t>(120 + ys[j]),
                              static_cast<uint32_t>(t / 2 + 124), wave_y[j], line_dotted, c);
                draw_char_at(static_cast<uint32_t>(t / 2 + 124), wave_y[j] - 3, static_cast<uint16_t>('A' + j / 2), c);
            }
            t += 2;
            // t is 362 once the step for 360 has been drawn, the last of 181. The run stops with
            // the full waves on screen, and key 3 then starts over from 0.
            if (t > 360) {
                running = false;
                t = 0;
            }
        }
        // A frame only when the demo stepped or its keys changed.
        if (step || keys_changed) {
            clear_touch_zones();
            blank_softkeys("3,4");
            if (running) {
                draw_softkeys(lang(key_stop));
            } else {
                draw_softkeys(lang(view_key_chan));
                draw_softkeys(lang(key_start));
                if (currents_enabled) draw_softkeys("4=R L C");
            }
            draw_softkeys(lang(keys_exit));
            update_display(c);
            keys_changed = false;
        }
        const uint8_t key = wait_key();
        if (key != 0) keys_changed = true;
        if (key == 1) {
            // A changed selection needs a restart, because the waves already saved in the
            // background belong to the old one. The load key restarts for the same reason.
            set = select_channels_vi(set, full_set, 1);
            restart = true;
        } else if (key == 3) {
            running = !running;
        } else if (key == 4) {
            load = static_cast<uint16_t>((load + 1) % 3);
            restart = true;
        } else if (key == 6) {
            return 6;
        }
    }
}
