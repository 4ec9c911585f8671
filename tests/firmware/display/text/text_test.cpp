#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/text.h"
#include "link/vantor.h"
#include "support/fake_panel.h"
#include "support/png_writer.h"


namespace {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        language_index = 0;
        reset_text_state();
        init_draw_context(context_display, &ctx);
        clear_display(&ctx);
        set_font(font_bold, &ctx);
    }
    void TearDown() override {
        language_index = 0;
        reset_text_state();
    }
    int ink_count() const {
        int n = 0;
        for (size_t i = 0; i < lcd_frame_bytes; ++i) n += lcd_frame_buffer[i] != 255;
        return n;
    }
    draw_context_type ctx;
};

TEST_F(TextTest, MetricsFollowTheFontTable) {
    struct row { int32_t font; int32_t height, advance, shift; } rows[] = {
        {0, 8, 6, 8}, {1, 16, 12, 4}, {2, 12, 16, 0}, {3, 6, 4, 8}, {4, 10, 6, 10}, {5, 8, 6, 8}, {6, 32, 16, 0},
    };
    for (const auto &r : rows) {
        set_font(r.font, &ctx);
        EXPECT_EQ(ctx.font_height, r.height) << r.font;
        EXPECT_EQ(ctx.font_advance, r.advance) << r.font;
        EXPECT_EQ(ctx.font_row_shift, r.shift) << r.font;
    }
}

TEST_F(TextTest, TellingWidths) {
    struct row { int32_t font; char c; uint16_t advance; } rows[] = {
        {0, ' ', 5}, {0, '0', 6}, {0, '7', 6}, {0, '1', 4}, {0, 'A', 6}, {0, 'M', 8}, {0, 'W', 8},
        {0, 'i', 2}, {0, 'l', 2},
        {3, ' ', 4}, {3, '5', 5}, {3, '1', 3}, {3, 'M', 6},
        {5, ' ', 5}, {5, '8', 6}, {5, '1', 5}, {5, '4', 7}, {5, 'm', 9}, {5, 'i', 3}, {5, 'l', 3}, {5, '.', 3},
        {1, 'x', 12}, {4, 'x', 6}, {6, '3', 16}, {2, 'x', 0}, {9, 'x', 0},
    };
    for (const auto &r : rows) EXPECT_EQ(char_width(static_cast<uint8_t>(r.c), r.font), r.advance) << r.font << " " << r.c;
}

TEST_F(TextTest, ProportionalGlyphsStayInsideTheirAdvance) {
    for (int32_t font : {0, 3, 5}) {
        for (int c = 32; c < 256; ++c) {
            int w = font_ink_width(font, static_cast<uint8_t>(c));
            for (int r = 0; r < font_metrics[font].height; ++r) {
                uint8_t row = static_cast<uint8_t>(font_glyph_row(font, static_cast<uint8_t>(c), r));
                EXPECT_EQ(row & (0xFF >> (w < 8 ? w : 8)), 0) << "font " << font << " char " << c;
            }
        }
    }
}

TEST_F(TextTest, FitTestAtTheRightEdge) {
    move_text_cursor(316, 100, &ctx);
    EXPECT_EQ(put_char('A', &ctx), 0xFFFF);
    EXPECT_EQ(ctx.text_x, 316);
    EXPECT_EQ(ink_count(), 0);
    move_text_cursor(314, 100, &ctx);
    EXPECT_EQ(put_char('m', &ctx), 'm');
    EXPECT_GT(ink_count(), 0);
    // The glyph reaches past column 319; nothing is written into the next row.
    for (uint32_t x = 0; x < 8; ++x)
        for (uint32_t y = 100; y < 110; ++y) EXPECT_EQ(lcd_frame_buffer[y * 320 + x], 255);
}

