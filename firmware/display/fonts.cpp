/*
 * Finds glyph bitmaps and ink widths by indexing constant tables, so no state is kept here.
 * Single-byte fonts are read one row at a time through font_glyph_row. Double-byte sets take two
 * steps: block_offset turns the lead byte into a byte offset, and the block functions add it to
 * the set's blob or return nullptr. The caller then indexes the block by trail byte and row.
 */
#include "display/fonts.h"

#include <cstring>

// Columns are height, advance and row shift; the index is the font_id value, so the order must
// follow that enum.
const font_metrics_type font_metrics[font_count] = {
    {8, 6, 8},    // 0 regular
    {16, 12, 4},  // 1 large
    {12, 16, 0},  // 2 vertical
    {6, 4, 8},    // 3 small
    {10, 6, 10},  // 4 medium
    {8, 6, 8},    // 5 bold
    {32, 16, 0},  // 6 big digits
};

// Generated with the tables: block offsets in bytes (-1: no block) into
// the two glyph blobs.
extern const int32_t chinese_block_offsets[128];
extern const int32_t japanese_block_offsets[128];
extern const int32_t korean_block_offsets[128];
extern "C" const uint8_t chinese_glyph_data[];
extern "C" const uint8_t japanese_glyph_data[];
extern "C" const uint8_t korean_glyph_data[];

uint16_t font_glyph_row(int32_t font, uint8_t character, int32_t row) {
    // The font is checked before it indexes font_metrics. The row limit matters because an excess
    // row would read the next character's glyph.
    if (font < 0 || font >= font_count || row < 0 || row >= font_metrics[font].height) return 0;
    switch (font) {
    case font_regular:
        return font0_glyphs[character * 8 + row];
    case font_large:
        return font1_glyphs[character * 16 + row];
    case font_small:
        return font3_glyphs[character * 6 + row];
    case font_medium:
        return font4_glyphs[character * 10 + row];
    case font_bold:
        return font5_glyphs[character * 8 + row];
    case font_big_digits:
        if (character >= '0' && character <= '9') return font6_glyphs[(character - '0') * 32 + row];
        return 0;
    default:
        return 0;
    }
}

uint8_t font_ink_width(int32_t font, uint8_t character) {
    switch (font) {
    case font_regular:
        return font0_widths[character];
    case font_small:
        return font3_widths[character];
    case font_bold:
        return font5_widths[character];
    default:
        return 0;
    }
}

namespace {

// Rows plus widths: 192 * 13 * 2 + 192 = 5184 bytes. The width functions subtract the last 192 to
// reach offset 4992, where the widths begin.
constexpr int japanese_block_bytes = double_byte_block_glyphs * japanese_glyph_rows * 2 +
                                     double_byte_block_glyphs;

int32_t block_offset(const int32_t *offsets, uint8_t lead) {
    // The offset tables cover leads 0x80 to 0xFF only, so 0x81 reads entry 1. A lower lead would
    // give a negative index.
    if (lead < 0x80) return -1;
    return offsets[lead - 0x80];
}

}  // namespace

// The blobs are byte arrays aligned to 16; the rows are native 16-bit
// values and every block starts at an even offset.
const uint16_t *chinese_glyph_block(uint8_t lead) {
    int32_t offset = block_offset(chinese_block_offsets, lead);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const uint16_t *>(chinese_glyph_data + offset);
}

const uint16_t *japanese_glyph_block(uint8_t lead) {
    int32_t offset = block_offset(japanese_block_offsets, lead);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const uint16_t *>(japanese_glyph_data + offset);
}

const uint8_t *japanese_width_block(uint8_t lead) {
    int32_t offset = block_offset(japanese_block_offsets, lead);
    if (offset < 0) return nullptr;
    return japanese_glyph_data + offset + japanese_block_bytes - double_byte_block_glyphs;
}

// Korean blocks have the Japanese shape: glyphs, then their widths.
const uint16_t *korean_glyph_block(uint8_t lead) {
    int32_t offset = block_offset(korean_block_offsets, lead);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const uint16_t *>(korean_glyph_data + offset);
}

const uint8_t *korean_width_block(uint8_t lead) {
    int32_t offset = block_offset(korean_block_offsets, lead);
    if (offset < 0) return nullptr;
    return korean_glyph_data + offset + japanese_block_bytes - double_byte_block_glyphs;
}
