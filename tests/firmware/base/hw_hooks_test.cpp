/*
 * Exercises the low-level helpers of the firmware: polling the touch link, sending images and
 * palettes, hooks with fixed answers, extreme search, sorting and console output. The panel tests
 * first start a fake_panel and then call Init4Win, which connects to it. A spine_capture collects
 * the firmware's steps and console text, and the tests read them back through steps() and
 * console_text().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/records.h"
#include "firmware/spine/spine_fixture.h"
#include "link/vantor.h"
#include "sim/board.h"
#include "support/fake_panel.h"

using spine_test::val;

using spine_test::steps;

TEST(PollTouchWord, WithoutAPanelAnswersAtOnceAndRunsNoCycle) {
    scoped_rendezvous_dir no_panel;
    ASSERT_EQ(Init4Win(), -1);
    spine_test::spine_capture capture;
    // All bits set means that there is no panel, which differs from the 0 given when a panel is
    // there but has no touch to report.
    EXPECT_EQ(poll_touch_word(), 0xFFFFFFFFu);
    EXPECT_TRUE(panel_missing());
    EXPECT_TRUE(steps().empty());
}

TEST(PollTouchWord, ReturnsTheFirstWordAndRunsAtMostOneCycle) {
    struct row {
        uint64_t shown_at_ask;  // the ask of this poll that first sees the word
        uint64_t asks;
        std::vector<std::string> steps;
    };
    // At most one cycle is spread over the asks: sim_tick runs between the first and second,
    // dsp_window_process between the second and third, and nothing more before the fourth and
    // fifth. A word seen early cuts the rest of the cycle off.
    const row rows[] = {
        {1, 1, {}},
        {2, 2, {"sim_tick"}},
        {3, 3, {"sim_tick", "dsp_window_process"}},
        {4, 4, {"sim_tick", "dsp_window_process"}},
        {5, 5, {"sim_tick", "dsp_window_process"}},
    };
    for (const row& r : rows) {
        fake_panel panel;
        ASSERT_TRUE(panel.running());
        ASSERT_EQ(Init4Win(), 0);
        spine_test::spine_capture capture;
        uint64_t start = panel.polls();
        // The top bit is set for a press, with y in the upper half and x in the lower: here y is
        // 0xA0 = 160 and x is 0x91 = 145.
        const uint32_t press = 0x80A00091u;
        // The panel's count goes on from earlier asks, so the position is relative to start; the
        // first ask of this poll has number start itself, hence the - 1.
        panel.feed_at_poll(start + r.shown_at_ask - 1, press);
        // A cycle still pending would add isr_tick to the steps and spoil the comparison.
        half_cycle_pending = 0;
        EXPECT_EQ(poll_touch_word(), press) << r.shown_at_ask;
        EXPECT_EQ(panel.polls() - start, r.asks) << r.shown_at_ask;
        EXPECT_EQ(steps(), r.steps) << r.shown_at_ask;
    }
}

TEST(PollTouchWord, ServicesAPendingCycleAndClearsIt) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    spine_test::spine_capture capture;
    half_cycle_pending = 1;
    uint64_t start = panel.polls();
    // With no touch to report the poll makes all five asks and then returns 0.
    EXPECT_EQ(poll_touch_word(), 0u);
    EXPECT_EQ(panel.polls() - start, 5u);
    EXPECT_EQ(half_cycle_pending, 0);
    EXPECT_NE(std::find(steps().begin(), steps().end(), "isr_tick"), steps().end());
}

TEST(PanelOutput, FrameImageAndPaletteReset) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    ASSERT_EQ(Init4Win(), 0);
    draw_context_type context;
    init_draw_context(context_display, &context);
    ASSERT_EQ(val(context.width), 320u);
    ASSERT_EQ(val(context.height), 240u);
    // Rows run from the bottom up, so index 0 is the lower left corner and 320 * 240 - 1 the upper
    // right.
    context.buffer[0] = 26;            // bottom-left pixel
    context.buffer[320 * 240 - 1] = 64;  // top-right pixel
    send_frame_image(&context);
    ASSERT_EQ(panel.image_messages(), 1);
    std::vector<uint8_t> image = panel.last_image();
    ASSERT_EQ(image.size(), 307200u);
    // The message begins with width and height as 16-bit values, low byte first; the pixels follow
    // from byte 4, one byte each. They end at 4 + 76800, well before the message length of 307200.
    EXPECT_EQ(image[0] | image[1] << 8, 320);
    EXPECT_EQ(image[2] | image[3] << 8, 240);
    EXPECT_EQ(image[4], 26);
    EXPECT_EQ(image[4 + 320 * 240 - 1], 64);

    send_palette();
    EXPECT_TRUE(panel.palette_loaded());
    send_palette_reset();
    EXPECT_FALSE(panel.palette_loaded());
    std::vector<uint8_t> reset = panel.last_palette();
    ASSERT_EQ(reset.size(), 307200u);
    EXPECT_EQ(reset[0] | reset[1] << 8, 55);
    EXPECT_EQ(reset[2] | reset[3] << 8, 55);

    beep();
    beep_double();
    // One from beep and two from beep_double.
    EXPECT_EQ(panel.beeps(), 3);
}

TEST(FixedAnswerHooks, AnswerAsTheInstrumentWould) {
    EXPECT_EQ(raise_interrupt_level(interrupt_level_raised), 0x2000);
    EXPECT_EQ(card_hook_size(), 61440u);
    EXPECT_EQ(card_hook_status_a(), 6);
    EXPECT_EQ(card_hook_status_b(), 6);
    EXPECT_EQ(card_hook_status_c(), 6);
    EXPECT_EQ(key_hook_still_pressed(), 0);
    EXPECT_EQ(time_sync_hook(), 0);
    EXPECT_EQ(factory_hook_query(), 1);
    EXPECT_EQ(poll_aux_input(9), 0);
    // The call fills the global card_geometry, so it has to come before the fields are read.
    EXPECT_EQ(card_hook_geometry(), 0);
    EXPECT_EQ(val(card_geometry.heads), 4);
    EXPECT_EQ(val(card_geometry.sectors_per_cluster), 2);
    EXPECT_EQ(val(card_geometry.bytes_per_sector), 512);
    EXPECT_EQ(val(card_geometry.total_sectors), 62688u);
    EXPECT_EQ(val(card_geometry.data_sectors), 96768u);
}

// The second argument is the last index to look at, not a count: index_of_min(w, 2) sees 5, 4, 9
// and returns w + 1, while 3 also takes in the 0. Zero or a negative number still returns the
// first element, so the array must hold at least one.
TEST(IndexOfExtreme, LooksAtNPlusOneValuesAndTakesTheFirstOfEquals) {
    float equal[3] = {2, 2, 2};
    EXPECT_EQ(index_of_max(equal, 2), equal);
    EXPECT_EQ(index_of_min(equal, 2), equal);
    float v[3] = {1, 3, 3};
    EXPECT_EQ(index_of_max(v, 2), v + 1);
    EXPECT_EQ(index_of_min(v, 2), v);
    float w[4] = {5, 4, 9, 0};
    EXPECT_EQ(index_of_max(w, 2), w + 2);
    EXPECT_EQ(index_of_min(w, 3), w + 3);  // the last of n + 1 counts
    EXPECT_EQ(index_of_min(w, 2), w + 1);
    EXPECT_EQ(index_of_max(w, 0), w);
    EXPECT_EQ(index_of_max(w, -3), w);
}

TEST(Sorts, AgreeWithTheStandardLibrary) {
    std::mt19937 rng(7);
    // Eleven possible values in up to 40 places force many duplicates. A length of 0 passes
    // through both sorts as well.
    std::uniform_int_distribution<int> value(-5, 5);
    for (int n = 0; n <= 40; ++n) {
        for (int trial = 0; trial < 25; ++trial) {
            std::vector<float> a(n);
            for (float& x : a) x = static_cast<float>(value(rng));
            std::vector<float> expected = a;
            std::sort(expected.begin(), expected.end());
            std::vector<float> h = a, s = a;
            heapsort_floats(h.data(), n);
            insertion_sort_floats(s.data(), n);
            ASSERT_EQ(h, expected) << n;
            ASSERT_EQ(s, expected) << n;
        }
    }
    float odd[3] = {0, 1, 2};
    heapsort_floats(odd, 3);
    EXPECT_EQ(odd[1], 1.0f);
    EXPECT_EQ(odd[2], 2.0f);
    float two[2] = {2, 1};
    heapsort_floats(two, 2);
    EXPECT_EQ(two[0], 1.0f);
    float one[1] = {3};
    heapsort_floats(one, 1);
    EXPECT_EQ(one[0], 3.0f);
}

TEST(Sorts, InsertionSortIsStable) {
    // -0.0 and 0.0 compare equal: their order must survive.
    float a[4] = {0.0f, 1.0f, -0.0f, -1.0f};
    insertion_sort_floats(a, 4);
    EXPECT_EQ(a[0], -1.0f);
    // Comparison with == cannot tell the two zeros apart, so the sign bit shows which is which:
    // 0.0 stood before -0.0 and must still do so.
    EXPECT_FALSE(std::signbit(a[1]));
    EXPECT_TRUE(std::signbit(a[2]));
    EXPECT_EQ(a[3], 1.0f);
}

TEST(FloatHelpers, ComputeInDoublePrecision) {
    EXPECT_EQ(magnitude_f(3.0f, 4.0f), 5.0f);
    EXPECT_EQ(square_f(3.0f), 9.0f);
    EXPECT_EQ(ldexp_f(1.5f, 3), 12.0f);
    EXPECT_EQ(fabs_f(-2.5f), 2.5f);
    EXPECT_EQ(sqrt_f(2.0f), static_cast<float>(std::sqrt(2.0)));
}

TEST(Console, TracesAreRawBytes) {
    spine_test::spine_capture capture;
    put_console_text("a\r\n\xe4");
    put_console_char('\n');
    console_print_hex16(0x12345);
    console_print_long(-7);
    console_print_float(0.5f);
    // Line ends and the byte E4 pass through unchanged. The hex printer keeps the low 16 bits, so
    // 0x12345 shows as 2345, and each number is followed by a space.
    EXPECT_EQ(spine_test::console_text(), std::string("a\r\n\xe4\n2345 -7 0.5 "));
}
