/*
 * Turns the working setup into a text report and shows it as a scrolling list. The report is
 * printed once into the text page, a grid of characters in memory; the screen then copies the rows
 * in view from that grid to the display, so scrolling does not format the setup again. The tables
 * with eleven entries share one channel index, and the limits and trigger masks of the setup are
 * read with the same index.
 */
#include "screens/setup/setup_summary.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "measure/dsp_memory.h"
#include "screens/setup/probes.h"

namespace {

const lang_text circuit_names[8] = {
    {{"Single Phase"}},  {{"Split Phase"}}, {{"3 Phase Delta"}},        {{"3 Phase Wye"}},
    {{"3 Phase 2-Watt. Delta"}}, {{"Generic"}}, {{"2 1/2 Element No B"}}, {{"2 1/2 Element No C"}},
};
const lang_text channel_word = {{"Channel "}};
const lang_text off_word = {{"Off"}};
const lang_text not_used = {{"Not Used"}};
const lang_text volts_word = {{"Volts"}};
const lang_text amps_word = {{"Amps"}};
const lang_text summary_title = {{"Setup Summary"}};

const char* const mode_names[7] = {"Standard PQ",     "Current Inrush.", "Fault Recorder.", "Long-term Timed",
                                   "Continuous Data Logging", "EN50160 PQ", "Motor Quality"};
const char* const tracking_names[4] = {"Auto Config", "Internal", "Standard", "Fast"};
const char* const short_names[11] = {"VA", "VB", "VC", "VD", "IA", "IB", "IC", "ID", "VAB", "VBC", "VCA"};
const char* const channel_letters[11] = {"A", "B", "C", "D", "A", "B", "C", "D", "AB", "BC", "CA"};
const char* const category_names[10] = {"VOLTS", "AMPS",  "POWER", "HARM",   "DMD",
                                        "ENG",   "FlkrI", "FlkrST", "FlkrLT", "COMPL"};
const char separator[] = "============================================";
static_assert(sizeof separator == 45);

void sep(draw_context_type* c) { draw_printf(c, "\n%s", separator); }

// A limit of exactly 0 counts as switched off and prints as Off, not as a number.
void value_or_off(float v, draw_context_type* c) {
    if (v == 0.0f)
        draw_string(lang(off_word), c);
    else
        fmt_value_4g(v, c);
}

// Channels 4 to 7 are currents and the rest voltages, in step with short_names and
// channel_letters: channel 5 prints as Amps B, channel 9 as Volts BC.
const char* kind_word(int channel) { return lang(channel >= 4 && channel <= 7 ? amps_word : volts_word); }

// A fixed-size text of a record, cut at its size when it has no end.
void bounded_text(const char* text, std::size_t size, char* out) {
    // strnlen stops at size, so at most size bytes are copied and out needs size + 1. The serial
    // number takes up to 33 of the caller's 40 bytes.
    std::size_t n = strnlen(text, size);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void print_transient_block(bool currents, draw_context_type* c) {
    uint16_t columns[4];
    // Current columns are channels 4 to 7 directly; voltage columns come from channel_order at the
    // even slots 0, 2, 4 and 6 for the circuit type. The result is checked against 11 before it is
    // used as an index, and one out of range prints as ? with its limits Off.
    for (uint16_t i = 0; i < 4; ++i)
        columns[i] = currents ? static_cast<uint16_t>(4 + i) : channel_order(setup_block.circuit_type, 2 * i);
    draw_printf(c, "\n\bTransient Limits\t3");
    // Each name is followed by the tab for the next one, so the names land on stops 3 to 6, where
    // the value rows below put their numbers too. For currents that is IA at 3, IB at 4, IC at 5
    // and ID at 6; the last tab, to stop 7, has nothing after it.
    for (int i = 0; i < 4; ++i) draw_printf(c, "%s\t%d", columns[i] < 11 ? short_names[columns[i]] : "?", 4 + i);
    draw_string("\b", c);
    struct row_type {
        const char* label;
        int field;
    };
    static const row_type rows[] = {{"Abs Instantaneous Pk:", trig_peak_abs},
                                    {"High Frequency:", trig_high_frequency},
                                    {"Cyc to Cyc WS(Mag):", trig_waveshape_magnitude},
                                    {"Cyc to Cyc WS(Dur):", trig_waveshape_duration},
                                    {"RMS Distortion:", trig_rms_distortion}};
    for (const row_type& r : rows) {
        if (r.field == trig_high_frequency && !is_advanced_model()) continue;
        draw_printf(c, "\n%s", r.label);
        for (int i = 0; i < 4; ++i) {
            draw_printf(c, "\t%d", 3 + i);
            value_or_off(columns[i] < 11 ? setup_block.trigger_limits[columns[i]].value[r.field] : 0.0f, c);
        }
    }
}

}  // namespace

const char* circuit_type_name(uint16_t type) { return type < 8 ? lang(circuit_names[type]) : "?"; }

// Lines begin with their newline instead of ending with it, so text_y stays on the last line
// written, and setup_summary_screen counts the rows from it. A newline at the end would add an
// empty row to the list. The digit right after a tab is the stop it goes to.
void print_setup_summary(draw_context_type* c) {
    const setup_block_type& s = setup_block;
    char text[40];
    draw_printf(c, "%s", separator);
    draw_printf(c, "\nVersion:\t3%c %d.%d.%d", s.version_stamp.letter, s.version_stamp.major, s.version_stamp.minor,
                s.version_stamp.build);
    // The serial number and the site name may come from a loaded file.
    bounded_text(s.identity_copy.serial_number, 32, text);
    draw_printf(c, "\nInstrument S/N:\t3%s", text);
    bounded_text(s.site_name, sizeof s.site_name, text);
    draw_printf(c, "\nSite Name:\t3%s", text);
    draw_printf(c, "\nCircuit Type:\t3%s", circuit_type_name(s.circuit_type));
    draw_printf(c, "\nNominal Volts:\t3");
    fmt_value_4g(s.nominal_volts, c);
    draw_printf(c, "\nNominal Amps:\t3");
    fmt_value_4g(s.nominal_amps, c);
    draw_printf(c, "\nNominal Frequency:\t3");
    fmt_value_4g(s.nominal_frequency, c);
    if (s.monitoring_mode < 7) draw_printf(c, "\nMonitoring Mode:\t3%s", mode_names[s.monitoring_mode]);
    sep(c);

    draw_printf(c, "\nFrequency Tracking:\t4%s", s.tracking_mode < 4 ? tracking_names[s.tracking_mode] : "?");
    draw_printf(c, "\nSync Input:\t4");
    if (s.tracking_mode == 1) {
        draw_string("Internal", c);
    } else {
        // The sync channel is a slot that is turned into a channel by the order of type 3, 3 Phase
        // Wye in circuit_names, whatever the circuit type of the setup. A slot of 8 or more is
        // read as slot 0.
        uint16_t ch = channel_order(3, s.sync_channel < 8 ? s.sync_channel : 0);
        draw_printf(c, "%s", ch < 11 ? short_names[ch] : "?");
    }
    draw_printf(c, "\nTracking Frequency (Min):\t4");
    fmt_value_4g(s.tracking_min, c);
    draw_string(" Hz", c);
    draw_printf(c, "\nTracking Frequency (Max):\t4");
    fmt_value_4g(s.tracking_max, c);
    draw_string(" Hz", c);
    sep(c);

    draw_printf(c, "\n\bScale Factors:\t3Volts\t5Amps\b");
    for (int p = 0; p < 4; ++p) {
        draw_printf(c, "\n%s %c:\t3", lang(channel_word), 'A' + p);
        // Volts and amps factors alternate in the array: channel C, with p = 2, takes elements 4
        // and 5.
        fmt_value_4g(s.scale_factors[2 * p], c);
        draw_string("\t5", c);
        fmt_value_4g(s.scale_factors[2 * p + 1], c);
    }
    sep(c);

    draw_printf(c, "\n\bCurrent Probes:\b");
    if (s.currents_enabled) {
        for (int p = 0; p < 4; ++p) {
            uint32_t index = s.probe_index[p];
            draw_printf(c, "\n%s %c:\t2\b%s\b", lang(channel_word), 'A' + p, probe_text(index));
            if (index == 0) fmt_value_4g(s.probe_scale[p], c);
        }
    } else {
        draw_printf(c, " %s", lang(not_used));
    }
    sep(c);

    draw_printf(c, "\n\bRMS Limits\t2High\t4Low\t6V Low\b");
    for (int k = 0; k < 11; ++k) {
        draw_printf(c, "\n\b%s %s\b", kind_word(k), channel_letters[k]);
        draw_string("\t2", c);
        value_or_off(s.trigger_limits[k].value[trig_rms_high], c);
        draw_string("\t4", c);
        value_or_off(s.trigger_limits[k].value[trig_rms_low], c);
        draw_string("\t6", c);
        value_or_off(s.trigger_limits[k].value[trig_rms_very_low], c);
    }
    sep(c);

    print_transient_block(false, c);
    print_transient_block(true, c);
    sep(c);

    draw_printf(c, "\n\bTrigger\t2Saved Waveforms\b");
    for (int k = 0; k < 11; ++k) {
        char list[48];
        std::size_t n = 0;
        // Bit b of the mask stands for channel b: 0x0011 has bits 0 and 4 set and lists VA and IA.
        // All eleven names with their blanks take 8 * 3 + 3 * 4 = 36 bytes, so they fit into 48
        // with the end mark; the length check comes into play if the names grow.
        uint16_t mask = s.capture_setup.trigger_channel_masks[k];
        for (int b = 0; b < 11; ++b) {
            if (!(mask & (1u << b))) continue;
            std::size_t len = std::strlen(short_names[b]);
            if (n + len + 1 >= sizeof list) break;
            std::memcpy(list + n, short_names[b], len);
            n += len;
            list[n++] = ' ';
        }
        list[n] = 0;
        draw_printf(c, "\n\b%s %s\b\t2%s", kind_word(k), channel_letters[k], list);
    }
    sep(c);

    const capture_setup_type& cap = s.capture_setup;
    draw_printf(c, "\n\bPre/Post Cycle Setup\b");
    draw_printf(c, "\nRMS Pre-Trigger Cycles:\t5%d", static_cast<int>(cap.rms_pre_cycles));
    draw_printf(c, "\nRMS Post-Event Start Cycles:\t5%ld", static_cast<long>(cap.rms_post_start_cycles));
    draw_printf(c, "\nRMS Post-Event End Cycles:\t5%ld", static_cast<long>(cap.rms_post_end_cycles));
    draw_printf(c, "\nWave Pre-Trigger Cycles:\t5%d", static_cast<int>(cap.wave_pre_cycles));
    draw_printf(c, "\nWave Post-Trigger Cycles:\t5%ld", static_cast<long>(cap.wave_post_cycles));
    sep(c);

    draw_printf(c, "\n\bJournal Intervals\b");
    for (int k = 0; k < 10; ++k) {
        // FlkrI gets no line, but its place in category_names must stay, since names and intervals
        // are looked up with the same k.
        if (k == FlkrI) continue;
        draw_printf(c, "\n%s\t5%d secs", category_names[k], static_cast<int>(s.journal_intervals[k]));
    }
    draw_printf(c, "\nDmd Sub-intervals per Interval:\t5%d", static_cast<int>(s.demand_subintervals));
    draw_printf(c, "\nWaveform Snapshot:\t5");
    if (cap.snapshot_interval == 0)
        draw_string(lang(off_word), c);
    else
        draw_printf(c, "%d secs", static_cast<int>(cap.snapshot_interval));
    sep(c);
}

void setup_summary_screen() {
    // Blanks, not zeros: the trimming loop below strips blanks from the row ends, and the fill
    // also wipes out an earlier report.
    std::memset(text_page, ' ', sizeof text_page);
    draw_context_type page;
    init_draw_context(context_text_page, &page);
    print_setup_summary(&page);
    // text_y is the zero-based row of the last line, hence the + 1. The clamp keeps the list from
    // reading past text_page when the report is longer than the page.
    uint32_t rows = static_cast<uint32_t>(page.text_y) + 1;
    if (rows > text_page_rows) rows = text_page_rows;

    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_touch_zones();
    uint32_t visible = is_double_byte_language() ? 9 : 17;
    open_scroll_list(rows, 0, lang(summary_title), 0, visible, &context);
    draw_softkeys(lang(keys_exit));
    set_tab_width(36, &context);
    // The frame, title and Exit key are saved once and put back on each pass, which removes the
    // old rows before new ones are drawn.
    save_screen(&context);
    uint32_t top = 0;
    uint32_t selection = 0;
    for (;;) {
        restore_screen(&context);
        set_draw_color(color_ink, &context);
        set_font(font_regular, &context);
        int32_t line = text_line_height(&context);
        // y counts upwards from the bottom, so the rows go down by subtracting the line height.
        // With a height of 12 the first row stands at 222 - 12 - 2 = 208 and the next at 196.
        int32_t y = 222 - line - 2;
        for (uint32_t r = 0; r < visible && top + r < rows; ++r, y -= line) {
            char row[50];
            std::memcpy(row, text_page + (top + r) * text_page_columns, 49);
            row[49] = 0;
            // Trailing blanks of the page row are not part of the text.
            for (int i = 48; i >= 0 && row[i] == ' '; --i) row[i] = 0;
            set_font(font_regular, &context);
            move_text_cursor(6, static_cast<uint32_t>(y), &context);
            draw_string(row, &context);
        }
        uint8_t key = 0;
        run_scroll_list(&top, &selection, &key, &context);
        if (key == 6) return;
    }
}
