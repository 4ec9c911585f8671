#pragma once

// The event display: recorded events shown one at a time as stacked plots
// of their recorded cycles, with a stack of zoom levels, and the event's
// text view. The entry points event_display_screen, init_event_display and
// show_characterized_event are declared in view_screens.h.
#include <cstdint>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/stored_records.h"

struct event_plot {
    uint32_t channel_mask;  // event_channel_mask of the plotted channels; 0 = off
    uint32_t dual_axis;     // voltage and current channels together
    float axis_min[2];      // axis 0 voltages and line-to-line, axis 1 currents
    float axis_max[2];
    float axis_step[2];
    draw_context_type volts_context;
    draw_context_type amps_context;
};

struct event_zoom_level {
    event_plot plots[4];
    timestamp_type start_time;
    timestamp_type end_time;
    uint32_t first_record;
    uint32_t last_record;
    float window_start;  // microseconds from the origin
    float window_end;
    float start_offset;  // origin within the second of start_time
    uint16_t show_waveform;
};

struct event_display_options_type {
    uint16_t param_list;
    uint16_t rms_value_index;
    uint16_t hires_rms;
    uint16_t plot_dots;
    uint16_t hf_break_apart;
    uint16_t show_cycle_number;
    uint16_t show_db_index;
};

struct event_rect {
    uint32_t x1, y1, x2, y2;
};

constexpr int event_zoom_levels = 15;
extern event_zoom_level event_zoom_stack[event_zoom_levels];
extern event_display_options_type event_display_options;
extern db_generic_type event_display_record;

void layout_event_plots(const event_rect& area, event_zoom_level* level);
uint8_t zoom_select(event_zoom_level* level, draw_context_type* ctx);
uint16_t trim_window_to_summaries(event_zoom_level* level);
void locate_event_cycles(event_zoom_level* level, const db_generic_type* event_record);
// With progress 0 the "Plotting..." box stays down (a caller's own box is up).
// False when the user cancelled the box: the axes are then incomplete.
bool scale_event_plots(event_zoom_level* level, uint16_t progress = 1);
// Keeps the whole frame as the screen's own image of its plots.
void save_event_display_frame(draw_context_type* ctx);
void hf_extremes(uint16_t channel, uint32_t record_number, uint16_t tag, float* lowest, float* highest);
void draw_event_plot_axes(const event_rect& area, event_zoom_level* level);
void plot_event_rms(event_zoom_level* level);
void plot_event_waveform(event_zoom_level* level);
// Counts the resets of the event index (init_event_display).
uint32_t event_display_generation();
// Level time of a stamp: microseconds from the level's origin.
float event_level_time(const event_zoom_level& level, const timestamp_type& t);

// Where the zoom selection prints its time range: at (106, 27), beside the
// plots' legend, which grows 26 pixels a channel from x 32. A longer legend
// moves the range right just past it; when that leaves too little room, the
// range takes the row of the plots' own range line (20) instead.
struct selection_range_place {
    uint32_t x, y;
};
selection_range_place place_selection_range(uint32_t legend_channels, uint32_t range_width);
