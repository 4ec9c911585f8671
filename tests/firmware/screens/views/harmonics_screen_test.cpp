#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <cstring>

#include "base/draw_context.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/text.h"
#include "firmware/screens/events/event_fixture.h"
#include "measure/harmonic_handover.h"
#include "measure/harmonics.h"
#include "screens/views/harmonic_lists.h"
#include "screens/views/harmonics_screen.h"
#include "screens/views/zoom_picker.h"
#include "views_fixture.h"

using namespace views_test;

TEST(ZoomPicker, TouchesMoveTheNearerEdge) {
    struct step {
        int32_t x;
        int32_t x1, x2;
    };
    // Marked columns 100..200 in a window of columns 79..319.
    const step steps[] = {
        {110, 110, 200},  // outer quarter on the left
        {150, 100, 200},  // middle half: nothing
        {90, 90, 200},    // left of the mark grows it
        {250, 100, 250},  // right of it too
        {60, 100, 200},   // left of the window: ignored
        {195, 100, 195},  // outer quarter on the right
    };
    for (const step& s : steps) {
        int32_t x1 = 100, x2 = 200;
        zoom_picker_touch(s.x, 79, 319, &x1, &x2);
        EXPECT_EQ(x1, s.x1) << s.x;
        EXPECT_EQ(x2, s.x2) << s.x;
    }
}

TEST(HarmonicsScale, TopsRoundUpAndStayInBounds) {
    EXPECT_FLOAT_EQ(harmonic_scale_top(0.3f, harm_percent), 1.0f);
    EXPECT_FLOAT_EQ(harmonic_scale_top(3.2f, harm_percent), 5.0f);
    EXPECT_FLOAT_EQ(harmonic_scale_top(120.0f, 0), 200.0f);
    EXPECT_FLOAT_EQ(harmonic_scale_top(9000.0f, 0), 5000.0f);
    EXPECT_FLOAT_EQ(harmonic_scale_top(0.0f, 0), 0.0f);
}

TEST_F(ViewsTest, HarmonicsScreenFromHome) {
    run_seconds(2);
    // Every key redraws the graph, a new harmonic window too.
    int stage = 0;
    int guard = 0;
    // The screen clears its frame before each wait: what it showed is the
    // panel's last image.
    auto shown = [&](uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint8_t color) {
        const std::vector<uint8_t> image = panel.last_image();
        if (image.size() < 4 + lcd_frame_bytes) return false;
        for (uint32_t y = y1; y <= y2; ++y)
            for (uint32_t x = x1; x <= x2; ++x)
                if (image[4 + y * lcd_width + x] == color) return true;
        return false;
    };
    auto graph_drawn = [&] { return shown(28, 40, 28, 220, color_light_grey) && shown(40, 38, 300, 38, color_light_grey); };
    poll_hook::install(25, [&](int) {
        if (panel.pending() != 0) return;
        uint32_t x, y;
        if (++guard > 600) {
            write_png("harmonics_timeout.png");
            tap(291, 10);
            return;
        }
        const bool screen = zone_centre(3, &x, &y) && !zone_centre(15, &x, &y);
        if (stage == 0 && screen) {
            tap_zone(4);
            stage = 1;
        } else if (stage == 1 && zone_centre(15, &x, &y)) {
            write_png("harmonics_options.png");
            tap_zone(10);  // groups
            tap(205, 24);  // 5=OK at (179, 14)
            stage = 2;
        } else if (stage == 2 && screen) {
            tap_zone(1);  // phase B: the group graph is drawn on this key
            stage = 3;
        } else if (stage == 3 && screen && graph_drawn()) {
            EXPECT_TRUE(panel.write_png(test_output_dir() + "/harmonics_groups.png"));
            tap_zone(2);
            tap_zone(2);  // volts, amps, watts
            stage = 4;
        } else if (stage == 4 && screen) {
            tap_zone(1);
            stage = 5;
        } else if (stage == 5 && screen && graph_drawn()) {
            EXPECT_TRUE(panel.write_png(test_output_dir() + "/harmonics_watts.png"));
            EXPECT_TRUE(shown(0, 15, 60, 30, static_cast<uint8_t>(system_setup_record.channel_colors[2])));
            tap_zone(6);
            stage = 6;
        }
    });
    open_from_home(10);
    poll_hook::remove();
    EXPECT_EQ(stage, 6);
    EXPECT_TRUE(home_is_back());
}

