#pragma once

// The drawing of the home screen: its eight icon buttons, the clock panel
// with the date and a digital or analog clock, the status block (model,
// version, serial number, monitoring state, circuit, card and counts), the
// START/SETUP (or STOP) header button, and the Reports pop-up.
#include "base/date_time.h"

struct draw_context_type;

// Buttons and clock panel into the frame, saved with the zones as the
// background of every later redraw, and sent to the panel.
void draw_home_background();
// The background restored, then the date, clock, status and header; sent.
void draw_home_clock_and_status(const calendar_type& now);
void draw_home_status(draw_context_type* context);
void draw_home_header(draw_context_type* context);
void home_status_hook(draw_context_type* context);
void draw_time_sync_tag(draw_context_type* context);
// The Reports pop-up with its two buttons (8 EN50160, 9 Status) and its
// cancel key, sent to the panel.
void draw_reports_menu();
