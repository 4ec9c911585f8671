#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "display/artwork.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/keyboard.h"
#include "display/keypad.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "support/frame_png.h"
#include "widgets_fixture.h"

using widgets_test::panel_test;

namespace {

const touch_zone_type* zone_of(int32_t id) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == id) return &touch_zone_table.zones[i];
    return nullptr;
}

std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes); }

void write_evidence(const char* name) {
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/" + name, lcd_frame_buffer)) << name;
}

}  // namespace

TEST_F(panel_test, MenuItemsInTwoColumns) {
    clear_touch_zones();
    draw_menu("Instrument Settings|1 Time and Date|2 Language|\n3 Display|");
    const touch_zone_type* one = zone_of(8);
    const touch_zone_type* two = zone_of(9);
    const touch_zone_type* three = zone_of(10);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(one->x1, 20);
    EXPECT_EQ(one->y1, 191);
    EXPECT_EQ(two->y1, 151);
    EXPECT_EQ(three->x1, 170);
    EXPECT_EQ(three->y1, 191);
    // The label of item 3 starts at x 199 on row 196.
    bool ink = false;
    for (uint32_t y = 196; y < 204; ++y)
        for (uint32_t x = 199; x < 205; ++x) ink |= lcd_frame_buffer[y * lcd_width + x] == color_ink;
    EXPECT_TRUE(ink);
    write_evidence("menu.png");

    // A sixth item of a column has no row left: it is left out.
    clear_touch_zones();
    draw_menu("Many|1 a|2 b|3 c|4 d|5 e|6 f|");
    EXPECT_EQ(touch_zone_table.count, 5u);
    EXPECT_EQ(zone_of(13), nullptr);
}

TEST_F(panel_test, ButtonsFieldsAndBoxes) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    std::vector<uint8_t> before = frame_copy();
    draw_round_button(10, 10, 61, 20, &c);
    EXPECT_EQ(frame_copy(), before);  // too wide: nothing
    draw_round_button(10, 10, 60, 30, &c);
    EXPECT_NE(frame_copy(), before);
    // The face's corners come from the skin, its inside from the skin's column 9.
    EXPECT_EQ(lcd_frame_buffer[15 * lcd_width + 40], softkey_skin[5 * softkey_width + 9]);
    EXPECT_EQ(lcd_frame_buffer[10 * lcd_width + 10], color_white);  // a rounded corner

    clear_touch_zones();
    for (int32_t font : {font_regular, font_bold, font_medium}) {
        set_font(font, &c);
        draw_check_box(20, 100, 100, 13, 1, 0, &c);
        EXPECT_EQ(c.font, font) << "the label after a ticked box keeps the caller's font";
    }
    draw_check_box(21, 140, 100, 13, 1, 1, &c);
    EXPECT_NE(zone_of(20), nullptr);
    EXPECT_EQ(zone_of(21), nullptr);  // disabled: no zone

    // Two digits show a leading zero.
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    set_font(font_bold, &c);
    draw_int_field(0, 100, 100, 1, 0, 2, 7, &c);
    std::vector<uint8_t> two_digits = frame_copy();
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    set_font(font_bold, &c);
    draw_int_field(0, 100, 100, 1, 0, 2, 0, &c);
    std::vector<uint8_t> zero_zero = frame_copy();
    // "07" and "00" share their first digit; "7" alone would not.
    bool first_same = true;
    for (uint32_t y = 103; y < 111; ++y)
        for (uint32_t x = 103; x < 109; ++x)
            first_same &= two_digits[y * lcd_width + x] == zero_zero[y * lcd_width + x];
    EXPECT_TRUE(first_same);

    clear_touch_zones();
    draw_tab_strip(40, 0, 319, 200, 1, "Volts\nAmps");
    const touch_zone_type* t0 = zone_of(40);
    const touch_zone_type* t1 = zone_of(41);
    ASSERT_TRUE(t0 && t1);
    EXPECT_EQ(t0->x1, 8);
    EXPECT_EQ(t0->y1, 184);
    EXPECT_LT(t0->x2, t1->x2);
    // The selected tab is open below: its base line is drawn left and right of it only.
    uint8_t outline = theme_color();
    EXPECT_EQ(lcd_frame_buffer[184 * lcd_width + 2], outline);
    EXPECT_EQ(lcd_frame_buffer[184 * lcd_width + 310], outline);
    EXPECT_NE(lcd_frame_buffer[184 * lcd_width + uint32_t(t1->x1 + t1->x2) / 2], outline);
}

