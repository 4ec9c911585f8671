#pragma once

// The trend of recorded journal values: the zoom-level views, the database
// scan that sizes them, the plot layout, axes and curves, the parameter
// dialog and the zoom band.
#include <cstdint>

#include "base/date_time.h"
#include "base/draw_context.h"

// The label of channel `channel` (0..6) of a channel set (0..6) as the trend
// and the status panel name it; null where the set has no such channel.
const char* channel_set_label(uint32_t channel_set, uint32_t channel);

struct trend_plot {
    uint32_t channel_mask;  // bit i: channel i of the set plotted; 0 = no plot
    uint32_t channel_set;   // label and colour set of the channels
    float value_min;
    float value_max;
    float value_step;
    uint32_t category;  // measurement_category, or 0xFEED / 0xFACE
    uint32_t index;
    uint16_t has_data;
    uint16_t is_harmonic;
    uint16_t harmonic_current;  // 0 V, 1 A
    uint16_t harmonic_table;    // 0 individual harmonics, 1 interharmonic groups
    uint32_t harmonic_number;
    draw_context_type plot_context;
};

constexpr int trend_plot_count = 8;
constexpr int trend_level_count = 8;

struct trend_view {
    trend_plot plots[trend_plot_count];
    timestamp_type window_start;
    timestamp_type window_end;
    uint32_t x_min;
    uint32_t x_span;
    uint32_t base_time;
};

struct trend_rect {
    uint32_t x1;
    uint32_t y1;
    uint32_t x2;
    uint32_t y2;
};

extern trend_view trend_views[trend_level_count];

void trend_open_param(uint32_t channel_mask, uint32_t category, uint32_t index);

// Steps of the screen, open for tests.
// Sizes every plot of the view; 0 when the user cancelled the search.
uint16_t trend_scan_database(trend_view* view);
void trend_round_window(timestamp_type* start, timestamp_type* end);
void trend_layout(trend_rect* rectangle, trend_view* view);
void trend_draw_axes(trend_rect* rectangle, trend_view* view);
void trend_plot_records(trend_view* view);
void trend_channel_color(uint32_t category, uint32_t channel_set, uint32_t channel, draw_context_type* context);
uint16_t trend_param_dialog(trend_view* view);
uint16_t trend_zoom_select(trend_view* view, draw_context_type* context);
// Index into a journal record's values of channel i of a plot.
uint32_t trend_value_index(uint32_t category, uint32_t index, uint32_t channel);
