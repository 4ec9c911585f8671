/*
 * Runs the EN 50160 viewer: a loop that polls the touch word, works out the next page and redraws
 * when something changed. A touch or key either changes report_page_state or leaves a number in
 * report_page_command, which the next draw carries out and clears. The pages read viewed_report,
 * which points to qos_report at the start and to a private copy once a stored report is picked.
 * The history functions search the record store from the newest record down, and the chart
 * functions turn a report's counts into rows for one shared bar chart. The background steps run on
 * each pass of the loop, before the touch is read.
 */
#include "screens/reports/en50160_report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/en50160.h"
#include "screens/background_service.h"
#include "screens/reports/report_screens.h"

// Points to the report on show and does not own it. Null is allowed: the pages then show empty
// values or no time.
const en50160_compliance_type* viewed_report = nullptr;
// 1 summary, 2 history, 3 frequency, 4 harmonics, 5 interharmonics, 6 DISDIP, 7 min/max.
uint16_t report_page_state = 1;
// Key 1 to 3 waiting for the page on show, or 0 for none. The drawing code reads it and sets it
// back to 0.
uint16_t report_page_command = 0;
// 1 until the notice about the configuration has been shown; opening the viewer sets it again.
uint16_t show_config_message = 1;
// First harmonic row in the chart. Both harmonic pages share it, so summary_touch sets it to 0
// when it opens either.
int32_t harmonic_row_offset = 0;
uint16_t minmax_page = 0;
// First harmonic shown on the min/max page; paging moves it between 0, 5 and 10.
uint16_t minmax_offset = 0;

uint32_t report_count = 0;
// Record numbers, not positions in a list. They mean something only while report_count is above 0.
uint32_t newest_report = 0;
uint32_t oldest_report = 0;
// Record numbers of the top and bottom history row on show. no_page means that no page has been
// read yet.
uint32_t page_first = no_page;
uint32_t page_last = no_page;
// The newest report is in row 0. Bit 0 of a row's flags says that the row is filled.
report_history_row history_rows[history_row_count];

percent_bar_row harmonic_rows[harmonic_row_count];
percent_bar_row summary_rows[summary_row_count];
percent_bar_row frequency_rows[frequency_row_count];

namespace {

// A report picked from the history is shown from this copy.
en50160_compliance_type picked_report;
// Storage behind the label pointers of harmonic_rows, so it has to live as long as they do. Five
// characters hold "THD" or "H25" with the terminator.
char harmonic_labels[harmonic_row_count][5];

// The chart's frame. summary_touch works with the same 31 and 221 as plain numbers, so they have
// to change together.
constexpr uint32_t chart_bottom = 31;
constexpr uint32_t chart_right = 318;
constexpr uint32_t chart_top = 221;
constexpr uint32_t press_bit = 0x80000000u;

const lang_text text_history = {{"1=History"}};
const lang_text text_prev = {{"1=Prev"}};
const lang_text text_page_1 = {{"1=Page 1"}};
const lang_text text_page_2 = {{"2=Page 2"}};
const lang_text text_page_3 = {{"3=Page 3"}};
const lang_text text_next = {{"2=Next"}};
const lang_text text_compliance_history = {{"Compliance History"}};
const lang_text text_evaluation = {{"Evaluation"}};
const lang_text text_status = {{"Status"}};
const lang_text text_period = {{"Period"}};
const lang_text text_compliance = {{"Compliance"}};
const lang_text text_rms_event = {{"RMS Event"}};
const lang_text text_tran_event = {{"Tran. Event"}};
// Each count header's second line: translations fold the event kind into it.
const lang_text text_rms_count = {{"Count"}, "RMS event count"};
const lang_text text_tran_count = {{"Count"}, "transient event count"};
const lang_text text_complete = {{"Complete"}};
const lang_text text_incomplete = {{"Incomplete"}};
const lang_text text_pass = {{"Pass"}};
const lang_text text_fail = {{"Fail"}};
const lang_text text_compliance_statistics = {{"Compliance Statistics"}};
const lang_text text_power_frequency = {{"Power Frequency"}};
const lang_text text_variations = {{"Supply V. Variations"}};
const lang_text text_flicker = {{"Flicker"}};
const lang_text text_unbalance = {{"Supply V. Unbalance"}};
const lang_text text_harmonic_voltage = {{"Harmonic Voltage"}};
const lang_text text_interharmonic_voltage = {{"InterHarmonic Voltage"}};
const lang_text text_signalling = {{"Mains Signalling"}};
const lang_text text_not_strict = {{"The instrument configuration is not in strict compliance with EN50160."}};

// Percent of count in total; 0 for an empty total.
float percent_of(double count, double total) {
    if (total <= 0.0) return 0.0f;
    return static_cast<float>(count * 100.0 / total);
}

// Flag bit 1 makes the chart print the percentage beside the bar; a null label leaves the label
// column empty.
percent_bar_row row_of(uint16_t flags, float percent, uint32_t color, const char* label, uint32_t label_color) {
    return percent_bar_row{flags, percent, color, label, label_color};
}

// ------------------------------------------------------------- history

void fill_history_row(report_history_row* row, const en50160_compliance_type& report, uint32_t n) {
    // Bit 0 marks the row as filled. Bits 2, 4 and 8 come from the report: complete, passed, and a
    // week that was not judged.
    row->flags = static_cast<uint16_t>(1 | (report.status_flags & 0x0E));
    row->week_end_time = report.week_end_time;
    row->rms_events = report.rms_event_count;
    row->transient_events = report.transient_event_count;
    row->record_number = n;
}

}  // namespace

