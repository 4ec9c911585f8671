#pragma once
// Writes a 320 x 240 frame of palette indices (row 0 at the bottom, as the
// firmware keeps it) to a PNG through a palette, so a person can look at it.

#include <cstdint>
#include <string>

#include "base/draw_context.h"

// Returns false when the file cannot be written.
bool write_frame_png(const std::string& path, const uint8_t* frame, const palette_entry_type* palette = lcd_palette,
                     uint32_t width = lcd_width, uint32_t height = lcd_height);

// Folder for test evidence (created on demand): $PQ_TEST_OUTPUT_DIR, else
// test-output/ beside the build's bin/ folder (when the test program knows
// it), else test-output/ in the working directory.
std::string test_output_dir_from(const char* bin_dir);
#ifdef PQ_BIN_DIR
static inline std::string test_output_dir() { return test_output_dir_from(PQ_BIN_DIR); }
#else
static inline std::string test_output_dir() { return test_output_dir_from(nullptr); }
#endif
