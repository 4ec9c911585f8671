#pragma once

// The on-screen QWERTY keyboard: edits a text of at most 31 characters
// (32 bytes with its end). Returns 5 when the user ends with OK (the text
// is then copied back) or 6 on Cancel (the caller's text is unchanged).
#include <cstdint>

constexpr uint32_t keyboard_text_bytes = 32;

uint8_t keyboard_entry(const char* title, char* text);
uint8_t keyboard_entry_punct(const char* title, char* text);
uint8_t keyboard_entry_ex(const char* title, char* text, uint16_t with_punctuation);
// The same for a secret: the text line shows a mask character for each
// letter, never the letters.
uint8_t keyboard_entry_secret(const char* title, char* text);
void show_site_name_help();