// Walks down the whole store once to count the reports and find the newest and oldest. It also
// forgets the page on show, so the next history draw starts from the newest report.
void count_stored_reports() {
    report_count = 0;
    newest_report = oldest_report = 0;
    page_first = page_last = no_page;
    // Rows of an earlier opening must not stand for reports of this one.
    std::memset(history_rows, 0, sizeof history_rows);
    bool any = false;
    // Tests n before lowering it, so record 0 is visited too and the unsigned counter does not
    // wrap inside the loop: a last index of 4 visits 4, 3, 2, 1 and 0.
    for (uint32_t n = setup_block.last_record_index + 1; n-- > 0;) {
        db_generic_type* record = nullptr;
        uint16_t got = db_read_record(n, &record);
        // A result of 1 ends the walk; other nonzero results skip just this record.
        if (got == 1) break;
        if (got != 0 || record == nullptr || record_type(*record) != DB_EN50160) continue;
        ++report_count;
        // The walk goes downwards, so the first hit is the newest report, and the last one to set
        // oldest_report is the oldest.
        if (!any) newest_report = n;
        oldest_report = n;
        any = true;
    }
}

// Fills the rows with the reports found from start down to lowest, both included, and stops when
// the rows are full. If it finds none, the rows are empty but page_first and page_last keep their
// old values.
void scan_report_page(uint32_t start, uint32_t lowest) {
    std::memset(history_rows, 0, sizeof history_rows);
    uint32_t filled = 0;
    for (uint32_t n = start + 1; n-- > lowest && filled < history_row_count;) {
        db_generic_type* record = nullptr;
        uint16_t got = db_read_record(n, &record);
        if (got == 1) break;
        if (got != 0 || record == nullptr || record_type(*record) != DB_EN50160) continue;
        en50160_compliance_type report;
        // Copies the bytes into a report of its own before reading fields, and so does not depend
        // on how the record's buffer is aligned.
        std::memcpy(&report, record->bytes, sizeof report);
        fill_history_row(&history_rows[filled], report, n);
        if (filled == 0) page_first = n;
        page_last = n;
        ++filled;
    }
}

// The double-byte glyphs are 13 to 16 rows tall: the title and the two
// header lines would overlap in the band the 8-row font needs, so there the
// table sits eight rows lower and the band reaches the top of the screen.
uint32_t history_table_bottom() { return is_double_byte_language() ? 25 : 33; }