// The zoom-out key's level digit stands beside the magnifier, not in it:
// the glass reads the same whatever the level, and the digits differ beside.
TEST_F(panel_test, ZoomOutLevelStandsBesideTheMagnifier) {
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t level : {1, 4, 9}) {
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_zoom_out_key(level);
        frames.push_back(frame_copy());
    }
    auto region = [](const std::vector<uint8_t>& f, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
        std::vector<uint8_t> r;
        for (uint32_t y = y1; y <= y2; ++y)
            for (uint32_t x = x1; x <= x2; ++x) r.push_back(f[y * lcd_width + x]);
        return r;
    };
    for (size_t k = 1; k < frames.size(); ++k) {
        EXPECT_EQ(region(frames[k], 75, 4, 90, 13), region(frames[0], 75, 4, 90, 13)) << "magnifier " << k;
        EXPECT_NE(region(frames[k], 91, 4, 104, 16), region(frames[k - 1], 91, 4, 104, 16)) << "digit " << k;
    }
    write_evidence("zoom-out-key.png");
}

TEST(WordWrap, BreaksAtBlanksAndCutsLongWords) {
    static char lines[wrap_max_lines][wrap_line_chars + 1];
    EXPECT_EQ(wrap_text_lines("one two\nthree", 317, false, lines, wrap_max_lines), 2u);
    EXPECT_STREQ(lines[0], "one two");
    EXPECT_STREQ(lines[1], "three");
    // A word wider than the line is cut where it reaches the width.
    std::string word(80, 'W');
    uint32_t n = wrap_text_lines(word.c_str(), 100, true, lines, wrap_max_lines);
    ASSERT_GE(n, 2u);
    std::string joined;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_GT(std::strlen(lines[i]), 0u);
        EXPECT_LE(string_width(lines[i], font_bold), 100u);
        joined += lines[i];
    }
    EXPECT_EQ(joined, word);
}

namespace {
std::string drawn_bytes;
void observe_drawn(uint8_t ch) {
    if (ch >= 0x20) drawn_bytes += static_cast<char>(ch);
}
}  // namespace

// Every splitter of a text (soft-key lines, menu title and items, two-line
// labels, word wrap) takes a double-byte pair whose trail byte equals "|"
// for a character, and splits only at a "|" of its own.
TEST_F(panel_test, SplittersKeepDoubleBytePairsWhole) {
    struct row {
        uint32_t language;
        const char *softkeys;        // drawn as the list of soft keys
        const char *softkey_drawn;   // the bytes their lines draw
        const char *menu;
        const char *menu_drawn;      // title and item labels, digits are buttons
        const char *label;           // two-line label
        const char *label_drawn;
    } rows[] = {
        {7, "1=\xD3\x7C\xB0\x6C|\xD9\x7C", "\xD3\x7C\xB0\x6C\xD9\x7C",
         "\xD3\x7C\xB0\x6C|1 \xC6\xB7\xD9\x7C|2 \xD9\x7C", "\xD3\x7C\xB0\x6C\xC6\xB7\xD9\x7C\xD9\x7C",
         "\xC6\xB7\xD9\x7C|\xD3\x7C", "\xC6\xB7\xD9\x7C\xD3\x7C"},
        {9, "5=\x83\x7C\x83\x58", "\x83\x7C\x83\x58",
         "\x83\x7C|1 \x83\x7C\x83\x67", "\x83\x7C\x83\x7C\x83\x67",
         "\x83\x7C\x83\x58|\x83\x67", "\x83\x7C\x83\x58\x83\x67"},
        // Latin-1: the byte 0x7C after a high byte is a bar.
        {3, "1=\xD3|\xDC", "\xD3\xDC", "\xD3|1 \xDC", "\xD3\xDC", "\xD3|\xDC", "\xD3\xDC"},
    };
    set_text_observer(observe_drawn);
    for (const auto& r : rows) {
        language_index = r.language;
        reset_text_state();
        drawn_bytes.clear();
        draw_softkeys(r.softkeys);
        EXPECT_EQ(drawn_bytes, r.softkey_drawn) << r.language;
        drawn_bytes.clear();
        draw_menu(r.menu);
        std::string menu;
        for (char c : drawn_bytes)
            if (c < '0' || c > '9') menu += c;  // the button digits are not labels
        std::string want;
        for (const char* q = r.menu_drawn; *q != 0; ++q) want += *q;
        EXPECT_EQ(menu, want) << r.language;
        draw_context_type context;
        init_draw_context(context_display, &context);
        set_font(font_bold, &context);
        drawn_bytes.clear();
        draw_two_line_label(0, 100, 50, r.label, &context);
        EXPECT_EQ(drawn_bytes, r.label_drawn) << r.language;
    }
    set_text_observer(nullptr);

    // Word wrap: a run of pairs without blanks breaks between pairs only.
    language_index = 7;
    std::string run;
    for (int i = 0; i < 30; ++i) run += "\xD3\x7C";
    static char lines[wrap_max_lines][wrap_line_chars + 1];
    const uint32_t n = wrap_text_lines(run.c_str(), 100, true, lines, wrap_max_lines);
    ASSERT_GE(n, 2u);
    std::string joined;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::strlen(lines[i]) % 2, 0u) << i;
        joined += lines[i];
    }
    EXPECT_EQ(joined, run);
    language_index = 0;
    reset_text_state();
}

