#pragma once

// The instrument preferences hub (the home screen's Preferences button) and
// the preference screens it opens. instrument_settings_menu itself is
// declared with the other setup menus in setup_screens.h.
#include <cstdint>

struct draw_context_type;
struct system_setup_type;

// Language Selection: switches language_index as soon as a box is touched;
// "5=OK" also stores it into *saved_language. Returns 5 or 6.
uint8_t language_select_screen(uint32_t* saved_language);

// The languages the instrument type offers, in language order; returns
// their count (at most 11).
uint32_t offered_languages(uint16_t instrument_type, uint32_t* languages);

// Display Setup menu and Communications (both return 6).
// The channel colors screen edits channel_colors and event_marker_color of
// system_setup_record on "5=OK"; the picker edits *color (5) or keeps it (6).
void channel_colors_screen();
uint8_t color_picker_dialog(uint16_t* color, draw_context_type* context);
uint8_t display_setup_menu(system_setup_type* record);
uint8_t communications_screen();

// The LCD contrast slider: 5 stores the value into *contrast, 6 keeps it
// and sets the display back to it.
uint8_t lcd_contrast_dialog(uint16_t* contrast);
// Sets or clears the resume password protection.
void resume_password_dialog();
// The threshold beeper flag, written on leaving; returns 6.
uint8_t beeper_setup_screen(uint16_t* threshold_beeper);

// The service menu opened by the hidden corner sequence; returns on key 6.
void diag_menu();
// Its HTML dump menu, and the box shown after a dump.
void html_dump_menu();
void show_file_written();
// Asks the processor for the fast board's status and prints it at the
// context's cursor; 1 when the board answered OK without overflow.
uint16_t fast_board_status(draw_context_type* context);
