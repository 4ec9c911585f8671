/*
 * Checks the mapping from raw touch readings to pixels, and the screens that calibrate and try it.
 * The first tests set the calibration points directly and compare the computed mapping with known
 * targets and a separate solve. The screen tests queue taps on a fake panel, run a blocking screen
 * and look at the setup record, the points in use and the picture. Points, coefficients, record
 * and identity are globals, so each test sets the ones it depends on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/touch_calibration.h"
#include "display/touch_keys.h"
#include "spine/startup.h"
#include "widgets_fixture.h"

using widgets_test::move_word;
using widgets_test::panel_test;
using widgets_test::press_word;
using widgets_test::val;

namespace {

// Raw readings for the three targets, as x and y in turn: in type0 the reading (1900, 547) belongs
// to pixel (160, 30).
const int32_t type0[6] = {1900, 547, 587, 1965, 3595, 3379};
const int32_t type1[6] = {656, 1897, 1948, 3205, 3251, 492};
const int32_t targets[3][2] = {{160, 30}, {40, 120}, {290, 210}};

// The affine map through three points by a double-precision 3 x 3 solve.
void reference_map(const int32_t* p, double raw_x, double raw_y, double* x, double* y) {
    // Each row of m is raw x, raw y and 1, so solving against the target columns gives the two
    // factors and the offset for one pixel axis. The three points must not lie on a line, or d is
    // zero and the division fails.
    double m[3][3], X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        m[i][0] = p[2 * i], m[i][1] = p[2 * i + 1], m[i][2] = 1.0;
        X[i] = targets[i][0], Y[i] = targets[i][1];
    }
    auto det3 = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double d = det3(m);
    double c[2][3];
    for (int k = 0; k < 2; ++k)
        for (int col = 0; col < 3; ++col) {
            // Cramer's rule: one column of a fresh copy is replaced by the target values, and its
            // determinant over d is that coefficient. The copy keeps m whole for the next column.
            double t[3][3];
            std::memcpy(t, m, sizeof t);
            for (int i = 0; i < 3; ++i) t[i][col] = k == 0 ? X[i] : Y[i];
            c[k][col] = det3(t) / d;
        }
    *x = c[0][0] * raw_x + c[0][1] * raw_y + c[0][2];
    *y = c[1][0] * raw_x + c[1][1] * raw_y + c[1][2];
}

}  // namespace

TEST(TouchCalibration, NominalPointsMapOntoTheTargets) {
    for (const int32_t* set : {type0, type1}) {
        std::memcpy(touch_cal_points, set, sizeof touch_cal_points);
        ASSERT_EQ(compute_touch_coefficients(), 1);
        for (int i = 0; i < 3; ++i) {
            // Starts at -1, outside the screen, so a call that writes nothing cannot pass.
            int32_t x = -1, y = -1;
            ASSERT_EQ(touch_raw_to_pixel(&x, &y, set[2 * i], set[2 * i + 1]), 1);
            EXPECT_EQ(x, targets[i][0]) << i;
            EXPECT_EQ(y, targets[i][1]) << i;
        }
        // Elsewhere it agrees with an independent solve, and clamps.
        for (int32_t raw : {800, 1500, 2200, 3000}) {
            // Pairs such as (800, 3200) lie away from the calibration points. With type0 that one
            // maps to about (51.6, 198.5); the tolerance of one pixel leaves room for rounding or
            // cutting off the fraction.
            double rx, ry;
            reference_map(set, raw, 4000 - raw, &rx, &ry);
            int32_t x, y;
            touch_raw_to_pixel(&x, &y, raw, 4000 - raw);
            // The reference is not limited by itself, so it gets the same bounds as the screen, 0
            // to 319 and 0 to 239, before the comparison.
            double ex = rx < 0 ? 0 : rx >= 320 ? 319 : rx;
            double ey = ry < 0 ? 0 : ry >= 240 ? 239 : ry;
            EXPECT_NEAR(x, ex, 1.0) << raw;
            EXPECT_NEAR(y, ey, 1.0) << raw;
            EXPECT_GE(x, 0);
            EXPECT_LE(x, 319);
            EXPECT_GE(y, 0);
            EXPECT_LE(y, 239);
        }
    }
}

TEST(TouchCalibration, CollinearPointsLeaveNoMapping) {
    // A good solve comes first, so that the coefficients kept for comparison are known to come
    // from a valid set.
    std::memcpy(touch_cal_points, type0, sizeof touch_cal_points);
    compute_touch_coefficients();
    touch_cal_coefficients_type before = touch_cal_coefficients;
    // Three points on one line cannot fix a plane mapping: their determinant is zero. The solve
    // then reports 0 and clears d while ax keeps its old value, and d = 0 is the mark of an
    // unusable mapping.
    const int32_t line[6] = {100, 100, 200, 200, 300, 300};
    std::memcpy(touch_cal_points, line, sizeof touch_cal_points);
    EXPECT_EQ(compute_touch_coefficients(), 0);
    EXPECT_EQ(touch_cal_coefficients.d, 0.0f);
    EXPECT_EQ(touch_cal_coefficients.ax, before.ax);
    int32_t x = 5, y = 5;
    EXPECT_EQ(touch_raw_to_pixel(&x, &y, 1900, 547), 0);
}

TEST(TouchCalibration, RecordOrderAndDefaults) {
    instrument_identity.touch_type = 0;
    default_touch_calibration(&system_setup_record);
    // The record holds the three x values first and then the three y values, unlike
    // touch_cal_points, which alternates them. Index 1 is therefore 587, the x of the second
    // point, and index 3 is 547, the y of the first.
    EXPECT_EQ(val(system_setup_record.touch_points[0]), 1900);
    EXPECT_EQ(val(system_setup_record.touch_points[1]), 587);
    EXPECT_EQ(val(system_setup_record.touch_points[2]), 3595);
    EXPECT_EQ(val(system_setup_record.touch_points[3]), 547);
    // Goes the other way, from the record's order back to alternating pairs, so the result must
    // equal type0 byte for byte.
    restore_touch_calibration();
    EXPECT_EQ(std::memcmp(touch_cal_points, type0, sizeof type0), 0);
    instrument_identity.touch_type = 1;
    set_nominal_touch_calibration();
    EXPECT_EQ(std::memcmp(touch_cal_points, type1, sizeof type1), 0);
    instrument_identity.touch_type = 5;  // 2 or more counts as 0
    set_nominal_touch_calibration();
    EXPECT_EQ(std::memcmp(touch_cal_points, type0, sizeof type0), 0);
    // The identity is global and outlives this test, so it goes back to type 0.
    instrument_identity.touch_type = 0;
}

namespace {
// Fixture for the screens: fills the record with 1, a value no nominal point has, so that a stored
// calibration and an untouched record are easy to tell apart.
class calibration_screen : public panel_test {
 protected:
    void SetUp() override {
        panel_test::SetUp();
        for (int i = 0; i < 6; ++i) system_setup_record.touch_points[i] = 1;
        system_setup_record.touch_mode = 0;
        service_features_word = 0;
        instrument_identity.touch_type = 0;
    }
    // Three taps (a press and its release) for the targets, then OK on the
    // success message.
    void script_targets() {
        // All three taps are at the same pixel, whatever target is showing; the tests still expect
        // the nominal type0 points afterwards.
        for (int i = 0; i < 3; ++i) tap(160, 120);
        std::vector<uint8_t> frame(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        touch_zone_table_type zones = touch_zone_table;
        clear_touch_zones();
        layout_message_box("Touch screen was successfully calibrated.", 120, "5=OK");
        ASSERT_EQ(touch_zone_table.count, 1u);
        // This refers to the live table, so the tap must be worked out before the saved zones are
        // copied back over it.
        const touch_zone_type& z = touch_zone_table.zones[0];
        tap(uint32_t(z.x1 + z.x2) / 2, uint32_t(z.y1 + z.y2) / 2);
        std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
        touch_zone_table = zones;
    }
};
}  // namespace

TEST_F(calibration_screen, AcceptStoresThePointsInRecordOrder) {
    script_targets();
    tap(238, 10);  // 5=Accept
    // Counted after the script is queued, so the difference belongs to the calibration alone.
    const int beeps = panel.beeps();
    calibrate_touch_screen(1);
    EXPECT_EQ(panel.pending(), 0u);
    // "Until a Beep is Heard": one beep for each target taken, and one for
    // each of the two keys (the message's OK, Accept).
    EXPECT_EQ(panel.beeps() - beeps, 3 + 2);
    // The type0 pairs regrouped for the record: x values 1900, 587, 3595, then y values 547, 1965,
    // 3379.
    const int32_t expected[6] = {1900, 587, 3595, 547, 1965, 3379};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(val(system_setup_record.touch_points[i]), expected[i]) << i;
    EXPECT_EQ(val(system_setup_record.pressure_threshold), 2000500.0f);
}

// Which target waits at the first idle poll: the cross of target 1 stands
// at column 280, row 120; that of target 2 at column 30, row 210. Then the
// rest of the script is fed: two more targets, the box's OK, Cancel.
int first_idle_target = -1;
// The observer is a plain function, so the panel and the OK position reach it through globals that
// the test fills in first.
fake_panel* idle_panel = nullptr;
uint32_t ok_x = 0, ok_y = 0;
void feed_tap(uint32_t x, uint32_t y) {
    // The same word twice makes one tap, the press and then its release.
    idle_panel->feed(press_word(x, y));
    idle_panel->feed(press_word(x, y));
}
void note_first_idle(const char* step) {
    if (std::strcmp(step, "sim_tick") != 0 || first_idle_target >= 0) return;
    // Set before the crosses are looked for, so that the guard above holds from now on and the
    // rest of the script is fed just once, even if no cross is found.
    first_idle_target = 0;
    if (lcd_frame_buffer[120 * lcd_width + 280] == color_ink) first_idle_target = 1;
    if (lcd_frame_buffer[210 * lcd_width + 30] == color_ink) first_idle_target = 2;
    for (int i = 0; i < 2; ++i) feed_tap(160, 120);
    feed_tap(ok_x, ok_y);
    feed_tap(290, 10);
}

TEST_F(calibration_screen, OneTapTakesOneTarget) {
    std::vector<uint8_t> frame(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    clear_touch_zones();
    layout_message_box("Touch screen was successfully calibrated.", 120, "5=OK");
    const touch_zone_type& z = touch_zone_table.zones[0];
    ok_x = uint32_t(z.x1 + z.x2) / 2;
    ok_y = uint32_t(z.y1 + z.y2) / 2;
    std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
    // Must be reset before the call, or the observer would take the first idle poll as already
    // seen and feed nothing, leaving the screen waiting.
    first_idle_target = -1;
    idle_panel = &panel;
    // Queuing all taps at once would hide the case under test. With a single tap in the queue the
    // screen runs idle at the next target: 1 if the release was ignored, 2 if it counted as
    // another touch.
    tap(160, 120);  // target 0 only: its release must not take target 1
    set_step_observer(note_first_idle);
    calibrate_touch_screen(0);
    set_step_observer(nullptr);
    EXPECT_EQ(first_idle_target, 1);
    EXPECT_EQ(panel.pending(), 0u);
}

TEST_F(calibration_screen, CancelKeepsTheRecordButTheNewPointsStayInUse) {
    script_targets();
    tap(290, 10);  // 6=Cancel
    calibrate_touch_screen(1);
    // The record still has the 1s from SetUp, while the points in memory are the newly taken ones:
    // Cancel declines the storing, not the use.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(val(system_setup_record.touch_points[i]), 1) << i;
    EXPECT_EQ(std::memcmp(touch_cal_points, type0, sizeof type0), 0);
}

TEST_F(calibration_screen, TestScreenCyclesTheModeAndDrawsTheTrail) {
    // Three modes, so three taps lead from 0 through the others and back to 0, which is checked
    // after the screen closes.
    for (int i = 0; i < 3; ++i) tap(132, 10);  // 3=Raw / Pressure / Smart
    // Without the service features there is no key 2: a move there is a dot.
    panel.feed(move_word(80, 10));
    panel.feed(move_word(150, 150));
    tap(290, 10);
    EXPECT_EQ(touch_test_screen(0), 6);
    EXPECT_EQ(val(system_setup_record.touch_mode), 0u);
    EXPECT_EQ(lcd_frame_buffer[150 * lcd_width + 151], color_red);  // a ring round a white centre
    EXPECT_EQ(lcd_frame_buffer[10 * lcd_width + 81], color_red);

    // With them the chess key is there: the game's introduction, its menu
    // and "6=Quit" there lead back.
    service_features_word = 1;
    // The same place that took a dot before is now a key. The queue then needs one tap for each
    // stage in order: introduction, menu, quit, and Cancel on the test screen itself.
    tap(80, 10);
    {
        // The introduction's OK position depends on its text, so the box is laid out once for
        // measuring, and picture and zones are restored before the screen runs.
        std::vector<uint8_t> frame(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        touch_zone_table_type zones = touch_zone_table;
        clear_touch_zones();
        layout_message_box("You are the White Player. No enpassant. Move King 2 squares to castle.", 120, "5=OK");
        ASSERT_EQ(touch_zone_table.count, 1u);
        const touch_zone_type& z = touch_zone_table.zones[0];
        tap(uint32_t(z.x1 + z.x2) / 2, uint32_t(z.y1 + z.y2) / 2);
        std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
        touch_zone_table = zones;
    }
    tap(290, 10);  // 6=Menu
    tap(278, 25);  // 6=Quit
    tap(290, 10);
    EXPECT_EQ(touch_test_screen(0), 6);
    EXPECT_EQ(panel.pending(), 0u);
    // The word is global, so the extra key is switched off again for tests that do not set it
    // themselves.
    service_features_word = 0;
}