TEST_F(TextTest, TopRowAndOpaqueCellStayInsideTheBuffer) {
    move_text_cursor(100, 232, &ctx);  // 232 + 8 = 240: still fits
    set_text_opaque(&ctx);
    EXPECT_EQ(put_char('W', &ctx), 'W');
    move_text_cursor(100, 233, &ctx);
    EXPECT_EQ(put_char('W', &ctx), 0xFFFF);
    // Glyph pixels past the right edge on the top row are dropped (the sanitizer
    // build would catch a write past the buffer).
    set_font(font_big_digits, &ctx);
    move_text_cursor(300, 204, &ctx);
    EXPECT_EQ(put_char('8', &ctx), '8');
}

TEST_F(TextTest, TabStops) {
    ctx.left_margin = 10;
    ctx.text_x = 10;
    ctx.text_y = 50;
    ctx.tab_width = 24;
    EXPECT_EQ(put_char(9, &ctx), 9);
    EXPECT_EQ(put_char('3', &ctx), '3');
    EXPECT_EQ(ctx.text_x, 82);
    EXPECT_EQ(ink_count(), 0);
    for (char c : {'0', 'A'}) {
        ctx.text_x = 10;
        put_char(9, &ctx);
        put_char(static_cast<uint8_t>(c), &ctx);
        EXPECT_EQ(ctx.text_x, 34) << c;
    }
    ctx.left_margin = 120;
    ctx.text_x = 130;
    put_char(9, &ctx);
    EXPECT_EQ(put_char('9', &ctx), 0xFFFF);
    EXPECT_EQ(ctx.text_x, 130);
    EXPECT_EQ(ctx.tab_pending, 0);
}

TEST_F(TextTest, NewlineRowsPerFont) {
    struct row { int32_t font; uint32_t language; int32_t dy; int32_t dx_to_margin; } rows[] = {
        {1, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, -10, 1}, {0, 0, -10, 1}, {3, 0, -7, 1}, {5, 9, -15, 1}, {0, 10, -15, 1},
        {5, 6, -16, 1}, {0, 7, -16, 1},
    };
    for (const auto &r : rows) {
        language_index = r.language;
        set_font(r.font, &ctx);
        move_text_cursor(20, 120, &ctx);
        put_char('a', &ctx);
        put_char(10, &ctx);
        EXPECT_EQ(ctx.text_y, 120 + r.dy) << r.font << "/" << r.language;
        EXPECT_EQ(ctx.text_x, 20) << r.font;
    }
    language_index = 0;
    set_font(font_vertical, &ctx);
    move_text_cursor(100, 200, &ctx);
    put_char('a', &ctx);
    EXPECT_EQ(ctx.text_y, 212);
    put_char(10, &ctx);
    EXPECT_EQ(ctx.text_y, 200);
    EXPECT_EQ(ctx.text_x, 84);
}

// In every double-byte language two lines of its glyphs, one newline
// apart, ink no row in common.
TEST_F(TextTest, DoubleByteLinesOneNewlineApartDoNotOverlap) {
    struct row {
        uint32_t language;
        const char* glyph;  // one pair of the language's code page
    } rows[] = {{6, "\xD6\xD0"}, {7, "\xD6\xD0"}, {9, "\x92\x86"}, {10, "\xB0\xA1"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.language);
        language_index = r.language;
        std::vector<bool> ink_rows[2];
        for (int line = 0; line < 2; ++line) {
            std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
            set_font(font_bold, &ctx);
            move_text_cursor(20, 120, &ctx);
            if (line == 1) put_char(10, &ctx);
            draw_string(r.glyph, &ctx);
            ink_rows[line].assign(lcd_height, false);
            for (uint32_t y = 0; y < lcd_height; ++y)
                for (uint32_t x = 0; x < lcd_width; ++x)
                    if (lcd_frame_buffer[y * lcd_width + x] != color_white) ink_rows[line][y] = true;
        }
        int inked = 0;
        for (uint32_t y = 0; y < lcd_height; ++y) {
            inked += ink_rows[0][y];
            EXPECT_FALSE(ink_rows[0][y] && ink_rows[1][y]) << "row " << y;
        }
        EXPECT_GT(inked, 8);
    }
    language_index = 0;
}