// Draws the rows upwards from history_table_bottom, 27 pixels each. With six rows they end at 195,
// or at 187 for the double-byte fonts, and the header band fills the space above. history_touch
// uses the same bottom and pitch, so a change here must be made there as well.
void draw_report_history_list(draw_context_type* c) {
    const bool tall = is_double_byte_language() != 0;
    const uint32_t bottom = history_table_bottom();
    const uint32_t rows_top = bottom + 27 * history_row_count;
    const uint32_t band_top = tall ? 239 : 231;
    const uint32_t header_top = tall ? 222 : 219;
    const uint32_t title_y = tall ? 225 : 221;
    const uint32_t line1_y = tall ? 207 : 208;
    const uint32_t line2_y = tall ? 190 : 197;
    set_draw_color(color_white, c);
    fill_rect(6, bottom, 314, band_top, c);
    set_font(font_bold, c);
    set_draw_color(color_dark_grey, c);
    fill_rect(7, rows_top, 313, band_top - 1, c);
    for (uint32_t i = 0; i < history_row_count; ++i) {
        uint32_t top = rows_top - 27 * i;
        if (i % 2 == 1) {
            set_draw_color(color_light_grey, c);
            fill_rect(7, top - 27, 313, top, c);
        }
        set_draw_color(color_ink, c);
        draw_hline(7, 313, top, c);
    }
    draw_hline(7, 313, header_top, c);
    set_draw_color(color_white, c);
    draw_string_between(7, 313, title_y, lang(text_compliance_history), c);
    // The compliance column has a single word, so its first header line is empty.
    const char* line1[5] = {lang(text_evaluation), lang(text_evaluation), "", lang(text_rms_event),
                            lang(text_tran_event)};
    const char* line2[5] = {lang(text_status), lang(text_period), lang(text_compliance), lang(text_rms_count),
                            lang(text_tran_count)};
    for (uint32_t col = 0; col < 5; ++col) {
        uint32_t x = 7 + 61 * col;
        draw_string_between(x, x + 59, line1_y, line1[col], c);
        draw_string_between(x, x + 59, line2_y, line2[col], c);
    }
    set_draw_color(color_ink, c);
    for (uint32_t col = 0; col < 4; ++col) draw_vline(7 + 61 * col + 60, bottom, header_top, c);
    draw_shadow_rect(6, bottom, 314, band_top, line_solid, c);
    set_font(font_regular, c);
    char text[16];
    for (uint32_t i = 0; i < history_row_count; ++i) {
        const report_history_row& row = history_rows[i];
        // Cleared rows have no bit 0 and are left blank.
        if ((row.flags & 1) == 0) continue;
        // Each row has two text lines: for the first row with its top at 195, the date is at 181
        // and the rest at 170.
        uint32_t upper = rows_top - 14 - 27 * i, lower = rows_top - 25 - 27 * i;
        draw_string_between(7, 66, lower, lang((row.flags & 2) ? text_complete : text_incomplete), c);
        calendar_type calendar;
        seconds_to_calendar(row.week_end_time.seconds, &calendar);
        move_text_cursor(7 + 61, upper, c);
        print_date(calendar, c);
        move_text_cursor(7 + 61, lower, c);
        print_record_time(row.week_end_time, c);
        set_font(font_large, c);
        bool passed = (row.flags & 4) != 0;
        // Tested before the pass flag is used, so an unjudged week shows dashes and neither Pass
        // nor Fail.
        if (row.flags & 8) {
            // A week without EN 50160 limits was not judged.
            draw_string_between(7 + 122, 7 + 122 + 59, lower, "---", c);
        } else {
            set_draw_color(passed ? color_green : color_red, c);
            draw_string_between(7 + 122, 7 + 122 + 59, lower, lang(passed ? text_pass : text_fail), c);
        }
        set_font(font_regular, c);
        set_draw_color(color_ink, c);
        std::snprintf(text, sizeof text, "%d", row.rms_events);
        draw_string_between(7 + 183, 7 + 183 + 59, lower, text, c);
        std::snprintf(text, sizeof text, "%d", row.transient_events);
        draw_string_between(7 + 244, 7 + 244 + 59, lower, text, c);
    }
}

// ---------------------------------------------------------- bar charts

void draw_report_time(uint32_t x, uint32_t y, draw_context_type* c) {
    // The caller's font is put back at the end. The colour is left to the caller, and without a
    // report nothing is printed.
    int32_t font = c->font;
    set_font(font_bold, c);
    move_text_cursor(x, y, c);
    if (viewed_report != nullptr) {
        timestamp_type end = viewed_report->week_end_time;
        print_timestamp_datetime(end, c);
    }
    set_font(font, c);
}