namespace {

// The ink of the THD line's rows (its text from x 1 at y 228, 9 rows high).
std::vector<uint8_t> thd_line_ink() {
    std::vector<uint8_t> ink;
    for (uint32_t y = 226; y < 238; ++y)
        for (uint32_t x = 0; x < 236; ++x) ink.push_back(lcd_frame_buffer[y * lcd_width + x] == color_ink ? 1 : 0);
    return ink;
}

// The THD line as text drawn alone, in the graph's font and tabs.
std::vector<uint8_t> text_line_ink(const char* text) {
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_font(font_regular, &c);
    set_draw_color(color_ink, &c);
    set_tab_width(18, &c);
    move_text_cursor(1, 228, &c);
    draw_printf(&c, text);
    return thd_line_ink();
}

}  // namespace

// In percent of the fundamental, the neutral current of the default inputs
// (third harmonics only) has no fundamental to be in percent of: its THD
// line shows "---", where a phase current's shows its numbers.
TEST_F(ViewsTest, HarmonicGraphOfAWaveWithoutFundamentalShowsNoRatios) {
    run_seconds(7);
    const harmonic_handover_type* block = &harmonic_state.copy;
    const std::vector<uint8_t> none = text_line_ink("THD: Odd: \b---\b\t5Even: \b---\b\t9Total: \b---\b");
    for (uint16_t phase : {0, 3}) {
        SCOPED_TRACE(phase);
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_context_type c;
        init_draw_context(context_display, &c);
        draw_harmonic_groups(phase, 1, block, 0, 500, harm_percent, &c);
        if (phase == 3) {
            EXPECT_EQ(thd_line_ink(), none);
            write_png("harmonics_neutral_percent.png");
        } else {
            EXPECT_NE(thd_line_ink(), none);
        }
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_harmonic_spectrum(phase, 1, block, 0, 500, harm_percent, &c);
        if (phase == 3) EXPECT_EQ(thd_line_ink(), none);
        else EXPECT_NE(thd_line_ink(), none);
    }
}

TEST(HarmonicLists, SortPicksTheLargestAndTheLaterOfEquals) {
    float v[6] = {1, 3, 0, 3, 2, 0};
    uint16_t order[6] = {};
    harmonic_sort_order(v, order, 6);
    const uint16_t expected[6] = {3, 1, 4, 0, 5, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i], expected[i]) << i;
}

TEST_F(ViewsTest, HarmonicsListFromTheGraph) {
    run_seconds(2);
    int stage = 0;
    int guard = 0;
    poll_hook::install(25, [&](int) {
        if (panel.pending() != 0) return;
        uint32_t x, y;
        if (++guard > 600) {
            tap(291, 10);
            return;
        }
        if (stage == 0 && zone_centre(5, &x, &y)) {
            tap_zone(5);
            // Inside the list: sort, then leave it.
            tap_after(100, 26, 10);
            tap_after(100, 291, 10);
            stage = 1;
        } else if (stage == 1 && zone_centre(3, &x, &y)) {
            tap_zone(6);
            stage = 2;
        }
    });
    open_from_home(10);
    poll_hook::remove();
    EXPECT_EQ(stage, 2);
    EXPECT_TRUE(home_is_back());
}

