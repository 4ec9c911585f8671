#pragma once

// Message boxes. The boxes come with the dialog toolkit; until then a box
// shows nothing and answers as if cancelled.
#include <cstdint>

// A modal box with the text and the soft keys of keys ("5=OK,6=Cancel");
// returns the key that ended it.
uint8_t message_box(const char* text, const char* keys);
// The same box without keys and without waiting; close_message takes it down.
void show_message(const char* text);
void close_message();