// A home button's label, in every script, is drawn under its icon and never
// on it: the double-byte glyphs are taller and sit lower than Latin text.
TEST_F(panel_test, HomeButtonLabelsStayUnderTheirIcons) {
    struct row {
        uint32_t language;
        const char* label;
    } rows[] = {
        {0, "Harmonics"}, {3, "Oberschw."}, {6, "\xD0\xB3\xB2\xA8"},  // zh_CN
        {7, "\xD6\x43\xB2\xA8"},                                       // zh_TW
        {9, "\x83\x81\x81\x5B\x83\x5E"},                              // ja
        {10, "\xB0\xED\xC1\xB6\xC6\xC4"},                             // ko
    };
    static uint8_t blank_icon[home_icon_bytes];
    std::memset(blank_icon, color_white, sizeof blank_icon);
    const uint32_t x = 98, y = 105;
    for (const auto& r : rows) {
        language_index = r.language;
        reset_text_state();
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        clear_touch_zones();
        draw_context_type context;
        init_draw_context(context_display, &context);
        set_font(font_bold, &context);
        draw_home_button(8, x, y, blank_icon, r.label, &context);
        uint32_t on_icon = 0, under = 0;
        for (uint32_t row_y = 0; row_y < 240; ++row_y)
            for (uint32_t col = 0; col < 320; ++col) {
                if (lcd_frame_buffer[row_y * 320 + col] == color_white) continue;
                if (row_y >= y + 10 && row_y < y + 10 + home_icon_size) ++on_icon;
                if (row_y < y + 10) ++under;
            }
        EXPECT_EQ(on_icon, 0u) << r.language;
        EXPECT_GT(under, 20u) << r.language;
    }
    language_index = 0;
    reset_text_state();
}

namespace {
bool help_written = false;
void write_help_page(const char* step) {
    if (help_written || std::strcmp(step, "poll_touch_word") != 0) return;
    help_written = true;
    write_evidence("help_viewer.png");
}
}  // namespace

TEST_F(panel_test, ScreensForAPersonToLookAt) {
    draw_context_type c;
    init_draw_context(context_display, &c);
    draw_keypad(1, 1, 1, &c);
    write_evidence("keypad.png");

    char text[32] = "Site";
    tap(296, 16);  // Cancel
    EXPECT_EQ(keyboard_entry_punct("Site Name", text), 6);
    write_evidence("keyboard.png");

    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    clear_display(&c);
    draw_text_screen("Help|Some text on a titled page.", &c);
    draw_softkeys("1=Change,4=Prev,5=Next,6=Exit");
    layout_message_box("Changing this parameter while monitoring is ON is not allowed.", 120, "5=Yes,6=NO");
    write_evidence("message_box.png");

    clear_display(&c);
    layout_help_text(10, 0, 310, 220, "\tA heading\nThe help text runs on over more than one line of the screen, "
                                       "broken at the blanks.\fAnd ends.");
    write_evidence("help_text.png");

    help_written = false;
    set_step_observer(write_help_page);
    tap(185, 10);  // next page
    tap(238, 10);  // OK
    EXPECT_EQ(show_help_screen("\tSite/File Name\nThe name of the data on the memory card.\n\f\tMore\nPage two."), 5);
    set_step_observer(nullptr);
    EXPECT_TRUE(help_written);
}