TEST_F(ViewsTest, HarmonicListsOfTheNewestWindow) {
    const harmonic_handover_type* block = harmonic_block_after(2);
    ASSERT_NE(block, nullptr);
    draw_context_type c;
    init_draw_context(context_display, &c);
    // Bins sorted: the fundamental leads.
    tap_after(50, 26, 10);
    tap_after(50, 291, 10);
    harmonic_bin_list(0, 0, block, 0, 768, 0x00A1, &c);
    write_png("harmonics_bin_list.png");
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(text_page), "\b60\t21", 6), 0);
    tap_after(50, 291, 10);
    harmonic_group_list(0, 1, block, 0, 768, 0x00E1, &c);
    write_png("harmonics_group_list.png");
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(text_page), "0 (DC)\t3", 8), 0);
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(text_page + 50), "5-55\t3", 6), 0);
    tap_after(50, 291, 10);
    harmonic_watts_list(0, block, 0, 768, 0x00A1, &c);
    write_png("harmonics_watts_list.png");
}

// Zoomed into a range that starts between two harmonics: the graph keeps its
// channel label and its distortion line, and the sorted list still holds the
// harmonics of the range, the fundamental first.
TEST_F(ViewsTest, ZoomedGraphAndListKeepTheirHarmonics) {
    const harmonic_handover_type* block = harmonic_block_after(2);
    ASSERT_NE(block, nullptr);
    const uint32_t n = setup_block.window_cycles ? setup_block.window_cycles : 12;
    const uint32_t low = n / 2, high = 4 * n + 2;  // orders 1 to 4
    draw_context_type c;
    init_draw_context(context_display, &c);
    const uint16_t zoomed = 0x00A1 | harm_zoomed;
    for (uint16_t options : {uint16_t(0x00A1), zoomed}) {
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_harmonic_spectrum(0, 0, block, low, high, options, &c);
        EXPECT_TRUE(has_color(0, 20, 60, 28, static_cast<uint8_t>(system_setup_record.channel_colors[0])))
            << "channel label, options " << options;
        EXPECT_TRUE(has_color(1, 228, 200, 236, color_ink)) << "distortion line, options " << options;
    }
    write_png("harmonics_zoomed.png");
    // Unzoomed in hertz, the last frequency label ends on the screen.
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_harmonic_spectrum(0, 0, block, 0, 768, 0x00A1, &c);
    EXPECT_TRUE(event_test::find_text("3600", font_small, color_ink, nullptr, nullptr, 270, 25, 319, 40));
    write_png("harmonics_hertz.png");

    auto row = [](uint32_t r) {
        const char* p = reinterpret_cast<const char*>(text_page + r * text_page_columns);
        return std::string(p, strnlen(p, text_page_columns));
    };
    // With and without the interharmonics: the fundamental leads, the 3rd
    // follows among the first rows.
    for (uint16_t options : {zoomed, uint16_t(zoomed & ~harm_all_bins)}) {
        tap_after(50, 26, 10);   // 1=Sort
        tap_after(50, 291, 10);  // 6=Exit
        harmonic_bin_list(0, 0, block, low, high, options, &c);
        write_png("harmonics_zoomed_sorted_list.png");
        EXPECT_EQ(row(0).rfind("\b" + std::to_string(n * 5) + "\t21", 0), 0u) << ::testing::PrintToString(row(0));
        bool third = false;
        for (uint32_t r = 0; r < 4; ++r) third |= row(r).rfind("\b" + std::to_string(3 * n * 5) + "\t23", 0) == 0;
        EXPECT_TRUE(third) << options;
    }
}

