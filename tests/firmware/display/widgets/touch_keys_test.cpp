#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/draw_context.h"
#include "base/records.h"
#include "display/artwork.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "widgets_fixture.h"

using widgets_test::move_word;
using widgets_test::panel_test;
using widgets_test::press_word;

namespace {

const touch_zone_type* zone_of(int32_t id) {
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == id) return &touch_zone_table.zones[i];
    return nullptr;
}

void send_frame() {
    static draw_context_type c;
    init_draw_context(context_display, &c);
    update_display(&c);
}

std::vector<uint8_t> frame_copy() { return std::vector<uint8_t>(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes); }

}  // namespace

TEST(TouchZones, TableLimitAndTheBottomBarRule) {
    clear_touch_zones();
    for (int i = 0; i < 80; ++i) EXPECT_EQ(add_touch_zone(100 + i, 0, 0, 1, 1, 1), uint32_t(i + 1));
    EXPECT_EQ(add_touch_zone(7, 200, 200, 210, 210, 1), 80u);
    EXPECT_EQ(touch_zone_table.count, 80u);
    EXPECT_EQ(find_touch_zone(205, 205, nullptr), 0);

    clear_touch_zones();
    add_touch_zone(1, 0, 0, 10, 20, 1);
    add_touch_zone(2, 20, 0, 30, 21, 1);
    EXPECT_EQ(find_touch_zone(5, 28, nullptr), 1);   // 20 became 30
    EXPECT_EQ(find_touch_zone(25, 28, nullptr), 0);  // 21 stays 21
    EXPECT_EQ(find_touch_zone(25, 21, nullptr), 2);
    touch_zone_type entry{};
    EXPECT_EQ(find_touch_zone(10, 30, &entry), 1);
    EXPECT_EQ(entry.y2, 30);
    // Negative coordinates are far outside (unsigned compares).
    add_touch_zone(3, -5, -5, 5, 5, 1);
    EXPECT_EQ(find_touch_zone(0xFFFF, 0, nullptr), 0);
}

TEST(TouchZones, TheStackKeepsTables) {
    // A kept table comes back as often as a redraw asks, and giving the
    // level up leaves the table as it stands.
    clear_touch_zones();
    add_touch_zone(5, 0, 0, 10, 10, 1);
    push_touch_zones();
    for (int redraw = 0; redraw < 2; ++redraw) {
        clear_touch_zones();
        add_touch_zone(6, 0, 0, 10, 10, 1);
        restore_touch_zones_top();
        EXPECT_EQ(find_touch_zone(5, 5, nullptr), 5);
        EXPECT_EQ(touch_zone_stack_level(), 1u);
    }
    clear_touch_zones();
    add_touch_zone(7, 0, 0, 10, 10, 1);
    drop_touch_zones();
    EXPECT_EQ(touch_zone_stack_level(), 0u);
    EXPECT_EQ(find_touch_zone(5, 5, nullptr), 7);
    restore_touch_zones_top();  // nothing kept: no change
    drop_touch_zones();
    EXPECT_EQ(find_touch_zone(5, 5, nullptr), 7);
    EXPECT_EQ(touch_zone_stack_level(), 0u);

    // Five levels pushed: the fifth keeps nothing, the four below come
    // back in order.
    for (int level = 0; level < 5; ++level) {
        clear_touch_zones();
        add_touch_zone(10 + level, 0, 0, 10, 10, 1);
        push_touch_zones();
    }
    EXPECT_EQ(touch_zone_stack_level(), 5u);
    clear_touch_zones();
    restore_touch_zones_top();  // the fifth level keeps nothing to put back
    EXPECT_EQ(touch_zone_table.count, 0u);
    pop_touch_zones();
    EXPECT_EQ(touch_zone_table.count, 0u);
    for (int level = 3; level >= 0; --level) {
        pop_touch_zones();
        EXPECT_EQ(find_touch_zone(5, 5, nullptr), 10 + level);
    }
    EXPECT_EQ(touch_zone_stack_level(), 0u);
    pop_touch_zones();  // nothing left: no change
    EXPECT_EQ(find_touch_zone(5, 5, nullptr), 10);
}

