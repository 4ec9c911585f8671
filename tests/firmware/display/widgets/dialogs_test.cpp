#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "display/dialogs.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/touch_keys.h"
#include "widgets_fixture.h"

using widgets_test::panel_test;
using widgets_test::press_word;

namespace {

std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes); }

bool same_zones(const touch_zone_table_type& a, const touch_zone_table_type& b) {
    return a.count == b.count && std::memcmp(a.zones, b.zones, sizeof(touch_zone_type) * a.count) == 0;
}

// A screen with something on it and keys of its own.
void draw_base_screen() {
    static draw_context_type c;
    init_draw_context(context_display, &c);
    for (uint32_t i = 0; i < lcd_frame_bytes; ++i) lcd_frame_buffer[i] = uint8_t(i % 251);
    clear_touch_zones();
    draw_softkeys("1=Back,6=Exit");
    add_touch_zone(30, 100, 100, 140, 140, 1);
    update_display(&c);
}

// Where a box with this text and keys shows key id, without leaving a trace.
bool box_key_point(const char* text, const char* keys, int32_t id, uint32_t* x, uint32_t* y) {
    std::vector<uint8_t> frame = frame_copy();
    touch_zone_table_type zones = touch_zone_table;
    clear_touch_zones();
    layout_message_box(text, 120, keys);
    bool found = false;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        if (z.id == id) {
            *x = uint32_t(z.x1 + z.x2) / 2;
            *y = uint32_t(z.y1 + z.y2) / 2;
            found = true;
        }
    }
    std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
    touch_zone_table = zones;
    return found;
}

struct box_edges {
    uint32_t x1, x2, y1, y2;
};
// The ink frame of a box drawn on a white screen: outermost ink pixels on
// the middle row and column.
box_edges ink_box() {
    box_edges e{lcd_width, 0, lcd_height, 0};
    for (uint32_t x = 0; x < lcd_width; ++x)
        if (lcd_frame_buffer[120 * lcd_width + x] == color_ink) e.x1 = std::min(e.x1, x), e.x2 = std::max(e.x2, x);
    for (uint32_t y = 0; y < lcd_height; ++y)
        if (lcd_frame_buffer[y * lcd_width + 160] == color_ink) e.y1 = std::min(e.y1, y), e.y2 = std::max(e.y2, y);
    return e;
}

}  // namespace

TEST_F(panel_test, MessageBoxGeometry) {
    struct row {
        const char* text;
        const char* keys;
        uint32_t lines;
    };
    const row rows[] = {
        {"Hi", "5=OK", 1},
        {"one\ntwo\nthree", "5=OK", 3},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", "5=OK", 10},  // only ten lines
    };
    for (const row& r : rows) {
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        clear_touch_zones();
        layout_message_box(r.text, 120, r.keys);
        box_edges e = ink_box();
        uint32_t h = 36 + 18 * r.lines;
        EXPECT_EQ(e.x1, (320u - 118u) / 2) << r.text;
        EXPECT_EQ(e.x2, e.x1 + 118) << r.text;
        EXPECT_EQ(e.y1, (240 - h) / 2) << r.text;
        EXPECT_EQ(e.y2, e.y1 + h) << r.text;
    }

    // Two keys centred on the box's bottom edge, 53 apart.
    clear_touch_zones();
    layout_message_box("Sure?", 120, "5=Yes,6=NO");
    ASSERT_EQ(touch_zone_table.count, 2u);
    const touch_zone_type& yes = touch_zone_table.zones[0];
    const touch_zone_type& no = touch_zone_table.zones[1];
    EXPECT_EQ(yes.id, 5);
    EXPECT_EQ(no.id, 6);
    EXPECT_EQ(no.x1 - yes.x1, 53);
    EXPECT_EQ(yes.x1, 101 + (118 - 106) / 2);
    EXPECT_EQ(yes.y1, (240 - 54) / 2 + 4);
}

namespace {
// The top ink row of the text inside a one-line box (rows between the keys
// and the frame).
uint32_t text_top_row() {
    for (uint32_t y = 140; y > 110; --y)
        for (uint32_t x = 130; x < 190; ++x)
            if (lcd_frame_buffer[y * lcd_width + x] == color_ink) return y;
    return 0;
}
}  // namespace

TEST_F(panel_test, MessageWithoutKeysSitsNineRowsLower) {
    layout_message_box("Wait", 120, "5=OK");
    uint32_t with_keys = text_top_row();
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    layout_message_box("Wait", 120, "");
    uint32_t without = text_top_row();
    ASSERT_NE(with_keys, 0u);
    EXPECT_EQ(with_keys - without, 9u);
}