TEST_F(TextTest, BoldToggle) {
    // A, bold off, B, bold on, C: A and C bold, B regular.
    move_text_cursor(10, 100, &ctx);
    int32_t seen[3];
    const char text[] = {'A', 8, 'B', 8, 'C', 0};
    int i = 0;
    for (const char *p = text; *p; ++p) {
        if (*p != 8) seen[i++] = ctx.font;
        put_char(static_cast<uint8_t>(*p), &ctx);
    }
    EXPECT_EQ(seen[0], 5);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 5);
    set_font(font_large, &ctx);
    put_char(8, &ctx);
    EXPECT_EQ(ctx.font, 1);
}

TEST_F(TextTest, GlyphBitsLandOnTheirColumns) {
    // Font 1 "|" is a vertical bar: its column must be text_x + 16 - k for bit k.
    set_font(font_large, &ctx);
    move_text_cursor(40, 60, &ctx);
    put_char('I', &ctx);
    int minx = 1000, maxx = -1, miny = 1000, maxy = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (lcd_frame_buffer[y * 320 + x] != 255) {
                minx = std::min(minx, x); maxx = std::max(maxx, x);
                miny = std::min(miny, y); maxy = std::max(maxy, y);
            }
    EXPECT_GE(minx, 41);
    EXPECT_LE(maxx, 52);
    EXPECT_GE(miny, 60);
    EXPECT_LE(maxy, 75);
    EXPECT_EQ(ctx.text_x, 52);
}

TEST_F(TextTest, OpaqueCellIsBlankedBeforeTheGlyph) {
    std::memset(lcd_frame_buffer, 7, lcd_frame_bytes);
    move_text_cursor(50, 50, &ctx);
    set_text_opaque(&ctx);
    put_char(' ', &ctx);
    for (uint32_t y = 45; y < 65; ++y)
        for (uint32_t x = 45; x < 65; ++x) {
            bool inside = x >= 50 && x <= 55 && y >= 50 && y <= 58;
            EXPECT_EQ(lcd_frame_buffer[y * 320 + x], inside ? 255 : 7) << x << "," << y;
        }
    set_font(font_bold, &ctx);
    EXPECT_EQ(ctx.opaque_text, 0);
}

