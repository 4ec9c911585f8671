#pragma once

// Names that screens of every kind share, defined once.

// The line-to-line channels of a delta circuit, A-B, B-C and C-A.
extern const char* const line_to_line_names[3];