TEST_F(panel_test, LongWordsAreCutInsteadOfBlanked) {
    // A path with no blank wider than the box's text width.
    layout_message_box("/a/very/long/path/name/without/any/blank/in/it.vdq", 120, "5=OK");
    box_edges e = ink_box();
    uint32_t lines = (e.y2 - e.y1 - 36) / 18;
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 3u);
}

TEST_F(panel_test, MessageBoxReturnsItsKeyAndRestoresScreenAndZones) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    touch_zone_table_type zones = touch_zone_table;
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(box_key_point("Delete the file?", "5=Yes,6=NO", 6, &x, &y));
    panel.feed(press_word(10, 10));  // the screen's own key 1 is covered: no zone while the box is up
    panel.feed(press_word(10, 10));
    panel.feed(press_word(x, y));
    panel.feed(press_word(x, y));
    EXPECT_EQ(message_box("Delete the file?", "5=Yes,6=NO"), 6);
    EXPECT_EQ(frame_copy(), before);
    EXPECT_TRUE(same_zones(touch_zone_table, zones));
    EXPECT_EQ(popup_stack_level(), 0u);
    EXPECT_EQ(touch_zone_stack_level(), 0u);
    // The panel was shown the restored screen.
    std::vector<uint8_t> image = panel.last_image();
    ASSERT_GE(image.size(), 4 + lcd_frame_bytes);
    EXPECT_EQ(std::memcmp(image.data() + 4, before.data(), lcd_frame_bytes), 0);
}

namespace {
bool open_inner_box = false;
uint8_t inner_key = 0;
bool outer_restored = false;
void inner_box_in_key_wait(const char* step) {
    if (!open_inner_box || std::strcmp(step, "poll_touch_word") != 0) return;
    open_inner_box = false;
    std::vector<uint8_t> outer = frame_copy();
    touch_zone_table_type zones = touch_zone_table;
    inner_key = message_box("Memory Card Write Error!\nMonitoring goes on.", "5=Yes,6=NO");
    outer_restored = frame_copy() == outer && same_zones(touch_zone_table, zones);
}
}  // namespace

TEST_F(panel_test, BoxOpenedByTheKeyWaitInsideAnotherRestoresBoth) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    touch_zone_table_type zones = touch_zone_table;
    uint32_t ix = 0, iy = 0, ox = 0, oy = 0;
    ASSERT_TRUE(box_key_point("Memory Card Write Error!\nMonitoring goes on.", "5=Yes,6=NO", 6, &ix, &iy));
    ASSERT_TRUE(box_key_point("Outer", "5=OK", 5, &ox, &oy));
    panel.feed(press_word(ix, iy));
    panel.feed(press_word(ix, iy));
    panel.feed(press_word(ox, oy));
    panel.feed(press_word(ox, oy));
    open_inner_box = true;
    outer_restored = false;
    set_step_observer(inner_box_in_key_wait);
    uint8_t outer_key = message_box("Outer", "5=OK");
    set_step_observer(nullptr);
    EXPECT_EQ(inner_key, 6);
    EXPECT_EQ(outer_key, 5);
    EXPECT_TRUE(outer_restored);
    EXPECT_EQ(frame_copy(), before);
    EXPECT_TRUE(same_zones(touch_zone_table, zones));
    EXPECT_EQ(popup_stack_level(), 0u);
}

