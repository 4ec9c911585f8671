#pragma once

// The setup and preference menus opened from the home screen. Until they
// are built each returns at once, as if the user had left it.
void instrument_settings_menu();
void start_menu();
void monitoring_control_menu();
void enter_site_name();
