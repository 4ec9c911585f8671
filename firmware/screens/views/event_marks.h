#pragma once

// What tells which event the event display shows: its title line, the
// details block, the timeline strip of the whole recording and the marks
// of the current event on that strip and on the plots.
#include <cstdint>

#include "base/draw_context.h"
#include "base/stored_records.h"

struct event_zoom_level;

// How the timeline maps times onto its columns: milliseconds from the
// reference (the recording's start less half a cycle).
struct event_timeline_scale_type {
    int32_t x1;
    int32_t x2;
    uint32_t reference_second;
    float reference_offset;  // milliseconds within the reference second
    float window_start;
    float span;              // milliseconds
};
extern event_timeline_scale_type event_timeline_scale;

// The title of an LF_Event or Tr_Char record with its time at (x, y).
void draw_event_title(uint32_t x, uint32_t y, const db_generic_type* record, draw_context_type* ctx);
// The details block, from (4, 231) down.
void draw_event_details(const db_generic_type* record, draw_context_type* ctx);
// The strip of every recorded event in rows 201..239; fills the scale.
void draw_event_timeline(event_timeline_scale_type* scale_out, draw_context_type* ctx);
// The event's span on the timeline and, with a characterizer, on the plots.
void draw_event_markers(const db_generic_type* record, event_zoom_level* level, draw_context_type* ctx);
// An arrow head at (x, y) with a broken line up to top.
void draw_event_marker(int32_t x, int32_t y, int32_t top, int32_t color, draw_context_type* ctx);
// Milliseconds of a stamp on the timeline's scale.
float timeline_time(const event_timeline_scale_type& scale, const timestamp_type& t);
// The column of a time on the timeline, clamped into x1..x2.
int32_t timeline_column(const event_timeline_scale_type& scale, float ms);
