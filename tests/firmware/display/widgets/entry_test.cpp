/*
 * Drives the number keypad and the on-screen keyboard through a fake panel, checking what they
 * return, store and leave on the screen. The entry calls run until a closing key is hit, so the
 * taps for a call are queued first and the call then works through them. Where a message box will
 * come up midway, its OK tap must be in the queue as well, at a place found beforehand with
 * box_ok. Frame buffer, touch zone table and tap queue are shared, so a helper that draws has to
 * put back what it disturbed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "display/dialogs.h"
#include "display/keyboard.h"
#include "display/keypad.h"
#include "display/touch_keys.h"
#include "widgets_fixture.h"

using widgets_test::panel_test;
using widgets_test::press_word;

namespace {

// Pixel position of a tap; y counts upwards from the bottom edge, which is why later keypad rows
// have smaller y values.
struct point {
    uint32_t x, y;
};
// Keypad: digit d, the point, the sign and the keys beside the grid.
point keypad_digit(char d) {
    // Rows 1 2 3 / 4 5 6 / 7 8 9 / . 0 +, buttons 30 x 30 from (70 + 40 c, 145 - 40 r).
    int row = 3, column = 1;
    // The starting row 3, column 1 is the place of 0, so 0 needs no case of its own. For 5 the
    // offset from 1 is 4, giving row 1 and column 1, and the tap lands at (125, 120), the middle
    // of its button.
    if (d >= '1' && d <= '9') row = (d - '1') / 3, column = (d - '1') % 3;
    if (d == '.') column = 0;
    if (d == '+') column = 2;
    return {uint32_t(70 + 40 * column + 15), uint32_t(145 - 40 * row + 15)};
}
point keypad_key(int key) {
    // Indexed by key number, with 0 at the places that have no key here, so key must be 1, 2, 3, 5
    // or 6. Key 5 gives y = 55 + 10 = 65.
    const uint32_t rows[7] = {0, 155, 125, 95, 0, 55, 25};
    return {226, rows[key] + 10};
}

// Where a message box with this text shows its OK key.
point box_ok(const char* text) {
    // The box is really drawn to learn where its key lands, so the picture and the zones are kept
    // first and put back afterwards. The text has to be the one the tested code will show, since
    // the layout is worked out from it.
    std::vector<uint8_t> frame(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    touch_zone_table_type zones = touch_zone_table;
    clear_touch_zones();
    layout_message_box(text, 120, "5=OK");
    // Stays (0, 0) if no zone has id 5; callers check x before they use the point.
    point p{0, 0};
    for (uint32_t i = 0; i < touch_zone_table.count; ++i)
        if (touch_zone_table.zones[i].id == 5)
            p = {uint32_t(touch_zone_table.zones[i].x1 + touch_zone_table.zones[i].x2) / 2,
                 uint32_t(touch_zone_table.zones[i].y1 + touch_zone_table.zones[i].y2) / 2};
    std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
    touch_zone_table = zones;
    return p;
}

// Fixture for the keypad tests: turns strings into queued taps and holds the draw context that the
// entry calls need.
class entry : public panel_test {
 protected:
    void tap_at(point p) { tap(p.x, p.y); }
    void type(const char* digits) {
        for (const char* d = digits; *d; ++d) tap_at(keypad_digit(*d));
    }
    draw_context_type context{};
    void SetUp() override {
        panel_test::SetUp();
        init_draw_context(context_display, &context);
    }
};

}  // namespace

TEST_F(entry, FloatKeypadStepsTheMultiplier) {
    float out = -1.0f;
    // 25 with two steps of x1000 is 25 * 1000 * 1000 = 25000000, which a float holds exactly, so
    // the test can compare for equality.
    type("25");
    tap_at(keypad_key(2));
    tap_at(keypad_key(2));
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 1e9f, 0, &context), 5);
    EXPECT_EQ(out, 25000000.0f);

    // A third x1000 brings the multiplier back to 1.
    type("25");
    for (int i = 0; i < 3; ++i) tap_at(keypad_key(2));
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 1e9f, 0, &context), 5);
    EXPECT_EQ(out, 25.0f);

    // The sign key makes it negative.
    type("3");
    // The sign is tapped after the digit and still applies to the whole number.
    tap_at(keypad_digit('+'));
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_float_value(&out, 6, -10.0f, 10.0f, 0, &context), 5);
    EXPECT_EQ(out, -3.0f);
    EXPECT_EQ(panel.pending(), 0u);
}

TEST_F(entry, OnePointOnlyUntilItIsErased) {
    float out = 0.0f;
    // The field keeps 1.2 and the call goes on, so a refused key does not end the entry.
    type("1.2.");  // the second point beeps and is dropped
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 0, &context), 5);
    EXPECT_EQ(out, 1.2f);

    // Erasing the point must also lift the ban on a second one: 1. becomes 1, then .5 is accepted
    // and gives 1.5. If the ban outlived the erased point, the result would be 15.
    type("1.");
    tap_at(keypad_key(1));  // backspace removes the point
    type(".5");
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 0, &context), 5);
    EXPECT_EQ(out, 1.5f);
}

TEST_F(entry, OutOfRangeShowsTheRangeAndEditsAgain) {
    float out = 7.0f;
    // Found before any tap is queued, and the text must match the range message for 0 to 10
    // character by character.
    const point ok = box_ok("Enter value between\n0.000 to 10.00");
    ASSERT_NE(ok.x, 0u);
    type("50");
    tap_at(keypad_key(5));
    tap_at(ok);  // the range message
    type("5");
    tap_at(keypad_key(5));
    // Taken after queuing and just before the call, so the difference covers the call alone.
    int beeps = panel.beeps();
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 0, &context), 5);
    EXPECT_EQ(out, 5.0f);
    EXPECT_GT(panel.beeps(), beeps);

    // An empty field or a lone point is out of range, never a number.
    out = 7.0f;
    tap_at(keypad_key(5));
    tap_at(ok);
    type(".");
    tap_at(keypad_key(5));
    tap_at(ok);
    // Both refusals return to editing, so the script needs a Cancel to end the call; out still
    // holds 7 from before.
    tap_at(keypad_key(6));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 0, &context), 6);
    EXPECT_EQ(out, 7.0f);
    EXPECT_EQ(panel.pending(), 0u);
}

TEST_F(entry, CancelAndDisableLeaveTheOutputAlone) {
    float out = 7.0f;
    type("3");
    tap_at(keypad_key(6));
    // The fifth argument is 1 here, and key 3 then closes the keypad with 3 as the result. Both
    // ways out drop the typed 3.
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 1, &context), 6);
    EXPECT_EQ(out, 7.0f);
    type("3");
    tap_at(keypad_key(3));
    EXPECT_EQ(enter_float_value(&out, 6, 0.0f, 10.0f, 1, &context), 3);
    EXPECT_EQ(out, 7.0f);
}

TEST_F(entry, TheScreenAndItsKeysComeBackWhenTheKeypadCloses) {
    // A screen with a key of its own under the keypad.
    clear_touch_zones();
    // A pattern that changes from pixel to pixel shows up leftovers that a plain white screen
    // would hide, such as an area merely cleared to white.
    for (uint32_t y = 0; y < lcd_height; ++y)
        for (uint32_t x = 0; x < lcd_width; ++x) lcd_frame_buffer[y * lcd_width + x] = uint8_t((x + y) % 7);
    add_touch_zone(40, 100, 100, 150, 110, 1);
    const std::vector<uint8_t> screen(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    const touch_zone_table_type zones = touch_zone_table;
    struct road {
        int key;
        const char* digits;
    };
    // The three ways to close the keypad: Cancel, key 3 and OK. Each runs through the float and
    // the integer entry, as either could forget to restore on one of its exits.
    for (const road& r : {road{6, "3"}, road{3, "3"}, road{5, "4"}}) {
        SCOPED_TRACE(r.key);
        float f = 7.0f;
        uint32_t n = 7;
        type(r.digits);
        tap_at(keypad_key(r.key));
        EXPECT_EQ(enter_float_value(&f, 6, 0.0f, 10.0f, 1, &context), r.key);
        EXPECT_EQ(std::memcmp(lcd_frame_buffer, screen.data(), lcd_frame_bytes), 0) << "keypad left on the screen";
        EXPECT_EQ(touch_zone_table.count, zones.count);
        EXPECT_EQ(touch_zone_table.zones[0].id, 40);
        type(r.digits);
        tap_at(keypad_key(r.key));
        EXPECT_EQ(enter_int_value(&n, 6, 0, 10, 1, &context), r.key);
        EXPECT_EQ(std::memcmp(lcd_frame_buffer, screen.data(), lcd_frame_bytes), 0) << "keypad left on the screen";
        EXPECT_EQ(touch_zone_table.zones[0].id, 40);
    }
    // After six openings the level is back at zero, so no way out left a saved screen behind.
    EXPECT_EQ(popup_stack_level(), 0u);
}

TEST_F(entry, IntegerKeypadHasNoPointAndItsSignDoesNothing) {
    draw_keypad(0, 0, 0, &context);
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        EXPECT_NE(touch_zone_table.zones[i].id, 57);
        EXPECT_NE(touch_zone_table.zones[i].id, 2);
        EXPECT_NE(touch_zone_table.zones[i].id, 3);
    }
    uint32_t out = 0;
    // The sign tap between the digits adds nothing and does not split the number: 1, 2 gives 12.
    type("1+2");
    tap_at(keypad_key(5));
    EXPECT_EQ(enter_int_value(&out, 5, 0, 100, 0, &context), 5);
    EXPECT_EQ(out, 12u);

    // Eleven digits overflow 32 bits: out of range, not a wrapped value.
    const point ok = box_ok("Enter value between\n0 to 100.");
    ASSERT_NE(ok.x, 0u);
    out = 9;
    // 42949672961 is 10 * 2^32 + 1, so arithmetic that wrapped at 32 bits would give 1, which lies
    // within 0 to 100 and would be accepted. The field is 12 wide so that all eleven digits fit.
    type("42949672961");
    tap_at(keypad_key(5));
    tap_at(ok);
    tap_at(keypad_key(6));
    EXPECT_EQ(enter_int_value(&out, 12, 0, 100, 0, &context), 6);
    EXPECT_EQ(out, 9u);
    EXPECT_EQ(panel.pending(), 0u);
}

namespace {

// The keyboard's keys: the rows' characters, and the labelled keys.
point keyboard_char(char c) {
    const char* rows[4] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm-"};
    const uint32_t x0[4] = {1, 15, 30, 44};
    const uint32_t y[4] = {145, 116, 87, 58};
    // Keys are 29 columns apart: a is the first of row 2, so its tap is at (43, 74). A zero
    // character would match the end of the first string, so callers must stop before it; a
    // character without a key gives (0, 0).
    for (int r = 0; r < 4; ++r)
        if (const char* at = std::strchr(rows[r], c)) return {x0[r] + uint32_t(at - rows[r]) * 29 + 13, y[r] - 13};
    return {0, 0};
}
// Centres of keys that do not belong to the character rows.
const point key_caps{21, 45}, key_shift{296, 45}, key_clear{43, 16}, key_space{159, 16}, key_ok{253, 16},
    key_cancel{296, 16}, key_back{304, 132};

class keyboard : public entry {
 protected:
    void type_text(const char* s) {
        for (const char* c = s; *c; ++c) tap_at(keyboard_char(*c));
    }
};

}  // namespace

TEST_F(keyboard, ReturnsTheTextOnlyOnOk) {
    // Typing appends to the text passed in: Site, then ab, a space, and 1 replaced by 2 through
    // the backspace.
    char text[32] = "Site";
    type_text("ab");
    tap_at(key_space);
    type_text("1");
    tap_at(key_back);
    type_text("2");
    tap_at(key_ok);
    EXPECT_EQ(keyboard_entry("Site Name", text), 5);
    EXPECT_STREQ(text, "Siteab 2");

    type_text("zz");
    tap_at(key_cancel);
    EXPECT_EQ(keyboard_entry("Site Name", text), 6);
    EXPECT_STREQ(text, "Siteab 2");

    // Clear All, then OK on the empty text: refused with a message.
    const point ok = box_ok("Invalid Entry!");
    tap_at(key_clear);
    // The refusal leads back to the keyboard, so a second closing key is needed; the cleared text
    // must not reach the caller's buffer.
    tap_at(key_ok);
    tap_at(ok);
    tap_at(key_cancel);
    EXPECT_EQ(keyboard_entry("Site Name", text), 6);
    EXPECT_STREQ(text, "Siteab 2");
    EXPECT_EQ(panel.pending(), 0u);
}

TEST_F(keyboard, CapsStaysShiftTakesOneCharacter) {
    char text[32] = "";
    tap_at(key_caps);
    type_text("ab");
    tap_at(key_caps);
    tap_at(key_shift);
    // Shift covers one key, so 11 becomes !1. The hyphen turns into an underscore under shift and
    // under caps, while caps leaves the digit 1 as it is.
    type_text("11");
    tap_at(key_shift);
    type_text("-");
    tap_at(key_caps);
    type_text("-1");
    tap_at(key_ok);
    EXPECT_EQ(keyboard_entry_punct("Name", text), 5);
    EXPECT_STREQ(text, "AB!1__1");
}

TEST_F(keyboard, ThirtyOneCharactersAtMost) {
    char text[32];
    // The keyboard has to cut the text to 31 characters and end it itself; q and the space then
    // find no room and are dropped.
    std::memset(text, 'k', sizeof text);  // no end inside the 32 bytes
    type_text("q");
    tap_at(key_space);
    tap_at(key_ok);
    EXPECT_EQ(keyboard_entry("Name", text), 5);
    EXPECT_EQ(std::string(text), std::string(31, 'k'));
}

namespace {

// Keeps two pictures of the screen taken during an entry call. The state is static because the
// step observer is handed over as a plain function with no object behind it.
struct field_snapshots {
    static std::vector<uint8_t>& first() {
        static std::vector<uint8_t> f;
        return f;
    }
    static std::vector<uint8_t>& before_last_tap() {
        static std::vector<uint8_t> f;
        return f;
    }
    static fake_panel*& panel() {
        static fake_panel* p = nullptr;
        return p;
    }
    static void step(const char* name) {
        if (std::strcmp(name, "poll_touch_word") != 0) return;
        if (first().empty()) first().assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        // A tap is two words, a press and a release, so two pending words mean that just the final
        // Cancel is left: the message is gone and the field has been drawn again. An empty vector
        // means not taken yet.
        if (panel()->pending() == 2 && before_last_tap().empty())
            before_last_tap().assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    }
};

}  // namespace

// After the range message of a full field, the field is empty again with
// one cursor, at its start: as the keypad first showed it.
TEST_F(entry, AfterAnErrorTheFieldHasOneCursor) {
    uint32_t n = 7;
    const point ok = box_ok("Enter value between\n0 to 50.");
    ASSERT_NE(ok.x, 0u);
    type("999");
    tap_at(keypad_key(5));
    tap_at(ok);
    tap_at(keypad_key(6));
    // The pictures outlive a test, and step would keep old ones, so they are emptied first. The
    // panel pointer must be set before the observer is installed, because step uses it at once.
    field_snapshots::first().clear();
    field_snapshots::before_last_tap().clear();
    field_snapshots::panel() = &panel;
    set_step_observer(field_snapshots::step);
    EXPECT_EQ(enter_int_value(&n, 3, 0, 50, 0, &context), 6);
    // Removed before the fixture's panel goes away, as step would otherwise reach it through a
    // stale pointer.
    set_step_observer(nullptr);
    ASSERT_EQ(field_snapshots::first().size(), lcd_frame_bytes);
    ASSERT_EQ(field_snapshots::before_last_tap().size(), lcd_frame_bytes);
    // The field's cells, one past the last for the cursor of a full field.
    for (uint32_t y = 186; y < 206; ++y)
        for (uint32_t x = 88; x < 88 + 5 * 12; ++x)
            ASSERT_EQ(field_snapshots::before_last_tap()[y * lcd_width + x], field_snapshots::first()[y * lcd_width + x])
                << x << "," << y;
    EXPECT_EQ(n, 7u);
}