TEST(Skins, FollowTheInstrumentType) {
    struct row {
        uint16_t type;
        softkey_skin_id skin;
        uint8_t theme;
        uint16_t advanced;
    };
    const row rows[] = {
        {0, skin_peach, 129, 0}, {1, skin_light_blue, 40, 1}, {2, skin_light_blue, 40, 1},
        {3, skin_amber, 146, 0}, {4, skin_red, 18, 0},         {5, skin_amber, 146, 0},
        {6, skin_amber, 146, 0}, {7, skin_amber, 146, 1},      {8, skin_light_blue, 129, 0},
    };
    for (const row& r : rows) {
        instrument_identity.instrument_type = r.type;
        select_softkey_skin();
        EXPECT_EQ(softkey_skin, softkey_skin_images[r.skin]) << r.type;
        EXPECT_EQ(theme_color(), r.theme) << r.type;
        EXPECT_EQ(is_advanced_model(), r.advanced) << r.type;
        EXPECT_EQ(skin_accent_color(), softkey_skin[100]);
    }
    // Each skin is drawn mostly in its four colours.
    const uint8_t dominant[4][4] = {{139, 152, 181, 157}, {108, 109, 110, 125}, {149, 151, 136, 158}, {132, 55, 134, 135}};
    for (int k = 0; k < 4; ++k) {
        int in = 0;
        for (uint32_t i = 0; i < softkey_skin_bytes; ++i)
            for (uint8_t c : dominant[k]) in += softkey_skin_images[k][i] == c;
        EXPECT_GT(in, int(softkey_skin_bytes) * 9 / 10) << k;
    }
    instrument_identity.instrument_type = 1;
    select_softkey_skin();
}

TEST_F(panel_test, SoftKeyStringsRegisterTheirZones) {
    draw_softkeys("5=OK,6=Cancel");
    ASSERT_EQ(touch_zone_table.count, 2u);
    const touch_zone_type* k5 = zone_of(5);
    const touch_zone_type* k6 = zone_of(6);
    ASSERT_TRUE(k5 && k6);
    EXPECT_EQ(k5->x1, 212);
    EXPECT_EQ(k5->x2, 265);
    EXPECT_EQ(k5->y1, 0);
    EXPECT_EQ(k5->y2, 30);
    EXPECT_EQ(k6->x1, 265);
    EXPECT_EQ(k6->x2, 318);
    EXPECT_EQ(find_touch_zone(265, 25, nullptr), 5);  // the shared column: first registered wins
    // The key faces are the skin, columns 212..264 and 265..317.
    EXPECT_EQ(lcd_frame_buffer[10 * lcd_width + 213], softkey_skin[10 * softkey_width + 1]);
    EXPECT_EQ(lcd_frame_buffer[10 * lcd_width + 266], softkey_skin[10 * softkey_width + 1]);
    EXPECT_EQ(lcd_frame_buffer[10 * lcd_width + 318], color_white);

    clear_touch_zones();
    draw_softkey_at(100, 50, "12=Twelve");
    const touch_zone_type* k12 = zone_of(12);
    ASSERT_TRUE(k12);
    EXPECT_EQ(k12->x1, 100);
    EXPECT_EQ(k12->y1, 50);
    EXPECT_EQ(k12->x2, 153);
    EXPECT_EQ(k12->y2, 70);

    // Numbers above 9 through the characters after "9".
    clear_touch_zones();
    draw_numbered_softkey(10, 10, 100, "Ten");
    EXPECT_NE(zone_of(10), nullptr);
}

namespace {
// Rows of the bar's key n that hold ink.
std::vector<uint32_t> ink_rows(uint32_t n) {
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = (n - 1) * 53; x < n * 53; ++x)
            if (lcd_frame_buffer[y * lcd_width + x] == color_ink) {
                rows.push_back(y);
                break;
            }
    return rows;
}
}  // namespace

TEST_F(panel_test, TwoLineLabelsAndLabelLimits) {
    draw_softkeys("1=AB");
    std::vector<uint32_t> one = ink_rows(1);
    ASSERT_FALSE(one.empty());
    // One line at row 4: ink within rows 4..11.
    EXPECT_GE(one.front(), 4u);
    EXPECT_LE(one.back(), 11u);

    draw_softkeys("2=AB|CD");
    std::vector<uint32_t> two = ink_rows(2);
    ASSERT_FALSE(two.empty());
    EXPECT_GE(two.front(), 2u);   // second line from row 2
    EXPECT_GE(two.back(), 12u);   // first line from row 9
    EXPECT_LE(two.back(), 16u);

    // Ten characters are drawn whole; further characters are dropped.
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_softkeys("3=iiiiiiiiii");
    std::vector<uint8_t> ten = frame_copy();
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_softkeys("3=iiiiiiiiiiiii");
    EXPECT_EQ(frame_copy(), ten);
}