// Draws n horizontal bars with row 0 at the bottom, under a percent axis whose start depends on
// the data. The caller's rows are changed: their percentages are forced into 0 to 100.
void draw_percent_bar_chart(const char* title, uint32_t n, percent_bar_row* rows, uint32_t y_bottom,
                            uint32_t x_right, uint32_t y_top, draw_context_type* c) {
    // Avoids the divisions by the row count below.
    if (n == 0) return;
    for (uint32_t r = 0; r < n; ++r) {
        float& p = rows[r].percent;
        if (p > 100.0f) p = 100.0f;
        // Written as a negated test so that a NaN, which fails every comparison, also becomes 0.
        if (!(p >= 0.0f)) p = 0.0f;
    }
    set_font(font_bold, c);
    draw_string_at(45, y_top + 3, title, c);
    draw_report_time(190, y_top + 3, c);
    set_font(font_small, c);

    const int32_t span = static_cast<int32_t>(y_top - y_bottom);
    const int32_t count = static_cast<int32_t>(n);
    int32_t gap = 2;
    // Shares the height among the bars with a gap of 2. For 21 rows and a span of 190 the bar is
    // (190 - 42 + 2) / 21 = 7 high, so the rows repeat every 9 pixels; 44 rows give bars of 2
    // every 4 pixels.
    int32_t height = (span - 2 * count + 2) / count;
    // With too many rows for that, each bar is one pixel high with a gap of one.
    if (height <= 0 || height > span) {
        gap = 1;
        height = 1;
    }
    // Hands out what the rounding left over, in whole pixels per row.
    gap += (span - count * (height + gap)) / count;

    size_t longest = 0;
    for (uint32_t r = 0; r < n; ++r)
        if (rows[r].label != nullptr && std::strlen(rows[r].label) > longest) longest = std::strlen(rows[r].label);
    // Leaves 5 pixels per character of the longest label and a margin of 10: 21 characters put the
    // axis at x 115.
    const uint32_t x_left = static_cast<uint32_t>(5 * longest + 10);

    // The smallest percentage above 0 decides where the axis starts. Rows at 0 are passed over, or
    // an empty row would force the full 0 to 100 axis.
    float smallest = 100.0f;
    for (uint32_t r = 0; r < n; ++r)
        if (rows[r].percent > 0.0f && rows[r].percent < smallest) smallest = rows[r].percent;
    // The start is 100 minus ten steps, so the right edge is 100 % in each case. A smallest value
    // of 92 gives 90 in steps of 1, 85 gives 80 in steps of 2, 60 gives 50 in steps of 5, and 30
    // gives 0 in steps of 10.
    int32_t floor = 90, step = 1;
    if (smallest <= 50.0f) {
        floor = 0;
        step = 10;
    } else if (smallest <= 80.0f) {
        floor = 50;
        step = 5;
    } else if (smallest <= 90.0f) {
        floor = 80;
        step = 2;
    }

    const uint32_t pitch = x_right > x_left ? (x_right - x_left) / 10 : 0;
    // The right edge moves in to a multiple of ten steps, so the grid lines divide the frame
    // evenly: from 115 to 318 the step is 20 and the edge becomes 315.
    x_right = x_left + 10 * pitch;
    char text[16];
    for (uint32_t i = 1; i <= 9; ++i) {
        uint32_t x = x_left + i * pitch;
        set_draw_color(color_light_grey, c);
        draw_vline(x, y_bottom, y_top, c);
        set_draw_color(color_ink, c);
        int len = std::snprintf(text, sizeof text, "%d%%", floor + static_cast<int32_t>(i) * step);
        // Shifts the text left by 5 pixels for every two characters to set it about the grid line,
        // and stops at the screen's edge.
        int32_t left = static_cast<int32_t>(x) - 5 * (len / 2);
        draw_string_at(left > 0 ? static_cast<uint32_t>(left) : 0, y_bottom - 8, text, c);
    }
    const float width = static_cast<float>(x_right - x_left);
    for (uint32_t r = 0; r < n; ++r) {
        const percent_bar_row& row = rows[r];
        const uint32_t y = y_bottom + r * static_cast<uint32_t>(height + gap) + 1;
        const uint32_t y2 = y + static_cast<uint32_t>(height);
        // A value at or below the axis start has no bar, and a bar that would reach the top of the
        // frame is left out.
        if (row.percent > static_cast<float>(floor) && y2 < y_top) {
            set_draw_color(static_cast<int32_t>(row.color), c);
            // Length is the value's share of the visible axis: 97.5 on an axis from 90 with a
            // width of 200 gives 150 pixels.
            float end = width * (row.percent - static_cast<float>(floor)) / static_cast<float>(100 - floor);
            fill_rect(x_left + 1, y, x_left + static_cast<uint32_t>(end), y2, c);
        }
        if (row.flags & 1) {
            set_draw_color(color_ink, c);
            std::snprintf(text, sizeof text, "%4.2f%%", static_cast<double>(row.percent));
            draw_string_at(x_left + 3, y + 1, text, c);
        }
        if (row.label != nullptr) {
            set_draw_color(static_cast<int32_t>(row.label_color), c);
            draw_string_at(5, y, row.label, c);
        }
    }
    set_draw_color(color_ink, c);
    draw_rect(x_left, y_bottom, x_right, y_top, line_solid, c);
    set_draw_color(color_red, c);
    // The 95 % limit as a red line, placed by the same formula as the bars; on an axis from 90 it
    // falls in the middle.
    const uint32_t x95 = x_left + static_cast<uint32_t>(width * static_cast<float>(95 - floor) /
                                                        static_cast<float>(100 - floor));
    if (floor < 95) draw_line(x95, y_bottom, x95, y_top, 1, c);
    set_draw_color(color_ink, c);
}

