/*
 * Rates how far the signal of a channel slot fills the converter range and shows the results for
 * volts and amps of four phases in a box. The dialog redraws from the shared realtime_wave_record
 * when its wait reports a waveform, asking for one rating per cell. The touch zones are pushed on
 * entry and must be popped on the way out.
 */
#include "screens/setup/input_range.h"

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
#include "measure/half_cycle_service.h"

namespace {

const lang_text title = {{"Input Range"}};
const lang_text volts_label = {{"Volts"}};
const lang_text amps_label = {{"Amps"}};
const lang_text status_texts[5] = {{{"N/A"}}, {{"\bUNDER\b"}}, {{"\bOVER\b"}}, {{"\bCLIP\b"}}, {{"OK"}}};
// Indexed by the status value, like status_texts, so the two tables must keep the same order.
const uint8_t status_colors[5] = {84, 18, 18, 18, 10};
constexpr float full_scale = 32766.0f;

void draw_cell(uint32_t x, uint32_t y, input_range_status s, draw_context_type* c) {
    set_draw_color(status_colors[s.status], c);
    set_font(font_bold, c);
    move_text_cursor(x, y, c);
    draw_string(lang(status_texts[s.status]), c);
    if (s.status != 0) draw_printf(c, " %d%%", static_cast<int>(s.level));
}

}  // namespace

// Slots alternate voltage and current by phase: slot 5 is the current of phase 2, whose RMS is
// wave.rms[6]. With currents switched off, an odd slot answers status 0.
input_range_status input_range_of(const realtime_wave_record_type& wave, uint16_t slot) {
    bool current = slot & 1;
    uint16_t phase = slot / 2;
    if (current && !setup_block.currents_enabled) return {0, 0};
    float scale = setup_block.lf_channel_scale[slot];
    float rms = wave.rms[current ? 4 + phase : phase];
    float counts = scale != 0.0f ? rms / scale : 0.0f;
    float level = counts * 100.0f / full_scale;
    // Starts as under range and is changed below. Counts of 16383 give 50 percent; a level that is
    // negative, not a number or too large for 16 bits becomes 0.
    input_range_status s{1, static_cast<uint16_t>(level > 0.0f && level < 65535.0f ? level : 0.0f)};
    // Above 32700 counts is over, and 128 up to 32700 is OK; below 128 the status stays under.
    if (counts > 32700.0f)
        s.status = 2;
    else if (counts >= 128.0f)
        s.status = 4;
    uint32_t n = run_state.samples_per_cycle <= 256 ? run_state.samples_per_cycle : 256;
    // One sample near either end of the range is enough and overrides the RMS verdict, since a
    // clipped peak can go with a moderate RMS.
    for (uint32_t i = 0; i < n; ++i)
        if (wave.samples[slot][i] > 32760 || wave.samples[slot][i] < -32760) s.status = 3;
    return s;
}

uint8_t input_range_dialog() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    push_touch_zones();
    for (;;) {
        key_code key = wait_key_or_waveform();
        if (key == 5) break;
        // Key 0 stands for a fresh waveform and is the sole case that draws, so the box appears
        // with the first one.
        if (key != 0) continue;
        clear_touch_zones();
        set_draw_color(color_white, &context);
        draw_round_box(70, 45, 250, 194, 1, &context);
        set_draw_color(color_ink, &context);
        draw_round_box(70, 45, 250, 194, 0, &context);
        draw_round_box(72, 47, 248, 192, 0, &context);
        set_font(font_bold, &context);
        draw_string_between(70, 250, 176, lang(title), &context);
        draw_string_at(106, 158, lang(volts_label), &context);
        draw_string_at(172, 158, lang(amps_label), &context);
        draw_hline(82, 238, 154, &context);
        for (uint16_t p = 0; p < 4; ++p) {
            uint32_t y = 134 - 20 * p;
            set_draw_color(color_ink, &context);
            set_font(font_bold, &context);
            char letter[2] = {static_cast<char>('A' + p), 0};
            draw_string_at(88, y + 4, letter, &context);
            draw_rect(82, y, 238, y + 20, line_solid, &context);
            draw_vline(100, y, y + 20, &context);
            draw_vline(169, y, y + 20, &context);
            draw_cell(106, y + 4, input_range_of(realtime_wave_record, 2 * p), &context);
            draw_cell(175, y + 4, input_range_of(realtime_wave_record, 2 * p + 1), &context);
        }
        set_draw_color(color_ink, &context);
        draw_softkey_at(134, 49, lang(keys_ok));
        update_display(&context);
    }
    pop_touch_zones();
    return 5;
}