TEST_F(panel_test, AScreenRedrawsOverItsKeptFrame) {
    // Kept once, put back before every redraw, renewed with what was drawn
    // since, given up as it stands; a box opened meanwhile sits above it.
    draw_base_screen();
    std::vector<uint8_t> base = frame_copy();
    push_popup_background();
    for (int redraw = 0; redraw < 2; ++redraw) {
        lcd_frame_buffer[7] = static_cast<uint8_t>(30 + redraw);
        restore_popup_top();
        EXPECT_EQ(frame_copy(), base);
    }
    lcd_frame_buffer[7] = 40;
    std::vector<uint8_t> renewed = frame_copy();
    renew_popup_top();
    show_message("Please Wait...");
    EXPECT_EQ(popup_stack_level(), 2u);
    close_message();
    EXPECT_EQ(frame_copy(), renewed);
    lcd_frame_buffer[7] = 41;
    restore_popup_top();
    EXPECT_EQ(frame_copy(), renewed);
    lcd_frame_buffer[7] = 42;
    std::vector<uint8_t> last = frame_copy();
    drop_popup_background();
    EXPECT_EQ(popup_stack_level(), 0u);
    EXPECT_EQ(frame_copy(), last);
    restore_popup_top();  // nothing kept: no change
    drop_popup_background();
    EXPECT_EQ(frame_copy(), last);
    EXPECT_EQ(popup_stack_level(), 0u);

    // Past the depth a level keeps nothing and touches none below it.
    for (int level = 0; level < 5; ++level) {
        lcd_frame_buffer[9] = static_cast<uint8_t>(50 + level);
        push_popup_background();
    }
    lcd_frame_buffer[9] = 60;
    renew_popup_top();
    restore_popup_top();
    EXPECT_EQ(lcd_frame_buffer[9], 60);
    drop_popup_background();
    restore_popup_top();
    EXPECT_EQ(lcd_frame_buffer[9], 53);
    for (int level = 0; level < 4; ++level) drop_popup_background();
    EXPECT_EQ(popup_stack_level(), 0u);
}

TEST_F(panel_test, KeylessMessageStaysUntilClosed) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    show_message("Please Wait...");
    EXPECT_NE(frame_copy(), before);
    EXPECT_EQ(popup_stack_level(), 1u);
    close_message();
    EXPECT_EQ(frame_copy(), before);
    close_message();  // unpaired: nothing to restore
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(panel_test, ProgressBoxClosesItselfOnceAndOnlyOnce) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    touch_zone_table_type zones = touch_zone_table;
    open_progress_dialog(0, 100, "Scanning records", 0, 0);
    EXPECT_EQ(update_progress_dialog(50), 0);
    std::vector<uint8_t> half = frame_copy();
    EXPECT_NE(half, before);
    // The bar is striped in the theme colour.
    EXPECT_EQ(lcd_frame_buffer[122 * lcd_width + 95], theme_color());
    EXPECT_EQ(update_progress_dialog(2), 0);  // counting down: value 98
    EXPECT_EQ(update_progress_dialog(1), 0);  // done: closes itself
    EXPECT_EQ(frame_copy(), before);
    EXPECT_TRUE(same_zones(touch_zone_table, zones));
    // What the screen draws afterwards stays.
    lcd_frame_buffer[5] = 7;
    add_touch_zone(40, 0, 0, 5, 5, 1);
    std::vector<uint8_t> later = frame_copy();
    touch_zone_table_type later_zones = touch_zone_table;
    EXPECT_EQ(update_progress_dialog(50), 0);
    close_progress_dialog();
    EXPECT_EQ(frame_copy(), later);
    EXPECT_TRUE(same_zones(touch_zone_table, later_zones));
    EXPECT_EQ(popup_stack_level(), 0u);
}

// The bar spans first..last of the values the caller counts through (record
// numbers, say), not a count from first: it fills in proportion and the
// box stays up until the value before the last.
TEST_F(panel_test, ProgressBarSpansFirstToLastValue) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    open_progress_dialog(1000, 3000, "Searching", 0, 1);
    auto bar_end = [] {
        uint32_t x = 0;
        for (uint32_t px = 95; px <= 225; ++px)
            if (lcd_frame_buffer[122 * lcd_width + px] == theme_color()) x = px;
        return x;
    };
    const struct {
        uint32_t value;
        uint32_t lowest, highest;  // where the bar may end
    } steps[] = {{1000, 0, 0}, {1500, 120, 128}, {2000, 154, 161}, {2998, 222, 226}};
    for (const auto& st : steps) {
        EXPECT_EQ(update_progress_dialog(st.value), 0);
        EXPECT_NE(frame_copy(), before) << st.value;
        EXPECT_GE(bar_end(), st.lowest) << st.value;
        EXPECT_LE(bar_end(), st.highest) << st.value;
    }
    EXPECT_EQ(update_progress_dialog(2999), 0);  // the value before the last: done
    EXPECT_EQ(frame_copy(), before);
    EXPECT_EQ(popup_stack_level(), 0u);
}