// Rebuilds the summary rows from nothing: first labels and zeros, then percentages and colours
// from the report. Without a report or without intervals the labelled rows stay at 0 % in green.
void build_summary_rows(const en50160_compliance_type* report) {
    // True in a double-byte language: the row labels are then fetched in English, and the push has
    // to be matched by the pop below.
    const bool english = is_double_byte_language() != 0;
    if (english) push_english_language();
    for (auto& row : summary_rows) row = row_of(0, 0.0f, color_green, nullptr, color_ink);
    auto value_row = [](uint32_t r, const char* label, uint32_t label_color) {
        summary_rows[r] = row_of(1, 0.0f, color_green, label, label_color);
    };
    // Rows count from the bottom, so the power frequency in row 20 is on top. Rows 1, 5, 9, 11, 15
    // and 19 stay empty between the groups. summary_touch maps touches by these numbers, so moving
    // a row here means changing it too.
    value_row(20, lang(text_power_frequency), color_blue);
    // Three phases share one label, which stands at the middle bar.
    for (uint32_t r : {16u, 17u, 18u}) value_row(r, r == 17 ? lang(text_variations) : nullptr, color_ink);
    for (uint32_t r : {12u, 13u, 14u}) value_row(r, r == 13 ? lang(text_flicker) : nullptr, color_ink);
    value_row(10, lang(text_unbalance), color_ink);
    for (uint32_t r : {6u, 7u, 8u}) value_row(r, r == 7 ? lang(text_harmonic_voltage) : nullptr, color_blue);
    for (uint32_t r : {2u, 3u, 4u}) value_row(r, r == 3 ? lang(text_interharmonic_voltage) : nullptr, color_blue);
    value_row(0, lang(text_signalling), color_ink);
    if (english) pop_language();
    if (report == nullptr) return;
    const en50160_compliance_type& rep = *report;
    const uint16_t n = rep.interval_count;
    if (n == 0) return;
    // Stores the percentage and turns the row red below its threshold; a value equal to the
    // threshold stays green.
    auto set = [](uint32_t r, float percent, float threshold) {
        summary_rows[r].percent = percent;
        if (percent < threshold) summary_rows[r].color = color_red;
    };
    // Frequency has its own sample total, while the phase rows and the unbalance are measured
    // against the number of intervals.
    const uint32_t total = rep.frequency_total;
    set(20, percent_of(rep.frequency_range1_ok, total), 95.0f);
    // Every sample must lie in the wider range, so one sample outside turns the row red even when
    // the 95 % rule is met.
    if (rep.frequency_range2_ok != total) summary_rows[20].color = color_red;
    for (uint32_t p = 0; p < 3; ++p) {
        set(16 + p, percent_of(rep.variation_ok[p], n), 95.0f);
        set(12 + p, percent_of(rep.flicker_ok[p], n), 95.0f);
        set(6 + p, percent_of(rep.harmonic_ok[p], n), 95.0f);
        set(2 + p, percent_of(rep.interharmonic_ok[p], n), 95.0f);
    }
    set(10, percent_of(rep.unbalance_ok, n), 95.0f);
    // No signalling samples is no failure: the row shows 0 % in green.
    const uint32_t signalling = rep.signalling_total;
    // Signalling is held to 99 %, not 95 %.
    if (signalling > 0) set(0, percent_of(rep.signalling_ok, signalling), 99.0f);
}