namespace {

// Re(V conj I) of one bin of a phase, in watts.
double bin_power(const harmonic_handover_type& b, uint32_t phase, uint32_t bin) {
    const harmonic_channel_block_type& v = b.channel[2 * phase];
    const harmonic_channel_block_type& i = b.channel[2 * phase + 1];
    return static_cast<double>(v.bin_scale) * i.bin_scale *
           (static_cast<double>(v.re[bin]) * i.re[bin] + static_cast<double>(v.im[bin]) * i.im[bin]);
}

// The value a watts-list row shows ("60\t21\t4" value "\t6"), and whether
// it reads "<0.1".
bool row_watts(const std::string& row, double* value, bool* small) {
    const size_t from = row.find("\t4");
    if (from == std::string::npos) return false;
    const std::string text = row.substr(from + 2, row.find("\t6") - from - 2);
    *small = text.rfind("<0.1", 0) == 0;
    if (*small) return true;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    if (*end == 'K') *value *= 1e3;
    if (*end == 'M') *value *= 1e6;
    if (*end == 'm') *value *= 1e-3;
    return true;
}

// The bars of a watts graph, left to right: each a run of columns with ink
// on the zero row 130, reaching up (positive) or down (negative) from it.
struct bar {
    int32_t rows;  // signed, up positive
};
std::vector<bar> watts_bars() {
    std::vector<bar> bars;
    bool in = false;
    for (uint32_t x = 29; x <= 314; ++x) {
        const bool ink = lcd_frame_buffer[130 * lcd_width + x] == color_ink;
        if (ink && !in) {
            int32_t up = 0, down = 0;
            for (uint32_t y = 131; y <= 222 && lcd_frame_buffer[y * lcd_width + x] == color_ink; ++y) ++up;
            for (uint32_t y = 129; y >= 38 && lcd_frame_buffer[y * lcd_width + x] == color_ink; --y) ++down;
            bars.push_back({up >= down ? up : -down});
        }
        in = ink;
    }
    return bars;
}

}  // namespace

// The harmonic watts of every phase, in the list and in the graph, are the
// real power of the voltage and current bins, whichever of a bin's parts
// is 0: with the default inputs phase A's fundamental voltage bin has no
// real part.
TEST_F(ViewsTest, HarmonicWattsAreTheRealPowerOfTheBins) {
    const harmonic_handover_type* block = harmonic_block_after(2);
    ASSERT_NE(block, nullptr);
    const uint32_t n = setup_block.window_cycles ? setup_block.window_cycles : 12;
    draw_context_type c;
    init_draw_context(context_display, &c);
    auto row = [](uint32_t r) {
        const char* p = reinterpret_cast<const char*>(text_page + r * text_page_columns);
        return std::string(p, strnlen(p, text_page_columns));
    };
    for (uint32_t phase = 0; phase < 3; ++phase) {
        const double p1 = bin_power(*block, phase, n);
        EXPECT_GT(p1, 500.0) << "phase " << phase << ": the default loads draw power";

        tap_after(50, 291, 10);  // 6=Exit
        harmonic_watts_list(static_cast<uint16_t>(phase), block, 0, 768, 0x00A1, &c);
        for (uint32_t order = 1; order < 50; ++order) {
            double shown = 0;
            bool small = false;
            ASSERT_TRUE(row_watts(row(order), &shown, &small)) << ::testing::PrintToString(row(order));
            const double expected = bin_power(*block, phase, order * n);
            if (small)
                EXPECT_LT(std::fabs(expected), 0.1) << "phase " << phase << " order " << order;
            else
                EXPECT_NEAR(shown, expected, std::fabs(expected) * 1e-3 + 1e-3)
                    << "phase " << phase << " order " << order << ": " << ::testing::PrintToString(row(order));
        }

        // The fundamental alone, scaled to itself: a bar of the whole half
        // height, up for power drawn.
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_harmonic_watts(static_cast<uint16_t>(phase), block, n, 2 * n, harm_hertz | harm_scale_to_fund, &c);
        std::vector<bar> bars = watts_bars();
        ASSERT_EQ(bars.size(), 1u) << "phase " << phase;
        const double top = harmonic_scale_top(static_cast<float>(std::fabs(p1)), harm_scale_to_fund);
        EXPECT_NEAR(bars[0].rows, p1 / top * 92, 2) << "phase " << phase;

        // Orders 1 to 7 in percent of the fundamental: each bar's sign and
        // height follow the order's power.
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_harmonic_watts(static_cast<uint16_t>(phase), block, n, 8 * n, harm_percent | harm_hertz, &c);
        if (phase == 0) write_png("harmonics_watts_percent.png");
        bars = watts_bars();
        ASSERT_EQ(bars.size(), 7u) << "phase " << phase;
        double most = 0;
        for (uint32_t order = 2; order < 8; ++order)
            most = std::fmax(most, std::fabs(bin_power(*block, phase, order * n) * 100 / p1));
        const double scale = harmonic_scale_top(static_cast<float>(most), harm_percent);
        for (uint32_t order = 2; order < 8; ++order) {
            const double percent = bin_power(*block, phase, order * n) * 100 / p1;
            EXPECT_NEAR(bars[order - 1].rows, percent / scale * 92, 2) << "phase " << phase << " order " << order;
        }
    }
}