TEST_F(panel_test, ClearingKeysLeavesTheirZones) {
    draw_softkeys("1=A,2=B,5=C");
    clear_softkeys("1,2,5");
    for (uint32_t x : {0u, 52u, 53u, 105u, 212u, 264u})
        for (uint32_t y : {0u, 10u, 20u}) EXPECT_EQ(lcd_frame_buffer[y * lcd_width + x], color_white) << x << "," << y;
    EXPECT_EQ(touch_zone_table.count, 3u);
}

TEST_F(panel_test, PressAndReleaseOnAKeyGivesItsId) {
    draw_softkeys("5=OK,6=Cancel");
    send_frame();
    std::vector<uint8_t> before = frame_copy();
    int beeps = panel.beeps();
    panel.feed(press_word(230, 10));  // released later, inside
    EXPECT_EQ(touch_to_key(press_word(230, 10)), 5);
    EXPECT_EQ(panel.beeps(), beeps + 1);
    // The pressed look is taken away exactly.
    EXPECT_EQ(frame_copy(), before);

    // Press on 5, drag onto 6, release there.
    panel.feed(move_word(240, 10));
    panel.feed(move_word(280, 10));
    panel.feed(press_word(280, 10));
    EXPECT_EQ(touch_to_key(press_word(230, 10)), 6);
    EXPECT_EQ(frame_copy(), before);

    // Released after dragging off every zone.
    panel.feed(move_word(230, 100));
    panel.feed(press_word(230, 100));
    EXPECT_EQ(touch_to_key(press_word(230, 10)), 0);
    EXPECT_EQ(frame_copy(), before);

    // No zone, no word.
    EXPECT_EQ(touch_to_key(press_word(100, 200)), 0);
    EXPECT_EQ(touch_to_key(0), 0);
}

TEST_F(panel_test, PressedLookShowsWhileHeldUnlessInactive) {
    draw_softkeys("5=OK");
    add_touch_zone(9, 10, 100, 60, 130, 0);
    send_frame();
    std::vector<uint8_t> before = frame_copy();
    // While held, the panel's image shows the key pushed down: its top rows white.
    panel.feed_after_polls(3, press_word(230, 10));
    int images = panel.image_messages();
    EXPECT_EQ(touch_to_key(press_word(230, 10)), 5);
    EXPECT_GE(panel.image_messages(), images + 2);  // pressed, then released

    // An inactive zone answers with a click and no pressed look.
    images = panel.image_messages();
    int beeps = panel.beeps();
    panel.feed(press_word(20, 110));
    EXPECT_EQ(touch_to_key(press_word(20, 110)), 9);
    EXPECT_EQ(panel.beeps(), beeps + 1);
    EXPECT_EQ(panel.image_messages(), images + 1);  // only the restore
    EXPECT_EQ(frame_copy(), before);
}

TEST(PressedLook, MovesEighteenRowsDownAndWhitensTheTop) {
    static draw_context_type c;
    init_draw_context(context_display, &c);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 20; ++x) lcd_frame_buffer[y * lcd_width + x] = uint8_t(y);
    draw_pressed_look(0, 0, 9, 30, &c);  // the bar's key: top row 20
    for (uint32_t x = 0; x < 20; ++x) {
        uint32_t in = x <= 9;
        EXPECT_EQ(lcd_frame_buffer[20 * lcd_width + x], in ? color_white : 20);
        EXPECT_EQ(lcd_frame_buffer[19 * lcd_width + x], in ? color_white : 19);
        EXPECT_EQ(lcd_frame_buffer[18 * lcd_width + x], in ? 20 : 18);
        EXPECT_EQ(lcd_frame_buffer[3 * lcd_width + x], in ? 5 : 3);
        EXPECT_EQ(lcd_frame_buffer[2 * lcd_width + x], 2);  // below the 18 rows
        EXPECT_EQ(lcd_frame_buffer[21 * lcd_width + x], 21);
    }
    // A zone near the bottom edge stays inside the buffer.
    draw_pressed_look(0, 0, 319, 5, &c);
    EXPECT_EQ(lcd_frame_buffer[5 * lcd_width], color_white);
}
