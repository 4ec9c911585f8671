#include "display/dialogs.h"

uint8_t message_box(const char*, const char*) { return 6; }
void show_message(const char*) {}
void close_message() {}