namespace {

// The ink of a text drawn alone at (x, y) in font.
std::vector<size_t> text_ink(const char* text, int32_t font, uint32_t x, uint32_t y) {
    static uint8_t kept[lcd_frame_bytes];
    std::memcpy(kept, lcd_frame_buffer, lcd_frame_bytes);
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_font(font, &c);
    set_draw_color(color_ink, &c);
    draw_string_at(x, y, text, &c);
    std::vector<size_t> ink;
    for (size_t i = 0; i < lcd_frame_bytes; ++i)
        if (lcd_frame_buffer[i] != color_white) ink.push_back(i);
    std::memcpy(lcd_frame_buffer, kept, lcd_frame_bytes);
    return ink;
}

}  // namespace

// The header line of the bin and group lists stands clear of the title:
// each whole where it stands, and no pixel of one touches the other.
TEST_F(ViewsTest, HarmonicListHeadersClearTheTitle) {
    const harmonic_handover_type* block = harmonic_block_after(2);
    ASSERT_NE(block, nullptr);
    draw_context_type c;
    init_draw_context(context_display, &c);
    struct list_case {
        const char* title;
        const char* quantity;
        uint32_t quantity_x;
    };
    for (const list_case& k : {list_case{"Grouped Harmonics and Interharmonics", "Amps", 96},
                               list_case{"Harmonics Details", "Volts", 72}}) {
        SCOPED_TRACE(k.title);
        tap_after(50, 291, 10);
        if (k.quantity_x == 96)
            harmonic_group_list(0, 1, block, 0, 768, 0x00E1, &c);
        else
            harmonic_bin_list(0, 0, block, 0, 768, 0x00A1, &c);
        write_png(k.quantity_x == 96 ? "harmonics_group_list_header.png" : "harmonics_bin_list_header.png");
        uint32_t tx = 0, ty = 0;
        ASSERT_TRUE(event_test::find_text(k.title, font_bold, color_ink, &tx, &ty, 0, 200, 319, 239));
        EXPECT_TRUE(event_test::find_text(k.quantity, font_regular, color_ink, nullptr, nullptr, k.quantity_x, 222,
                                          k.quantity_x, 222));
        EXPECT_TRUE(event_test::find_text("Hz", font_regular, color_ink, nullptr, nullptr, 6, 222, 6, 222));
        // Each text's cells one pixel around: the other's ink keeps out.
        const std::vector<size_t> title = text_ink(k.title, font_bold, tx, ty);
        const std::vector<size_t> header = text_ink(k.quantity, font_regular, k.quantity_x, 222);
        size_t touching = 0;
        for (size_t a : title)
            for (size_t b : header) {
                const long dx = static_cast<long>(a % lcd_width) - static_cast<long>(b % lcd_width);
                const long dy = static_cast<long>(a / lcd_width) - static_cast<long>(b / lcd_width);
                touching += dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
            }
        EXPECT_EQ(touching, 0u);
    }
}
