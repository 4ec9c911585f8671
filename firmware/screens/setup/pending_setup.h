#pragma once

// Screens and card calls that the setup menus open but that live in other
// modules still being built. Until each arrives its stand-in answers as if
// the user had left it at once (or as the card hook answers on this
// platform).
#include <cstdint>

// Card and data files.
uint8_t file_browser(uint16_t kind);             // 5 loaded, 6 cancelled
uint16_t card_save_setup_template();             // 6 saved
uint16_t fat_free_chain(uint16_t file);          // 0
uint16_t card_query_space(void* card_info);      // status code
const char* card_status_text(uint32_t status);   // name of a card status
uint8_t site_card_screen();                      // 4, 5 or 6

// Date and time editors (0 as first argument): 5 accepted, 6 cancelled.
struct calendar_type;
uint8_t edit_date_dialog(uint16_t mode, calendar_type* calendar);
uint8_t edit_time_dialog(uint16_t mode, calendar_type* calendar);

// Trigger, journal and EN 50160 setup screens: the key that ended them.
uint8_t transient_limits_screen();
uint8_t rms_variation_setup();
uint8_t waveform_capture_setup();
uint8_t journal_limits_menu();
uint8_t journal_intervals_menu();
uint8_t en50160_options_dialog();
uint8_t en50160_pass_fail_dialog();
uint8_t en50160_limits_dialog();
uint8_t en50160_harmonic_limits_dialog();
uint8_t en50160_interval_dialog();