// Row 1 needs 95 % of the samples in the narrow range, row 3 all of them in the wide one. Of 1000
// samples, 996 in the first and 999 in the second give 99.6 % in green and 99.9 % in red.
void build_frequency_rows(const en50160_compliance_type* report) {
    for (auto& row : frequency_rows) row = row_of(0, 0.0f, color_green, nullptr, color_ink);
    frequency_rows[1].label = "NinRange1";
    frequency_rows[3].label = "NinRange2";
    if (report == nullptr || report->interval_count == 0) return;
    const uint32_t total = report->frequency_total;
    const uint32_t range2 = report->frequency_range2_ok;
    frequency_rows[1].percent = percent_of(report->frequency_range1_ok, total);
    if (frequency_rows[1].percent < 95.0f) frequency_rows[1].color = color_red;
    frequency_rows[3].percent = percent_of(range2, total);
    // Compares the counts and not the percentage, so rounding cannot hide a single sample outside.
    if (range2 != total) frequency_rows[3].color = color_red;
}

// Fills three rows, one per phase, for each of 25 groups; the flag chooses the harmonic or the
// interharmonic counts. The rows after the first 75 stay without value and label.
void build_harmonic_rows(const en50160_compliance_type* report, uint16_t interharmonic) {
    for (uint32_t r = 0; r < harmonic_row_count; ++r) {
        harmonic_labels[r][0] = 0;
        harmonic_rows[r] = row_of(0, 0.0f, color_green, nullptr, 0);
    }
    const uint16_t n = report != nullptr ? report->interval_count : 0;
    for (uint32_t g = 0; g < 25; ++g)
        for (uint32_t p = 0; p < 3; ++p) {
            percent_bar_row& row = harmonic_rows[3 * g + p];
            uint16_t ok = 0;
            if (report != nullptr) ok = interharmonic ? report->interharmonic_group_ok[g][p] : report->harmonic_group_ok[g][p];
            row.percent = percent_of(ok, n);
            row.color = row.percent >= 95.0f ? color_green : color_red;
            char* label = harmonic_labels[3 * g + p];
            // Labels the middle phase alone, so that the three bars of a group share one name.
            // Group 0 is the THD and group g is H(g + 1), up to H25.
            if (p == 1) {
                if (g == 0) std::snprintf(label, 5, "THD");
                else std::snprintf(label, 5, "H%d", static_cast<int>(g + 1));
            }
            row.label = label;
        }
}

// Expects summary_rows to be filled already; draw_viewer calls build_summary_rows just before.
void draw_compliance_summary(draw_context_type* c) {
    draw_percent_bar_chart(lang(text_compliance_statistics), summary_row_count, summary_rows, chart_bottom,
                           chart_right, chart_top, c);
    // Shown when the instrument is in another monitoring mode, once per opening of the viewer.
    if (setup_block.monitoring_mode != mode_en50160 && show_config_message == 1) {
        // Brings the finished chart to the display first, so that it is visible while the message
        // waits.
        update_display(c);
        message_box(lang(text_not_strict), "5=Ok");
        show_config_message = 0;
    }
}

void draw_frequency_compliance(draw_context_type* c) {
    build_frequency_rows(viewed_report);
    draw_percent_bar_chart(lang(text_power_frequency), frequency_row_count, frequency_rows, chart_bottom,
                           chart_right, chart_top, c);
}

namespace {

// Moves the window of 44 rows over the 99 rows of the chart. Going forward gives 0, 44 and then
// 55, since 88 would run past the end; going back from 55 gives 11 and then 0.
void page_harmonic_rows() {
    if (report_page_command == 1) {
        harmonic_row_offset -= 44;
        if (harmonic_row_offset < 0) harmonic_row_offset = 0;
    } else if (report_page_command == 2) {
        harmonic_row_offset += 44;
        if (harmonic_row_offset + 44 > 99) harmonic_row_offset = 55;
    }
    report_page_command = 0;
}

}  // namespace

void draw_harmonic_compliance(draw_context_type* c) {
    page_harmonic_rows();
    // The page offset must be settled before this, and all rows are rebuilt although the chart
    // gets just 44 of them.
    build_harmonic_rows(viewed_report, 0);
    draw_percent_bar_chart(lang(text_harmonic_voltage), 44, harmonic_rows + harmonic_row_offset, chart_bottom,
                           chart_right, chart_top, c);
}

