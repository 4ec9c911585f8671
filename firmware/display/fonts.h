#pragma once
// The seven bitmap fonts and the double-byte glyph sets.
//
// Glyph rows are stored top row first. A row value shifted left by the
// font's row shift brings the glyph's leftmost pixel to bit 15.

#include <cstdint>

enum font_id : int32_t {
    font_regular = 0,     // 8 rows, proportional
    font_large = 1,       // 16 rows, 12 wide
    font_vertical = 2,    // 12 rows, no glyphs (draws nothing)
    font_small = 3,       // 6 rows, proportional, no double-byte glyphs
    font_medium = 4,      // 10 rows, 6 wide
    font_bold = 5,        // 8 rows, proportional; a display context's default
    font_big_digits = 6,  // 32 rows, digits only, 16 wide
};
inline constexpr int32_t font_count = 7;

struct font_metrics_type {
    uint16_t height;
    uint16_t advance;
    uint16_t row_shift;
};
extern const font_metrics_type font_metrics[font_count];

// Generated tables (see tools/fonts).
extern const uint8_t font0_glyphs[256 * 8];
extern const uint8_t font3_glyphs[256 * 6];
extern const uint8_t font5_glyphs[256 * 8];
extern const uint8_t font0_widths[256];
extern const uint8_t font3_widths[256];
extern const uint8_t font5_widths[256];
extern const uint16_t font1_glyphs[256 * 16];  // low 12 bits used
extern const uint8_t font4_glyphs[256 * 10];   // low 6 bits used
extern const uint16_t font6_glyphs[10 * 32];   // "0" to "9"

// Row r (0 = top) of a character's glyph, unshifted; 0 where the font has
// no glyph (font 2, font 6 outside the digits, r out of range).
uint16_t font_glyph_row(int32_t font, uint8_t character, int32_t row);
// The ink width of a proportional font's character (fonts 0, 3, 5), else 0.
uint8_t font_ink_width(int32_t font, uint8_t character);

// Double-byte sets: per lead byte a block of 192 glyphs (trail - base), or
// nullptr when the lead has none. Rows are 16 bits, top row first, bit 0
// at the right edge.
inline constexpr int double_byte_block_glyphs = 192;
inline constexpr int chinese_glyph_rows = 16;
inline constexpr int japanese_glyph_rows = 13;
// Chinese (both variants share it): 192 x 16 rows.
const uint16_t *chinese_glyph_block(uint8_t lead);
// Japanese: 192 x 13 rows, then 192 width bytes (japanese_width_block).
const uint16_t *japanese_glyph_block(uint8_t lead);
const uint8_t *japanese_width_block(uint8_t lead);
// Korean (EUC-KR): the same shape as the Japanese set.
const uint16_t *korean_glyph_block(uint8_t lead);
const uint8_t *korean_width_block(uint8_t lead);
