#pragma once

// Names that screens of every kind share, defined once. They are constant
// expressions, so that the channel tables of the screens can be built from
// them at compile time.

// The line-to-line channels of a delta circuit, A-B, B-C and C-A.
inline constexpr const char* line_to_line_names[3] = {"A-B", "B-C", "C-A"};
