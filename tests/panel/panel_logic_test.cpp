/*
 * Pins the panel's calculations by value, without a window or a link: pointer positions packed
 * into touch words, window dragging, the colour table and its palette payloads, image size checks,
 * pixel conversion and the instrument's outline. Expected results are mostly literals, so a
 * shifted offset, clamp or byte order fails at once. Every test builds its own drag state or
 * colour table, so the tests can run in any order. Small helpers lay out payload bytes in
 * little-endian order for the palette and image checks. Colours flow from table to pixel lookup to
 * converted image, so a wrong table entry can also surface in the image test.
 */
#include "panel/panel_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- Touch words ----

struct touch_case {
    const char* name;
    int32_t x, y;
    // Rows count upwards from the bottom: column is x - 155 and row is 410 - y, so client (300,
    // 250) becomes (145, 160).
    int32_t column, row;
};

// Past the right and bottom edges the plain formula holds for a few pixels and then collapses to
// one step outside: x = 480 gives 325 but 481 gives 321, and y = 415 gives -5 but 416 gives -1.
// Above the display the row is held at 240.
TEST(TouchWord, MapsClientPointsToDisplayCoordinates) {
    const touch_case cases[] = {
        {"inside", 300, 250, 145, 160},
        {"display origin", 155, 170, 0, 240},
        {"last column, bottom row", 474, 409, 319, 1},
        {"just right of the display", 475, 300, 320, 110},
        {"five right", 480, 300, 325, 110},
        {"far right", 481, 300, 321, 110},
        {"just below", 300, 411, 145, -1},
        {"five below", 300, 415, 145, -5},
        {"far below", 300, 416, 145, -1},
        {"above", 300, 20, 145, 240},
        {"beyond both corners", 481, 416, 321, -1},
        // Left of the display: past the edge, never column 0.
        {"left edge stays column 0", 155, 300, 0, 110},
        {"just left", 154, 300, touch_x_left_of_display, 110},
        {"far left", 100, 300, touch_x_left_of_display, 110},
    };
    for (const touch_case& c : cases) {
        // The mapped point is checked beside the single-axis functions, so the packed word's
        // coordinates and theirs cannot drift apart. The signed point also shows values that the
        // 16-bit halves of the word would blur.
        panel_point mapped = {};
        touch_word(c.x, c.y, touch_kind::press, &mapped);
        EXPECT_EQ(mapped.x, c.column) << c.name;
        EXPECT_EQ(mapped.y, c.row) << c.name;
        EXPECT_EQ(touch_column(c.x), c.column) << c.name;
        EXPECT_EQ(touch_row(c.y), c.row) << c.name;
    }
}

// The row sits in the upper half and the column in the lower: row 160 is 0xA0 and column 145 is
// 0x91, giving 0x00A00091. Press and release then add 0x80000000 and are identical, so a receiver
// can tell them apart only by their order.
TEST(TouchWord, PressAndReleaseCarryBit31AndMovesDoNot) {
    EXPECT_EQ(touch_word(300, 250, touch_kind::press), 0x80A00091u);
    EXPECT_EQ(touch_word(300, 250, touch_kind::release), 0x80A00091u);
    EXPECT_EQ(touch_word(300, 250, touch_kind::move), 0x00A00091u);
}

// A negative row is sign-extended into the upper half: -1 becomes 0xFFFF there, while the column
// below it stays readable as 321.
TEST(TouchWord, RowsBelowTheDisplayFillTheTopHalf) {
    EXPECT_EQ(touch_word(481, 416, touch_kind::press) >> 16, 0xFFFFu);
    EXPECT_EQ(touch_word(481, 416, touch_kind::press) & 0xFFFFu, 321u);
    // Even a move there sets the top bits; that is the word's definition.
    EXPECT_EQ(touch_word(300, 416, touch_kind::move) >> 16, 0xFFFFu);
}

TEST(TouchWord, PressLeftOfTheDisplayTouchesNoSoftKey) {
    // Dragging by the left side at the height of the soft-key bar.
    for (int y = 380; y <= 410; ++y) {
        const uint32_t word = touch_word(100, y, touch_kind::press);
        // The widest column past the right edge is 325, so a larger low half cannot be mistaken
        // for a position on or just beside the display. A clamp to column 0 would instead report a
        // touch at the left end of these rows.
        EXPECT_GT(word & 0xFFFFu, 325u) << y;
    }
    // Row 410 - 300 = 110 still comes through; only the column is replaced, by 0x7FFF.
    EXPECT_EQ(touch_word(100, 300, touch_kind::press), 0x80000000u | 110u << 16 | 0x7FFFu);
    // No word, wherever the pointer is, reads as the link's -1.
    EXPECT_NE(touch_word(0, 1000, touch_kind::press), 0xFFFFFFFFu);
    // At this corner the row is -1 and the column 0x7FFF, so the word is 0xFFFF7FFF. The clear bit
    // 15 is what keeps it apart from -1.
    EXPECT_NE(touch_word(0, 1000, touch_kind::release), 0xFFFFFFFFu);
}