TEST_F(panel_test, CancellableProgressAnswersTheCancelKey) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    open_progress_dialog(0, 10, "Copying", 1, 1);
    // The cancel key sits at (136, 84 + 4).
    panel.feed(press_word(160, 98));
    panel.feed(press_word(160, 98));
    EXPECT_EQ(update_progress_dialog(3), 6);
    close_progress_dialog();
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(panel_test, ScrollListNeverSelectsPastItsEnd) {
    static draw_context_type c;
    init_draw_context(context_display, &c);
    open_scroll_list(3, 0, "Files", 1, 5, &c);
    EXPECT_EQ(scroll_list.row_height, 37u);
    EXPECT_EQ(scroll_list.scroll_bar, 0);
    uint32_t first = 0, selected = 0;
    uint8_t key = 0xFF;
    // Row 4 of the page (no item there): y = 222 - 37 * 5 = 37.
    panel.feed(press_word(100, 40));
    EXPECT_EQ(run_scroll_list(&first, &selected, &key, &c), 1);
    EXPECT_EQ(selected, 0u);
    EXPECT_EQ(key, 0);
    // Row 1 holds item 1.
    panel.feed(press_word(100, 150));
    run_scroll_list(&first, &selected, &key, &c);
    EXPECT_EQ(selected, 1u);
    // Down and up stay inside the items.
    panel.feed(press_word(290, 40));
    panel.feed(press_word(290, 40));
    run_scroll_list(&first, &selected, &key, &c);
    EXPECT_EQ(key, 9);
    EXPECT_EQ(first, 0u);

    open_scroll_list(12, 0, "Files", 1, 5, &c);
    first = 7;  // beyond the last page
    panel.feed(press_word(100, 150));
    run_scroll_list(&first, &selected, &key, &c);
    EXPECT_EQ(first, 7u);
    EXPECT_LT(selected, 12u);
    // A touch on the bar's bottom end moves to the last page, not past it.
    panel.feed(press_word(290, 52));
    run_scroll_list(&first, &selected, &key, &c);
    EXPECT_LE(first + 5, 12u);
    panel.feed(press_word(238, 10));
    panel.feed(press_word(238, 10));
    run_scroll_list(&first, &selected, &key, &c);
    EXPECT_EQ(key, 5);
}

TEST_F(panel_test, HelpViewerPagesAndRestores) {
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    uint32_t zones = touch_zone_table.count;
    // One page: key 5 closes and the screen comes back.
    tap(238, 10);
    EXPECT_EQ(show_help_screen("\tSite Name\nA short help text."), 5);
    EXPECT_EQ(frame_copy(), before);
    EXPECT_EQ(touch_zone_table.count, zones);

    // Two pages: back on the first does nothing, next goes on, next on the
    // last does nothing, 6 (the caller's key) closes.
    tap(132, 10);  // key 3 is not there on the first page
    tap(185, 10);  // key 4: next page
    tap(185, 10);  // last page: no key 4
    tap(290, 10);  // the caller's 6=Exit
    EXPECT_EQ(show_help_screen("First page\fSecond page"), 6);
    EXPECT_EQ(panel.pending(), 0u);
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(panel_test, SafetyWarningOnlyAccepts) {
    tap(290, 10);   // no zone: ignored
    tap(260, 24);   // 5=Accept at (236, 14)
    EXPECT_EQ(show_safety_warning(), 5);
    EXPECT_EQ(panel.pending(), 0u);
}

TEST_F(panel_test, YesNoPageAnswersFive) {
    tap(238, 10);
    EXPECT_EQ(ask_yes_no_page("Question|Erase the data?", 0, 0), 5);
    tap(290, 10);
    EXPECT_EQ(ask_yes_no_page("Question|Erase the data?", 0, 1), 6);
}

TEST_F(panel_test, RandomTouchesOverBoxes) {
    // Seeded random presses, moves and releases while boxes are up; each box
    // ends on its own key at the end of the script.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    draw_base_screen();
    std::vector<uint8_t> before = frame_copy();
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(box_key_point("Random touches", "5=OK,6=Cancel", 6, &x, &y));
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 30; ++i) {
            uint32_t w = (next() % 330) | (next() % 250) << 16;
            // Keep clear of the two keys so that the box stays up.
            uint32_t wx = w & 0xFFFF, wy = w >> 16;
            if (wy < 140 && wy > 80 && wx > 100 && wx < 220) continue;
            panel.feed(next() % 3 ? (w | 0x80000000u) : w);
        }
        panel.feed(press_word(x, y));
        panel.feed(press_word(x, y));
        EXPECT_EQ(message_box("Random touches", "5=OK,6=Cancel"), 6);
        EXPECT_EQ(frame_copy(), before) << round;
        while (panel.pending() != 0) poll_touch_word();
    }
}
