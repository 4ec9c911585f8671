#include "screens/setup/setup_screens.h"

void start_menu() {}
void monitoring_control_menu() {}
void enter_site_name() {}