// ---- Dragging ----

TEST(DragRules, ExclusionRectangleIsOpen) {
    // The bounds themselves are outside: the rectangle covers 150 < x < 475 and 165 < y < 410. It
    // therefore reaches a few pixels beyond the display on the left and top, where the display
    // starts at x = 155 and y = 170, but ends with it on the right and bottom.
    EXPECT_FALSE(inside_drag_exclusion(150, 200));
    EXPECT_TRUE(inside_drag_exclusion(151, 200));
    EXPECT_TRUE(inside_drag_exclusion(469, 200));
    // The display's last columns and rows touch it; they never drag.
    EXPECT_TRUE(inside_drag_exclusion(474, 200));
    EXPECT_FALSE(inside_drag_exclusion(475, 200));
    EXPECT_TRUE(inside_drag_exclusion(300, 409));
    EXPECT_FALSE(inside_drag_exclusion(300, 410));
    EXPECT_FALSE(inside_drag_exclusion(300, 165));
    EXPECT_TRUE(inside_drag_exclusion(300, 166));
    EXPECT_TRUE(inside_drag_exclusion(300, 404));
}

// The first point is relative to the window and decides whether dragging is allowed; the second is
// on the screen and drives the movement. They agree through the origin: 40 + 100 = 140 and 50 +
// 300 = 350.
TEST(DragRules, PressOutsideDragsAndTheWindowFollowsThePointer) {
    drag_state s;
    drag_step step = drag_press(&s, {100, 300}, {140, 350}, {40, 50});
    EXPECT_EQ(step.action, drag_action::begin);
    EXPECT_TRUE(s.dragging);

    step = drag_move(&s, {100, 300}, {150, 345});
    EXPECT_EQ(step.action, drag_action::move);
    // The screen point went from (140, 350) to (150, 345), and that difference of (10, -5) is
    // added to the origin (40, 50).
    EXPECT_EQ(step.window_origin.x, 50);
    EXPECT_EQ(step.window_origin.y, 45);

    // A release applies its own last movement as well: (160, 355) is (10, 10) past the previous
    // point, so the origin goes from (50, 45) to (60, 55) before the drag ends.
    step = drag_release(&s, {160, 355});
    EXPECT_EQ(step.action, drag_action::end);
    EXPECT_EQ(step.window_origin.x, 60);
    EXPECT_EQ(step.window_origin.y, 55);
    EXPECT_FALSE(s.dragging);
}

TEST(DragRules, PressOnTheDisplayDoesNotDrag) {
    drag_state s;
    EXPECT_EQ(drag_press(&s, {300, 250}, {300, 250}, {0, 0}).action, drag_action::none);
    EXPECT_FALSE(s.dragging);
    // Leaving the display with the button held must not start a drag; only the press decides that.
    EXPECT_EQ(drag_move(&s, {100, 250}, {100, 250}).action, drag_action::none);
    EXPECT_EQ(drag_release(&s, {100, 250}).action, drag_action::none);
}

TEST(DragRules, EveryReleaseEndsTheDrag) {
    drag_state s;
    // The press is outside the exclusion rectangle, so a drag is under way before the pointer
    // crosses the display.
    drag_press(&s, {100, 300}, {100, 300}, {0, 0});
    // A move over the display rectangle does not move the window...
    EXPECT_EQ(drag_move(&s, {300, 250}, {300, 250}).action, drag_action::none);
    // ...but a release there still ends the drag.
    EXPECT_EQ(drag_release(&s, {300, 250}).action, drag_action::end);
    EXPECT_FALSE(s.dragging);
    // A later release outside finds no drag to end.
    EXPECT_EQ(drag_release(&s, {100, 300}).action, drag_action::none);
}