void draw_interharmonic_compliance(draw_context_type* c) {
    page_harmonic_rows();
    build_harmonic_rows(viewed_report, 1);
    draw_percent_bar_chart(lang(text_interharmonic_voltage), 44, harmonic_rows + harmonic_row_offset, chart_bottom,
                           chart_right, chart_top, c);
}

// Makes a report the viewed one. Just the pointer is kept, so the report must stay in place while
// the viewer shows it.
void prepare_report_summary(const en50160_compliance_type* report) {
    viewed_report = report;
    build_summary_rows(report);
}

// --------------------------------------------------------------- viewer

namespace {

// Reads the rows for the page the command asks for, then draws the list with the keys that apply.
void draw_history_page(draw_context_type* c) {
    const uint32_t command = report_page_command;
    // First draw after the history was opened. With no stored reports nothing is read and the
    // cleared rows give an empty table.
    if (page_first == no_page) {
        if (report_count > 0) scan_report_page(newest_report, oldest_report);
    } else if (command == 2) {
        // Starts at the bottom row's own record, so that report is repeated as the top row of the
        // next page.
        scan_report_page(page_last, 0);
    } else if (command == 1) {
        // Searches from the newest record down and stops when the rows are full, so this shows the
        // newest reports again.
        scan_report_page(setup_block.last_record_index, page_first);
    }
    report_page_command = 0;
    if (report_count > history_row_count) {
        if (page_first < newest_report) draw_softkeys(lang(text_prev));
        if (page_last > oldest_report) draw_softkeys(lang(text_next));
    }
    draw_report_history_list(c);
}

// Redraws the whole screen for the present state. Old touch zones are removed before the new page
// sets up its keys.
void draw_viewer(draw_context_type* c) {
    clear_display(c);
    clear_touch_zones();
    draw_softkeys(lang(keys_exit));
    switch (report_page_state) {
        case 1:
            draw_softkeys(lang(text_history));
            draw_softkeys("2=DISPIP");
            draw_softkeys("3=Min/Max");
            // Built anew on each draw, so the bars follow the report's present counts and undo the
            // clamping done by the chart.
            build_summary_rows(viewed_report);
            draw_compliance_summary(c);
            // This page has no paging; clearing the command keeps it from reaching the page opened
            // next.
            report_page_command = 0;
            break;
        case 2:
            draw_history_page(c);
            break;
        case 3:
            draw_frequency_compliance(c);
            report_page_command = 0;
            break;
        case 4:
            draw_softkeys(lang(text_prev));
            draw_softkeys(lang(text_next));
            draw_harmonic_compliance(c);
            break;
        case 5:
            draw_softkeys(lang(text_prev));
            draw_softkeys(lang(text_next));
            draw_interharmonic_compliance(c);
            break;
        case 6:
            draw_softkeys(lang(text_page_1));
            draw_softkeys(lang(text_page_2));
            draw_softkeys(lang(text_page_3));
            draw_disdip_page(c);
            break;
        case 7:
            draw_softkeys(lang(text_prev));
            draw_softkeys(lang(text_next));
            copy_minmax_values(viewed_report);
            draw_minmax_page(c);
            break;
        default:
            report_page_command = 0;
            break;
    }
    update_display(c);
}

// The bars that a touch opens as detail pages.
bool summary_touch(uint32_t x, uint32_t y) {
    if (x < 1 || x > 318 || y < 31 || y > 221) return false;
    // 9 is the row pitch the chart arrives at for the 21 summary rows: bar 7, gap 2. A touch at y
    // 100 gives 69 / 9 = 7, the harmonic group.
    const uint32_t row = (y - 31) / 9;
    if (row >= 2 && row <= 4) {
        report_page_state = 5;
        harmonic_row_offset = 0;
        return true;
    }
    if (row >= 6 && row <= 8) {
        report_page_state = 4;
        harmonic_row_offset = 0;
        return true;
    }
    if (row == 20) {
        report_page_state = 3;
        return true;
    }
    return false;
}

// Opens the stored report under the touch and goes to its summary; it returns false when the touch
// hits no filled row.
bool history_touch(uint32_t x, uint32_t y) {
    const uint32_t bottom = history_table_bottom();
    if (x < 6 || x > 314 || y < bottom || y >= bottom + 27 * history_row_count) return false;
    // y grows upwards but row 0 is on top, so the index is turned round: the lowest 27 pixels are
    // row 5, the highest row 0.
    const int32_t row = 5 - static_cast<int32_t>((y - bottom) / 27);
    if (row < 0 || row > 5) return false;
    const report_history_row& entry = history_rows[row];
    if ((entry.flags & 1) == 0) return false;
    db_generic_type* record = nullptr;
    // The row holds just the record number, so the record is read again here, and its type is
    // checked again in case the store changed since the page was read.
    if (db_read_record(entry.record_number, &record) != 0 || record == nullptr) return false;
    if (record_type(*record) != DB_EN50160) return false;
    // Copied out because viewed_report keeps pointing at it, while the store may reuse its buffer
    // for later reads.
    std::memcpy(&picked_report, record->bytes, sizeof picked_report);
    prepare_report_summary(&picked_report);
    report_page_state = 1;
    return true;
}

// Only the summary and the history react to touches on the drawing itself; other pages leave the
// touch to the keys.
bool report_touch(uint32_t x, uint32_t y) {
    if (report_page_state == 1) return summary_touch(x, y);
    if (report_page_state == 2) return history_touch(x, y);
    return false;
}

}  // namespace

