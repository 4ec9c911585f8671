#pragma once

// The drawing of the home screen and the Reports pop-up. The pictures come
// with the widgets; until then each draws what the toolkit has and sends it.
#include "core/date_time.h"

struct draw_context_type;

// Buttons and clock panel into the frame, saved as the background of every
// later redraw, and sent to the panel.
void draw_home_background();
// The background restored, then the date, clock, status and header; sent.
void draw_home_clock_and_status(const calendar_type& now);
void draw_home_status(draw_context_type* context);
void draw_home_header(draw_context_type* context);
void home_status_hook(draw_context_type* context);
void draw_time_sync_tag(draw_context_type* context);
void draw_reports_menu();