TEST(DragRules, SecondPressDuringADragDoesNotRestartIt) {
    drag_state s;
    drag_press(&s, {100, 300}, {100, 300}, {10, 10});
    drag_move(&s, {100, 300}, {110, 300});
    // The second press brings a different screen point and origin, and both must be ignored. The
    // origin stays at 10 + (110 - 100) = 20 and the last point at 110; taking over the new values
    // would make the window jump on the next move.
    EXPECT_EQ(drag_press(&s, {90, 300}, {200, 200}, {99, 99}).action, drag_action::none);
    EXPECT_EQ(s.window_origin.x, 20);
    EXPECT_EQ(s.last_point.x, 110);
}

// ---- Colour table and palettes ----

TEST(BuiltinColors, FollowTheDefaultPaletteLayout) {
    const rgb_color standard[16] = {
        {0, 0, 0},     {0, 0, 160},    {0, 160, 0},    {0, 160, 160},  {160, 0, 0},    {160, 0, 160},
        {160, 80, 0},  {160, 160, 160}, {80, 80, 80},   {80, 80, 240},  {80, 240, 80},  {80, 240, 240},
        {240, 80, 80}, {240, 80, 240},  {240, 240, 80}, {240, 240, 240},
    };
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(builtin_color_table[i].red, standard[i].red) << i;
        EXPECT_EQ(builtin_color_table[i].green, standard[i].green) << i;
        EXPECT_EQ(builtin_color_table[i].blue, standard[i].blue) << i;
    }
    for (int i = 0; i < 16; ++i) {
        // Entries 16 to 31 are a grey ramp in steps of 16, from 0 to 240, so it stops short of
        // full white.
        const rgb_color c = builtin_color_table[16 + i];
        EXPECT_EQ(c.red, i * 16);
        EXPECT_EQ(c.green, c.red);
        EXPECT_EQ(c.blue, c.red);
    }
    // Nine hue circles: the brightest component gives the intensity.
    const int intensity[3] = {240, 112, 64};
    // The 216 entries are nine circles of 24, three circles to an intensity, hence the division by
    // 72. Index 104, for example, is (104 - 32) / 72 = 1 and must peak at 112.
    for (int i = 32; i < 248; ++i) {
        const rgb_color c = builtin_color_table[i];
        EXPECT_EQ(std::max({c.red, c.green, c.blue}), intensity[(i - 32) / 72]) << i;
    }
    // Each circle starts at blue and passes red and green.
    for (int circle = 0; circle < 9; ++circle) {
        // A third of a circle is 8 entries, which is the distance between the primaries. Circle 4
        // starts at 32 + 4 * 24 = 128, so blue peaks at 128, red at 136 and green at 144.
        const int first = 32 + circle * 24;
        EXPECT_EQ(builtin_color_table[first].blue, intensity[circle / 3]) << circle;
        EXPECT_EQ(builtin_color_table[first + 8].red, intensity[circle / 3]) << circle;
        EXPECT_EQ(builtin_color_table[first + 16].green, intensity[circle / 3]) << circle;
    }
    EXPECT_EQ(builtin_color_table[32].red, 0);  // full saturation
    // Index 80 opens the third circle, which has the same intensity as the first. Its red is above
    // zero because lower saturation lifts the weaker components.
    EXPECT_GT(builtin_color_table[32 + 48].red, 0);  // low saturation
    for (int i = 248; i < 255; ++i) {
        // The OR is zero only when all three components are, so one check proves the entry black.
        EXPECT_EQ(builtin_color_table[i].red | builtin_color_table[i].green | builtin_color_table[i].blue, 0) << i;
    }
    EXPECT_EQ(builtin_color_table[255].red, 255);
    EXPECT_EQ(builtin_color_table[255].green, 255);
    EXPECT_EQ(builtin_color_table[255].blue, 255);
}

// Builds a full payload of 4 header bytes and 256 entries of 4 bytes, 1028 in all. The fill covers
// the header too, so the header bytes must be written after it.
std::vector<uint8_t> palette_payload(uint16_t selector, uint8_t fill) {
    std::vector<uint8_t> p(palette_header_bytes + palette_entries_bytes, fill);
    p[0] = static_cast<uint8_t>(selector);
    p[1] = static_cast<uint8_t>(selector >> 8);
    p[2] = 0x12;  // the ignored word
    p[3] = 0x34;
    return p;
}

