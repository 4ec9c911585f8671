#include "screens/reports/report_screens.h"

void en50160_report_screen() {}
void status_panel_screen() {}
void status_panel_init() {}
void status_panel_restart() {}
