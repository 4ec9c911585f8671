/*
 * Empty bodies for three entry points of the status panel.
 */
#include "screens/reports/report_screens.h"

void status_panel_screen() {}
void status_panel_init() {}
void status_panel_restart() {}