TEST(Palette, Selector240LoadsAndAnyOtherRestoresTheBuiltinTable) {
    color_table t;
    load_builtin_colors(&t);
    color_table builtin = t;
    const std::vector<uint8_t> load = palette_payload(240, 7);
    ASSERT_EQ(apply_palette(&t, load.data(), static_cast<uint32_t>(load.size())), 1);
    EXPECT_EQ(t.entries[0][0], 7);
    // This is the last byte of the payload, so the load must have run to the end and kept the
    // reserved byte.
    EXPECT_EQ(t.entries[255][3], 7);

    // The payload carries a full set of 9s, which must be ignored: the selector alone decides
    // between loading and restoring.
    const std::vector<uint8_t> restore = palette_payload(55, 9);
    ASSERT_EQ(apply_palette(&t, restore.data(), static_cast<uint32_t>(restore.size())), 1);
    EXPECT_EQ(std::memcmp(&t, &builtin, sizeof t), 0);
    // The entries are {blue, green, red, reserved}.
    EXPECT_EQ(t.entries[1][0], 160);
    // Entries 1 (pure blue) and 4 (pure red) each have a single non-zero component, so swapping
    // red and blue would show here.
    EXPECT_EQ(t.entries[1][2], 0);
    EXPECT_EQ(t.entries[4][2], 160);
}

TEST(Palette, ShortPayloadsAreRefusedAndChangeNothing) {
    color_table t;
    load_builtin_colors(&t);
    const color_table before = t;
    const std::vector<uint8_t> load = palette_payload(240, 7);
    // The length given is that of a complete palette, so the refusal can come only from the null
    // pointer.
    EXPECT_EQ(apply_palette(&t, nullptr, 1028), 0);
    EXPECT_EQ(apply_palette(&t, load.data(), 3), 0);
    // One byte less than the 1028 a load needs. The selector is readable by then, so the table
    // must not be touched before the length is known to suffice.
    EXPECT_EQ(apply_palette(&t, load.data(), 1027), 0);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    // A restoring selector needs only its header.
    const std::vector<uint8_t> restore = palette_payload(1, 0);
    EXPECT_EQ(apply_palette(&t, restore.data(), 4), 1);
}

// ---- Image checks ----

std::vector<uint8_t> image_payload(uint16_t w, uint16_t h, size_t size) {
    // The size must be at least 4, since the width and height are written without a check. It is
    // independent of them, so that a payload can claim more than it holds.
    std::vector<uint8_t> p(size, 0);
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(h), p[3] = static_cast<uint8_t>(h >> 8);
    return p;
}

// The bytes needed are 4 plus the height times the width rounded up to a multiple of 4: 320 x 240
// needs 4 + 76800 = 76804, and 3 x 2 needs 4 + 2 * 4 = 12. Exceeding the display wins over being
// empty, so 0 x 241 is refused while 0 x 240 is empty.
TEST(ImageCheck, SizeCoversHeaderAndPaddedRows) {
    struct {
        uint16_t w, h;
        size_t size;
        image_check want;
    } cases[] = {
        {320, 240, 76803, image_check::refused},  // one byte short
        {320, 240, 76804, image_check::ok},
        {320, 240, 307200, image_check::ok},  // what the firmware always sends
        {3, 2, 11, image_check::refused},  // rows padded to 4 bytes
        {3, 2, 12, image_check::ok},
        {0, 0, 4, image_check::empty},
        {0, 240, 4, image_check::empty},
        {320, 0, 4, image_check::empty},
        // Sizes whose byte count does not fit 31 bits.
        {65535, 65535, 307200, image_check::refused},
        {65535, 32768, 307200, image_check::refused},
        // No larger than the display opening, whatever the payload covers.
        {321, 240, 307200, image_check::refused},
        {320, 241, 307200, image_check::refused},
        {640, 480, 307200, image_check::refused},
        {65535, 1, 307200, image_check::refused},
        {0, 241, 4, image_check::refused},
        {1, 1, 8, image_check::ok},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> p = image_payload(c.w, c.h, c.size);
        image_size s = {};
        EXPECT_EQ(check_image(p.data(), static_cast<uint32_t>(p.size()), &s), c.want) << c.w << "x" << c.h;
    }
    const std::vector<uint8_t> header = image_payload(320, 240, 4);
    // The width and height are complete in the buffer, but the stated length of 3 is what counts.
    // The size output may be null in these refused calls.
    EXPECT_EQ(check_image(header.data(), 3, nullptr), image_check::refused);
    EXPECT_EQ(check_image(nullptr, 307200, nullptr), image_check::refused);
    // The width is padded to 65536 and the sum is 4294901764, beyond a signed 32-bit integer, so
    // the calculation has to be done in a wider type.
    EXPECT_EQ(image_bytes_needed(65535, 65535), 4ull + 65536ull * 65535ull);
}

// ---- Pixels ----