TEST_F(TextTest, BigDigitsAndTheirFallback) {
    set_font(font_big_digits, &ctx);
    move_text_cursor(20, 100, &ctx);
    ctx.color = 26;
    put_char('8', &ctx);
    EXPECT_EQ(ctx.text_x, 23);
    EXPECT_EQ(ctx.text_y, 100);
    EXPECT_EQ(ctx.font, 6);
    int miny = 1000, maxy = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (lcd_frame_buffer[y * 320 + x] == 26) {
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
    EXPECT_GE(miny, 104);  // four rows above the cursor
    EXPECT_LE(maxy, 104 + 31);
    put_char(':', &ctx);  // not a digit: drawn in font 1 on the cursor row
    EXPECT_EQ(ctx.text_x, 35);
    EXPECT_EQ(ctx.font, 6);
    EXPECT_EQ(ctx.font_height, 32);
}

TEST_F(TextTest, CodePageGlyphsExist) {
    auto blank = [](int32_t font, uint8_t c) {
        for (int r = 0; r < font_metrics[font].height; ++r)
            if (font_glyph_row(font, c, r)) return false;
        return true;
    };
    auto same = [](int32_t font, uint8_t a, uint8_t b) {
        for (int r = 0; r < font_metrics[font].height; ++r)
            if (font_glyph_row(font, a, r) != font_glyph_row(font, b, r)) return false;
        return true;
    };
    const uint8_t no_glyph = 1;  // a code without a glyph: the hollow box
    EXPECT_FALSE(blank(0, no_glyph));
    for (int32_t font : {0, 1, 4, 5})
        for (uint8_t c : {16, 17, 24, 25, 26, 27, 30, 31, 127}) EXPECT_FALSE(same(font, c, no_glyph)) << font << " " << int(c);
    for (uint8_t c : {16, 24, 31}) EXPECT_TRUE(same(3, c, no_glyph));
    for (int32_t font : {0, 3, 5})
        for (uint8_t c : {176, 233, 252}) EXPECT_FALSE(same(font, c, no_glyph) || blank(font, c)) << font << " " << int(c);
    EXPECT_FALSE(same(1, 251, no_glyph) || blank(1, 251));  // the check mark
    EXPECT_FALSE(same(4, 233, no_glyph) || blank(4, 233));
    EXPECT_TRUE(blank(2, 'A'));
    EXPECT_TRUE(blank(6, 'A'));
    for (uint8_t d = '0'; d <= '9'; ++d) EXPECT_FALSE(blank(6, d));
    // Double-byte blocks: the lead bytes the sets cover, and no others.
    EXPECT_EQ(chinese_glyph_block(0x80), nullptr);
    EXPECT_EQ(chinese_glyph_block(0xFF), nullptr);
    EXPECT_NE(chinese_glyph_block(0x81), nullptr);
    EXPECT_NE(chinese_glyph_block(0xFE), nullptr);
    for (uint8_t lead : {0x85, 0x86, 0xA0, 0xDF, 0xEB, 0xEC, 0xEF, 0xFA}) EXPECT_EQ(japanese_glyph_block(lead), nullptr) << int(lead);
    for (uint8_t lead : {0x81, 0x84, 0x87, 0x9F, 0xE0, 0xEA, 0xED, 0xEE}) EXPECT_NE(japanese_glyph_block(lead), nullptr) << int(lead);
    for (uint8_t lead : {0x80, 0x81, 0xA0, 0xFF}) EXPECT_EQ(korean_glyph_block(lead), nullptr) << int(lead);
    for (uint8_t lead : {0xA1, 0xB0, 0xC5, 0xC6, 0xC8, 0xFD, 0xFE}) EXPECT_NE(korean_glyph_block(lead), nullptr) << int(lead);
}

TEST_F(TextTest, RandomTextNeverWritesOutsideTheBuffer) {
    // Any bytes, any cursor near or past the edges, every font and language:
    // the sanitizer build catches a write outside the frame buffer.
    std::mt19937 rng(7);
    const int32_t edges[] = {-40, -17, -3, -1, 0, 1, 2, 150, 223, 232, 239, 240, 300, 305, 314, 316, 319, 320, 400};
    std::uniform_int_distribution<int> byte(0, 255), edge(0, sizeof edges / sizeof edges[0] - 1);
    for (int round = 0; round < 3000; ++round) {
        language_index = static_cast<uint32_t>(round % 11);
        set_font(round % 7, &ctx);
        if (round % 3 == 0) set_text_opaque(&ctx);
        ctx.text_x = edges[edge(rng)];
        ctx.text_y = edges[edge(rng)];
        ctx.left_margin = edges[edge(rng)];
        ctx.text_anchor_y = edges[edge(rng)];
        for (int i = 0; i < 12; ++i) put_char(static_cast<uint16_t>(byte(rng)), &ctx);
    }
}

TEST_F(TextTest, StringWidthStopsAtNewline) {
    EXPECT_EQ(string_width("ab\ncd", font_bold), char_width('a', 5) + char_width('b', 5));
    EXPECT_EQ(string_width("", font_bold), 0);
}

TEST_F(TextTest, DoubleByteWidths) {
    language_index = 9;  // Japanese: a pair measures its glyph's width + 1
    const uint8_t *widths = japanese_width_block(0x88);
    ASSERT_NE(widths, nullptr);
    char pair[3] = {char(0x88), char(0x9F), 0};  // a kanji
    EXPECT_EQ(string_width(pair, font_bold), widths[0x9F - 0x40] + 1);
    EXPECT_GE(widths[0x9F - 0x40], 9);
    language_index = 6;  // Chinese: each byte of a pair counts 8, as the glyph advances 16
    char wide[3] = {char(0xB0), char(0xA1), 0};
    EXPECT_EQ(string_width(wide, font_bold), 16);
    // A GBK trail below 0x80 (most Traditional characters) is still half a
    // glyph, not a Latin letter; the letter after the pair is one again.
    char low_trail[4] = {char(0x81), 'A', 'A', 0};
    EXPECT_EQ(string_width(low_trail, font_bold), 16 + char_width('A', font_bold));
    char bar_trail[3] = {char(0xD3), '|', 0};  // 觸
    EXPECT_EQ(string_width(bar_trail, font_bold), 16);
    EXPECT_EQ(double_byte_char_width(0xB0, font_large), 0);
}

TEST_F(TextTest, KoreanPairsMeasureAndDrawTheirGlyph) {
    // EUC-KR: Hangul below lead 0xC6 sits at trail - 0x80 in its block,
    // Hangul and Hanja from 0xC6 at trail - 0xA1.
    language_index = 10;
    struct pair_case {
        uint8_t lead, trail;
        int index;
    } cases[] = {{0xB0, 0xA1, 0x21}, {0xC7, 0xD1, 0xD1 - 0xA1}, {0xB1, 0xB9, 0x39}, {0xC6, 0xA1, 0}};
    for (const pair_case &c : cases) {
        const uint8_t *widths = korean_width_block(c.lead);
        ASSERT_NE(widths, nullptr) << int(c.lead);
        EXPECT_GE(widths[c.index], 10) << int(c.lead);
        EXPECT_LE(widths[c.index], 16) << int(c.lead);
        char pair[3] = {char(c.lead), char(c.trail), 0};
        EXPECT_EQ(string_width(pair, font_bold), widths[c.index] + 1) << int(c.lead);
        clear_display(&ctx);
        move_text_cursor(50, 50, &ctx);
        draw_string(pair, &ctx);
        EXPECT_GT(ink_count(), 10) << int(c.lead);
        EXPECT_EQ(ctx.text_x, 50 + widths[c.index] + 1) << int(c.lead);
    }
    // Below lead 0xC6 a trail byte under 0x80 falls outside the block.
    char stray[3] = {char(0xB0), char(0x41), 0};
    EXPECT_EQ(string_width(stray, font_bold), 0);
}

TEST_F(TextTest, ChineseGlyphIsDrawnSeventeenWide) {
    language_index = 6;
    move_text_cursor(100, 100, &ctx);
    EXPECT_EQ(put_char(0xD6, &ctx), 0xD6);  // lead byte: held, nothing drawn
    EXPECT_EQ(ink_count(), 0);
    EXPECT_EQ(ctx.text_x, 100);
    put_char(0xD0, &ctx);  // GBK D6D0
    EXPECT_EQ(ctx.text_x, 116);
    int minx = 1000, maxx = -1, miny = 1000, maxy = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (lcd_frame_buffer[y * 320 + x] != 255) {
                minx = std::min(minx, x); maxx = std::max(maxx, x);
                miny = std::min(miny, y); maxy = std::max(maxy, y);
            }
    EXPECT_GE(minx, 102);
    EXPECT_LE(maxx, 117);
    EXPECT_GE(miny, 98);
    EXPECT_LE(maxy, 113);
    EXPECT_GT(ink_count(), 10);
}

TEST_F(TextTest, DoubleByteEdgesAndBadTrails) {
    language_index = 9;
    // Rows below 0 and trail bytes below 0x40 never reach outside the buffer.
    move_text_cursor(0, 0, &ctx);
    put_char(0x88, &ctx);
    put_char(0x9F, &ctx);
    EXPECT_GT(ctx.text_x, 0);
    int32_t x = ctx.text_x;
    put_char(0x88, &ctx);
    put_char(0x20, &ctx);  // index 224: outside the block, nothing drawn
    EXPECT_EQ(ctx.text_x, x);
    language_index = 6;
    move_text_cursor(300, 1, &ctx);
    put_char(0xB0, &ctx);
    put_char(0xA1, &ctx);
}

TEST_F(TextTest, SmallFontSpeaksEnglish) {
    language_index = 6;
    set_font(font_small, &ctx);
    EXPECT_EQ(language_index, 0u);
    set_font(font_small, &ctx);
    EXPECT_EQ(language_index, 0u);
    set_font(font_bold, &ctx);
    EXPECT_EQ(language_index, 6u);
    language_index = 0;
    set_font(font_small, &ctx);
    set_font(font_bold, &ctx);
    EXPECT_EQ(language_index, 0u);
    language_index = 9;
    push_english_language();
    EXPECT_EQ(pop_language(), 1);
    EXPECT_EQ(language_index, 9u);
    EXPECT_EQ(pop_language(), 0);
}

TEST_F(TextTest, DumpAndTextPageContexts) {
    static std::string received;
    received.clear();
    static const dump_sink_type sink = {[] {}, [] {}, [](uint16_t ch) -> uint16_t {
                                            received.push_back(static_cast<char>(ch));
                                            return ch;
                                        }};
    const dump_sink_type* previous_sink = set_dump_sink(&sink);
    draw_context_type dump;
    init_draw_context(context_html_dump, &dump);
    draw_string("a\tb\x08\n", &dump);
    close_draw_context(&dump);
    set_dump_sink(previous_sink);
    EXPECT_EQ(received, "a\tb\x08\n");

    draw_context_type page;
    init_draw_context(context_text_page, &page);
    draw_string("ab\x08\x09\ncd", &page);
    EXPECT_EQ(std::memcmp(text_page, "ab\x08\x09", 4), 0);
    EXPECT_EQ(std::memcmp(text_page + 50, "cd", 2), 0);
    page.text_x = 49;
    page.text_y = 999;
    EXPECT_EQ(put_char('z', &page), 'z');
    EXPECT_EQ(put_char('z', &page), 0xFFFF);
    page.text_y = 1000;
    page.text_x = 0;
    EXPECT_EQ(put_char('z', &page), 0xFFFF);
}

TEST_F(TextTest, CursorSettersIgnoreOutOfRange) {
    move_text_cursor(10, 20, &ctx);
    move_text_cursor(320, 240, &ctx);
    EXPECT_EQ(ctx.text_x, 10);
    EXPECT_EQ(ctx.text_y, 20);
    set_text_x(319, &ctx);
    set_text_y(239, &ctx);
    EXPECT_EQ(ctx.text_x, 319);
    EXPECT_EQ(ctx.text_y, 239);
    move_text_cursor_cell(3, 2, &ctx);
    EXPECT_EQ(ctx.text_x, 18);
    EXPECT_EQ(ctx.text_y, 16);
}

TEST_F(TextTest, CentredAndBetween) {
    const char *text = "Hello";
    uint32_t w = string_width(text, font_bold);
    draw_string_centered(100, text, &ctx);
    EXPECT_EQ(ctx.left_margin, static_cast<int32_t>((320 - w) / 2));
    draw_string_between(100, 200, 50, " Hello", &ctx);
    EXPECT_EQ(ctx.left_margin, static_cast<int32_t>(150 - w / 2));
    // Wider than the screen: x would be out of range, so the old x stays.
    ctx.left_margin = 7;
    std::string wide(70, 'W');
    draw_string_centered(30, wide.c_str(), &ctx);
    EXPECT_EQ(ctx.left_margin, 7);
}

TEST_F(TextTest, TwoLineLabel) {
    draw_two_line_label(0, 100, 50, "Top|Bottom", &ctx);
    EXPECT_EQ(ctx.text_anchor_y, 46);
    draw_two_line_label(0, 100, 50, "Single", &ctx);
    EXPECT_EQ(ctx.text_anchor_y, 50);
    std::string long_label = std::string(60, 'x') + "|" + std::string(60, 'y');
    draw_two_line_label(0, 100, 50, long_label.c_str(), &ctx);
}

// In the double-byte languages a trail byte may equal "|": a scan for a
// layout mark steps over whole pairs, and a copy never keeps half a pair.
TEST_F(TextTest, LayoutMarksAreFoundBetweenCharactersNotInsidePairs) {
    struct row {
        uint32_t language;
        const char *text;
        int bar_at;          // -1: none
        uint32_t limit;      // for whole_char_bytes
        uint32_t whole;
    } rows[] = {
        {7, "\xD3\x7C\xB0\x6C|x", 4, 3, 2},        // zh_TW: a pair whose trail is "|", then the real bar
        {6, "\xC6\xB7\xD9\x7C", -1, 4, 4},         // zh_CN: the only "|" is a trail
        {9, "\x83\x7C\x83\x58|\x83\x67", 4, 6, 5}, // ja: the same in Shift-JIS
        {10, "\xBD\xBA|\xC0\xA3", 2, 1, 0},         // ko: a pair is never cut to its lead
        {6, "ab|\xD3", 2, 4, 4},                    // a lead at the end stands alone
        {3, "\xD3|x", 1, 1, 1},                     // Latin-1: every byte is a character
        {0, "A|B", 1, 3, 3},
    };
    for (const auto &r : rows) {
        language_index = r.language;
        const uint32_t length = static_cast<uint32_t>(std::strlen(r.text));
        const char *bar = find_text_mark(r.text, length, '|');
        EXPECT_EQ(bar == nullptr ? -1 : static_cast<int>(bar - r.text), r.bar_at) << r.language << " " << r.text;
        EXPECT_EQ(whole_char_bytes(r.text, r.limit), r.whole) << r.language << " " << r.text;
    }
    language_index = 7;
    EXPECT_EQ(text_char_bytes("\xD3\x7C"), 2u);
    EXPECT_EQ(text_char_bytes("\xD3"), 1u);
    EXPECT_EQ(text_char_bytes(""), 0u);
    EXPECT_EQ(find_text_mark("a\xD3\x7C|", 3, '|'), nullptr);  // the real bar lies past the limit
}

TEST_F(TextTest, DrawPrintfStopsAtTheEdge) {
    std::string sixty(60, 'W');
    move_text_cursor(0, 100, &ctx);
    EXPECT_EQ(draw_printf(&ctx, "%s", sixty.c_str()), 0xFFFF);
    EXPECT_LE(ctx.text_x, 320);
    EXPECT_GT(ctx.text_x, 300);
}

TEST_F(TextTest, SamplePage) {
    // All fonts and the double-byte sets on one page, written as a PNG to look at.
    const char *samples[] = {"Regular 0123456789 AMWil m.", "Large 12.3 Hz \xfb", "",
                             "Small 0123456789 M1 \x10", "Medium 230.0V \xe9", "Bold 0123456789 m il.", ""};
    uint32_t y = 225;
    for (int32_t font = 0; font < 6; ++font) {
        if (font == 2) continue;
        set_font(font, &ctx);
        draw_string_at(2, y, samples[font], &ctx);
        y -= font_metrics[font].height + 4;
    }
    set_font(font_big_digits, &ctx);
    for (int d = 0; d < 10; ++d) draw_char_at(2 + d * 18, y - 30, static_cast<uint16_t>('0' + d), &ctx);
    y -= 44;
    // One line of each language in its own code page (Korean has no glyph set).
    const char *languages[11] = {
        "English: Voltage 230.0V",
        "Svenska: Sp\xe4nning",
        "Espa\xf1ol: Tensi\xf3n",
        "Deutsch: \xdc" "bersicht",
        "Fran\xe7" "ais: Tension \xe9" "lectrique",
        "Italiano: Tensione",
        "\xb5\xe7\xd1\xb9 \xb0\xb2\xc8\xab\xbe\xaf\xb8\xe6",
        "\xeb\x8a\x89\xba \xb0\xb2\xc8\xab\xbe\xaf\xb8\xe6",
        "Suomi: J\xe4nnite",
        "\x93\x64\x88\xb3 \x88\xc0\x91\x53\x8c\x78\x8d\x90",
        "\xc0\xfc\xbe\xd0 (Korean)",
    };
    set_font(font_bold, &ctx);
    uint32_t x = 2;
    for (uint32_t language = 0; language < 11; ++language) {
        language_index = language;
        if (language == 6) {  // the wide lines go in a second column
            x = 170;
            y += 6 * 12;
        }
        uint32_t step = is_double_byte_language() ? 18 : 12;
        draw_string_at(x, y, languages[language], &ctx);
        y -= step;
    }
    language_index = 0;
    // Through the link to the panel, as a person sees it.
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    send_palette();
    update_display(&ctx);
    int w = 0, h = 0;
    std::vector<uint8_t> shown = panel.last_image_rgb(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    std::vector<uint8_t> rgb(320 * 240 * 3);
    for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 320; ++x) {
            const auto &p = lcd_palette[lcd_frame_buffer[(239 - row) * 320 + x]];
            uint8_t *o = &rgb[(row * 320 + x) * 3];
            o[0] = p.red;
            o[1] = p.green;
            o[2] = p.blue;
        }
    EXPECT_EQ(shown, rgb);
    std::filesystem::path dir = std::filesystem::path(PQ_BIN_DIR).parent_path() / "test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(panel.write_png((dir / "text_sample_page.png").string()));
}

}  // namespace

