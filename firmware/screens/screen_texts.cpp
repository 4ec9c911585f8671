/*
 * Holds the delta circuit's channel names for the screens to share.
 */
#include "screens/screen_texts.h"

const char* const line_to_line_names[3] = {"A-B", "B-C", "C-A"};