TEST(Pixels, ComponentsGoWhereTheMasksSay) {
    const pixel_format rgb888 = {0xFF0000, 0x00FF00, 0x0000FF};
    EXPECT_EQ(rgb_to_pixel(rgb888, 150, 140, 135), 0x968C87u);
    const pixel_format bgr888 = {0x0000FF, 0x00FF00, 0xFF0000};
    EXPECT_EQ(rgb_to_pixel(bgr888, 0x11, 0x22, 0x33), 0x332211u);
    const pixel_format rgb565 = {0xF800, 0x07E0, 0x001F};
    EXPECT_EQ(rgb_to_pixel(rgb565, 255, 255, 255), 0xFFFFu);
    // A component is aligned with the top of its mask and loses its low bits when the mask is
    // narrower: 0x80 keeps its upper five bits, 16, and 16 << 11 is 0x8000.
    EXPECT_EQ(rgb_to_pixel(rgb565, 0x80, 0, 0), 0x8000u);
    const pixel_format rgb101010 = {0x3FF00000, 0x000FFC00, 0x000003FF};
    // A wider mask leaves the extra low bits zero: 255 << 2 is 0x3FC, which lands at bit 20. Full
    // red is therefore slightly below the mask's maximum.
    EXPECT_EQ(rgb_to_pixel(rgb101010, 255, 0, 0), 0x3FC00000u);
}

TEST(Pixels, ImagesTurnBottomUpIndexRowsIntoTopDownPixels) {
    // 2 x 3 image: rows of 2 indices padded to 4 bytes, bottom row first.
    const uint8_t payload[4 + 3 * 4] = {2, 0, 3, 0,
                                        1, 2, 0xEE, 0xEE,   // bottom row
                                        3, 4, 0xEE, 0xEE,
                                        5, 255, 0xEE, 0xEE};  // top row
    color_table t;
    load_builtin_colors(&t);
    const pixel_format rgb888 = {0xFF0000, 0x00FF00, 0x0000FF};
    uint32_t pixels[color_table_entries];
    // Conversion looks up finished pixels by index, so the table has to be turned into the target
    // format first.
    color_table_pixels(t, rgb888, pixels);
    EXPECT_EQ(pixels[1], 0x0000A0u);
    EXPECT_EQ(pixels[255], 0xFFFFFFu);
    uint32_t out[6] = {};
    convert_image(payload, {2, 3}, pixels, out);
    // The rows come out in reverse order with the order inside each row kept. The 0xEE padding
    // must be skipped; reading it as an index would shift every later pixel.
    const uint32_t want[6] = {pixels[5], pixels[255], pixels[3], pixels[4], pixels[1], pixels[2]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// ---- The outline ----

bool inside_outline(double x, double y) {
    bool inside = false;
    // Counts the edges crossed by a ray going right from the point; an odd count means inside.
    // Index k trails i and starts at the last point, so the edge that closes the outline is
    // included.
    for (size_t i = 0, k = panel_outline_points - 1; i < panel_outline_points; k = i++) {
        const panel_point a = panel_outline[k], b = panel_outline[i];
        // An edge counts only when its ends lie on different sides of y. That skips horizontal
        // edges, which would divide by zero, and counts a corner shared by two edges consistently.
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y))
            inside = !inside;
    }
    return inside;
}

TEST(Outline, StartsAtTheTopAndSpansThePicture) {
    EXPECT_EQ(panel_outline[0].x, 436);
    EXPECT_EQ(panel_outline[0].y, 4);
    // The starting values lie outside the expected range on the opposite side, so the first point
    // replaces all four.
    int32_t left = 10000, top = 10000, right = -1, bottom = -1;
    for (size_t i = 0; i < panel_outline_points; ++i) {
        const panel_point p = panel_outline[i];
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        // The modulo pairs the last point with the first, so the closing edge must have a length
        // too: the outline does not repeat its starting point.
        const panel_point next = panel_outline[(i + 1) % panel_outline_points];
        EXPECT_FALSE(p.x == next.x && p.y == next.y) << i;
    }
    EXPECT_EQ(left, 3);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(right, 834);
    EXPECT_EQ(bottom, 552);
    // The display frame lies well inside the instrument.
    for (auto [x, y] : {std::pair{152, 167}, {478, 167}, {152, 413}, {478, 413}, {418, 278}})
        EXPECT_TRUE(inside_outline(x, y)) << x << "," << y;
    // Both points lie just outside the bounds checked above, beyond the top left and bottom right
    // corners.
    EXPECT_FALSE(inside_outline(1, 1));
    EXPECT_FALSE(inside_outline(836, 554));
}

}  // namespace