// Every font's full stop between digits is a dot standing on the digits'
// foot: no pixel below it, none above the middle of the digits, and no
// wider than one column more than it is tall, so that "119.9" never reads
// as "119+9".
TEST(FullStop, IsADotOnTheFootInEveryFont) {
    for (int32_t font : {font_regular, font_large, font_small, font_medium, font_bold}) {
        SCOPED_TRACE(font);
        auto ink_rows = [font](const char* text, int32_t* low, int32_t* high, int32_t* left, int32_t* right) {
            std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
            draw_context_type c;
            init_draw_context(context_display, &c);
            set_font(font, &c);
            set_draw_color(color_ink, &c);
            draw_string_at(10, 100, text, &c);
            *low = 1000, *high = -1, *left = 1000, *right = -1;
            for (int32_t y = 0; y < 240; ++y)
                for (int32_t x = 0; x < 320; ++x)
                    if (lcd_frame_buffer[y * 320 + x] != color_white) {
                        *low = std::min(*low, y), *high = std::max(*high, y);
                        *left = std::min(*left, x), *right = std::max(*right, x);
                    }
        };
        int32_t d_low, d_high, d_left, d_right, s_low, s_high, s_left, s_right;
        ink_rows("9", &d_low, &d_high, &d_left, &d_right);
        ink_rows(".", &s_low, &s_high, &s_left, &s_right);
        ASSERT_GE(s_high, 0) << "no full stop";
        EXPECT_GE(s_low, d_low) << "it hangs below the digits' foot";
        EXPECT_LE(s_high, (d_low + d_high) / 2) << "it reaches up into the digits";
        EXPECT_LE(s_right - s_left, s_high - s_low + 1) << "a dash";
        // And the pixels of the dot form one filled block.
        int32_t ink = 0;
        for (int32_t y = s_low; y <= s_high; ++y)
            for (int32_t x = s_left; x <= s_right; ++x) ink += lcd_frame_buffer[y * 320 + x] != color_white;
        EXPECT_EQ(ink, (s_high - s_low + 1) * (s_right - s_left + 1)) << "not a filled dot";
    }
}
