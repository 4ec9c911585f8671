#pragma once

// The instrument preferences hub (the home screen's Preferences button) and
// the preference screens it opens. instrument_settings_menu itself is
// declared with the other setup menus in setup_screens.h.
#include <cstdint>

struct draw_context_type;
struct network_address_type;
struct system_setup_type;

// Language Selection: switches language_index as soon as a box is touched;
// "5=OK" also stores it into *saved_language. Returns 5 or 6.
uint8_t language_select_screen(uint32_t* saved_language);

// The languages the instrument type offers, in language order; returns
// their count (at most 11).
uint32_t offered_languages(uint16_t instrument_type, uint32_t* languages);

// Display Setup menu (returns 6) and Communications (5 OK, 6 Cancel; only
// the modem string and the stored adapter addresses outlast it).
// The channel colors screen edits channel_colors and event_marker_color of
// system_setup_record on "5=OK"; the picker edits *color (5) or keeps it (6).
void channel_colors_screen();
uint8_t color_picker_dialog(uint16_t* color, draw_context_type* context);
uint8_t display_setup_menu(system_setup_type* record);
uint8_t communications_screen();

// The adapter's addresses: local values from fixed defaults each time;
// 5 after storing them, 6 without.
uint8_t network_settings_screen();
// The guided adapter procedure: 1 when every step was gone through, 0 when
// one was cancelled.
uint8_t program_network_adapter();
// Advances the open progress box from first to count (at most 100) steps of
// up to polls - 1 key polls each (0 means 3072); a key ends a step early.
// Returns the last key polled, or 0.
uint8_t progress_wait_steps(uint32_t first, uint32_t count, uint32_t polls);
// Each copies the address, its 32-bit form made from the octets, into its
// field of system_setup_record.
void set_ip_address(const network_address_type& address);
void set_subnet_mask(const network_address_type& address);
void set_gateway_address(const network_address_type& address);

// The calibration menu of the Diag menu (returns 6 on key 6) and what it
// opens. The procedures answer 1 when the calibration was saved, else 0
// (cancelled, failed its check, or not saved).
uint8_t calibration_menu();
uint8_t ac_scale_calibration();
uint8_t dc_scale_calibration();
uint8_t save_calibration_prompt();
void memory_test_menu();
// The answer of its last question; nothing is stored.
uint8_t rtc_calibration_screen();
// The 16-bit clock calibration factor for a measured period of the 1 Hz
// test signal in ms: the frequency in millihertz, 0 for a period that
// gives no frequency in the 16 bits.
uint16_t rtc_calibration_factor(double period_ms);

// The factory screen "Select Instrument Type" (writes a new identity
// record, never the live one) and the view of the live identity.
void instrument_type_screen();
void identity_contents_view(draw_context_type* context);
// The name of an instrument type, "?" beyond the eight.
const char* instrument_type_name(uint16_t type);

// The LCD contrast slider: 5 stores the value into *contrast, 6 keeps it
// and sets the display back to it.
uint8_t lcd_contrast_dialog(uint16_t* contrast);
// Sets or clears the resume password protection.
void resume_password_dialog();
// When a resume password is set, asks for it: true when it was given (or
// none is set); a wrong one says so.
bool resume_password_given();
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
