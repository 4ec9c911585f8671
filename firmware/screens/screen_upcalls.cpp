/*
 * Fills the upcalls table with screen functions during static initialization, so callers need only
 * base/upcalls.h; nothing may go through these entries before that has run.
 */
#include "base/upcalls.h"
#include "screens/reports/report_screens.h"
#include "screens/setup/setup_screens.h"
#include "screens/views/view_screens.h"

namespace {

[[maybe_unused]] const bool filled = [] {
    upcalls.init_event_display = init_event_display;
    upcalls.trend_reset_params = trend_reset_params;
    upcalls.show_characterized_event = show_characterized_event;
    upcalls.enter_site_name = enter_site_name;
    upcalls.status_panel_init = status_panel_init;
    upcalls.status_panel_restart = status_panel_restart;
    return true;
}();

}  // namespace
