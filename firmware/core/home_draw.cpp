/*
 * Draws the home screen and the Reports pop-up through one shared context. draw_home_background
 * and draw_reports_menu initialise it; draw_home_clock_and_status only draws into it, so it relies
 * on one of them having run first.
 */
#include "core/home_draw.h"

#include "core/hw_hooks.h"
#include "display/draw_context.h"

namespace {
draw_context_type home_context;
}

void draw_home_background() {
    init_draw_context(context_display, &home_context);
    clear_display(&home_context);
    update_display(&home_context);
}

void draw_home_clock_and_status(const calendar_type&) {
    draw_home_status(&home_context);
    draw_home_header(&home_context);
    update_display(&home_context);
}

void draw_home_status(draw_context_type* context) {
    home_status_hook(context);
    draw_time_sync_tag(context);
}

void draw_home_header(draw_context_type*) {}
void home_status_hook(draw_context_type*) {}

void draw_time_sync_tag(draw_context_type*) {
    // The tag shows only while a time synchronisation runs, which never
    // happens here.
    if (time_sync_hook() == 0) return;
}

// Unlike draw_home_background, this sends the context without calling clear_display.
void draw_reports_menu() {
    init_draw_context(context_display, &home_context);
    update_display(&home_context);
}