// Opens on the summary of qos_report and loops until key 6 is pressed there, which is also the
// value returned.
uint16_t en50160_report_screen() {
    draw_context_type c;
    init_draw_context(context_display, &c);
    prepare_report_summary(&qos_report);
    minmax_page = 0;
    minmax_offset = 0;
    // Has to precede the history page, which relies on the count and on the newest and oldest
    // record numbers.
    count_stored_reports();
    report_page_state = 1;
    report_page_command = 0;
    show_config_message = 1;
    bool redraw = true;
    // After a page touch has acted, the rest of that touch (its moves and
    // the lift, which carries the press bit too) belongs to it: on the new
    // page the lift would otherwise land on a bar or a row and act again.
    bool swallowing = false;
    for (;;) {
        if (redraw) {
            draw_viewer(&c);
            redraw = false;
        }
        observe_step("background_step");
        // These calls run on each pass, also while the rest of a touch is being ignored, so
        // measuring and monitoring go on while the viewer is open.
        background_step();
        FakeCardWrite();
        qos_tick();
        control_monitoring();
        observe_step("poll_touch_word");
        const uint32_t raw = poll_touch_word();
        if (swallowing) {
            if (raw & press_bit) swallowing = false;
            hw_hook_idle();
            continue;
        }
        // The low 16 bits are x, the next 15 bits y, and the top bit is the press bit: 0x80640032
        // is x 50, y 100 with the press bit set.
        const uint32_t word = raw & ~press_bit;
        const uint32_t x = word & 0xFFFFu;
        const uint32_t y = (word >> 16) & 0x7FFFu;
        // The drawing gets the touch before the keys do; a word of 0 means no touch.
        if (raw != 0 && report_touch(x, y)) {
            beep_click();
            redraw = true;
            swallowing = true;
            hw_hook_idle();
            continue;
        }
        // Reached when no bar or row took the touch. The press bit is already removed here.
        const uint8_t key = touch_to_key(word);
        if (report_page_state == 1) {
            if (key == 1) {
                report_page_state = 2;
                // Forgetting the old page makes the history open at the newest report each time.
                page_first = page_last = no_page;
            } else if (key == 2) {
                report_page_state = 6;
                // The DISDIP page draws nothing without a command, so its first page is requested
                // here.
                report_page_command = 1;
            } else if (key == 3) {
                report_page_state = 7;
            } else if (key == 6) {
                return 6;
            }
        } else if (key >= 1 && key <= 3) {
            // Away from the summary, keys 1 to 3 are left for the page to interpret when it is
            // drawn.
            report_page_command = key;
        } else if (key == 6) {
            // Returns to the summary of the report on show, which may be one picked from the
            // history; a second key 6 leaves the viewer.
            report_page_state = 1;
        }
        // Other key values cause no redraw, so the screen is not painted again on idle passes.
        if (key == 1 || key == 2 || key == 3 || key == 6) redraw = true;
        hw_hook_idle();
    }
}
