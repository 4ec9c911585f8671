#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/text.h"
#include "screens/views/meter_table.h"
#include "views_fixture.h"

using namespace views_test;

namespace {

struct lookup_case {
    uint32_t tab, page, column, row;
    int32_t category, index;
};

// Draws the expected value into a white copy of the cell and compares it
// with what the screen drew there.
bool cell_shows(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint32_t text_y, int32_t font, float value) {
    // The text starts on the cell's left grid line, one column left of x1.
    std::vector<uint8_t> keep(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_draw_color(color_white, &c);
    fill_rect(x1, y1, x2, y2, &c);
    set_draw_color(color_ink, &c);
    set_font(font, &c);
    move_text_cursor(x1 - 1, text_y, &c);
    fmt_value_signed_small(value, &c);
    bool same = true;
    for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
            if (lcd_frame_buffer[y * lcd_width + x] != keep[y * lcd_width + x]) same = false;
    std::memcpy(lcd_frame_buffer, keep.data(), lcd_frame_bytes);
    return same;
}

}  // namespace

TEST(MeterTable, LookupByCatalogueCoordinates) {
    const lookup_case cases[] = {
        {5, 1, 0, 0, DMD, 15}, {5, 1, 2, 3, DMD, 16},       // Pred. Power
        {7, 0, 2, 0, FlkrI, 6}, {7, 0, 2, 2, FlkrI, 8},     // Pinst|Sq Root
        {0, 0, 0, 5, VOLTS, 5}, {0, 0, 0, 3, VOLTS, 3},     // line-to-line rows
        {0, 0, 2, 0, VOLTS, 72}, {0, 0, 1, 2, AMPS, 2},     // frequency, Amps C
        {3, 0, 3, 0, AMPS, 41}, {3, 0, 3, 4, AMPS, 41},     // a list ignores the row
        {2, 1, 0, 0, 0xFACE, 0}, {2, 0, 3, 2, 0xFEED, 14},  // user frequencies
        {0, 2, 1, 4, POWER, 5}, {0, 2, 3, 4, POWER, 38},    // Power totals
        {4, 6, 3, 4, ENG, 34}, {6, 0, 0, 4, ENG, 19},       // Adv Energy both ways
        {1, 5, 1, 3, HARM, 75}, {3, 2, 0, 3, VOLTS, 66},    // K Factor D, imbalance max
        {5, 0, 3, 0, DMD, 11}, {5, 3, 1, 0, DMD, 23},       // label-matching keys
        {8, 0, 0, 0, -1, -1}, {0, 9, 0, 0, -1, -1}, {0, 1, 4, 0, -1, -1},  // outside
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab << "/" << c.page << "/" << c.column << "/" << c.row);
        int32_t category = 99, index = 99;
        meter_param_lookup(c.tab, c.page, c.column, c.row, &category, &index);
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(index, c.index);
    }
    const uint32_t counts[5] = {7, 6, 3, 2, 8};
    for (uint32_t t = 0; t < meter_tab_count; ++t) {
        EXPECT_EQ(meter_page_table[t].page_count, counts[t]);
        for (uint32_t p = 0; p < counts[t]; ++p) {
            const meter_page_type& page = meter_page_table[t].pages[p];
            EXPECT_NE(lang(page.label)[0], 0);
            if (page.kind == meter_page_grid) {
                ASSERT_NE(page.grid, nullptr);
                EXPECT_GE(page.grid->column_count, 1);
                EXPECT_LE(page.grid->column_count, 5);
                for (uint32_t k = 0; k < page.grid->column_count; ++k) {
                    const int32_t cat = page.grid->column_category[k];
                    if (cat >= 0x100) continue;
                    for (uint32_t r = 0; r < page.grid->row_count; ++r)
                        EXPECT_LT(page.grid->cell_index[k][r], parameter_count(static_cast<uint16_t>(cat)));
                }
            } else {
                ASSERT_NE(page.entries, nullptr);
                for (uint32_t e = 0; e < page.entry_count; ++e)
                    EXPECT_LT(page.entries[e].index, parameter_count(static_cast<uint16_t>(page.entries[e].category)));
            }
        }
    }
}

TEST_F(ViewsTest, MeterScreenFromHome) {
    run_seconds(3);
    bool checked_basic = false, checked_list = false, checked_power = false;
    data_hook::install([&](int n) {
        // The Basic page of the wye circuit: the line-to-line box and the
        // grid above it; the Volts and Amps cells of row A.
        if (n == 1) {
            EXPECT_TRUE(cell_shows(97, 168, 205, 190, 170, font_large, parameter_value(0, VOLTS)));
            EXPECT_TRUE(cell_shows(207, 168, 315, 190, 170, font_large, parameter_value(0, AMPS)));
            EXPECT_TRUE(cell_shows(97, 144, 205, 166, 146, font_large, parameter_value(1, VOLTS)));
            EXPECT_NEAR(parameter_value(0, VOLTS), 120.0f, 1.0f);
            EXPECT_NEAR(parameter_value(0, AMPS), 10.0f, 0.2f);
            EXPECT_TRUE(has_color(73, 30, 155, 82, color_light_grey));  // the box's label part
            write_png("meter_basic.png");
            checked_basic = true;
            ASSERT_TRUE(tap_zone(10));  // "Demand", a list page
        }
        if (n == 2) {
            EXPECT_TRUE(has_color(73, 181, 232, 203, color_dark_grey));
            write_png("meter_demand.png");
            checked_list = true;
            ASSERT_TRUE(tap_zone(9));  // "Power", a 5 x 5 grid
        }
        if (n == 3) {
            write_png("meter_power.png");
            checked_power = true;
            ASSERT_TRUE(tap_zone(61));  // Distortion tab
        }
        if (n == 4) {
            write_png("meter_distortion.png");
            ASSERT_TRUE(tap_zone(64));  // Advanced tab
        }
        if (n == 5) {
            write_png("meter_advanced.png");
            ASSERT_TRUE(tap_zone(6));
        }
    });
    open_from_home(9);
    data_hook::remove();
    EXPECT_TRUE(checked_basic && checked_list && checked_power);
    EXPECT_EQ(data_hook::drawings(), 5);
    EXPECT_TRUE(home_is_back());
}

TEST_F(ViewsTest, MeterWithoutCurrentsGreysCurrentCells) {
    setup_block.currents_enabled = 0;
    run_seconds(2);
    data_hook::install([&](int n) {
        if (n == 1) {
            // Volts cells keep values, Amps cells are pale grey boxes.
            EXPECT_FALSE(has_color(208, 169, 314, 189, color_ink));
            EXPECT_TRUE(has_color(208, 169, 314, 189, color_pale_grey));
            EXPECT_TRUE(has_color(98, 169, 204, 189, color_ink));
            write_png("meter_no_currents.png");
            ASSERT_TRUE(tap_zone(6));
        }
    });
    open_from_home(9);
    EXPECT_EQ(data_hook::drawings(), 1);
    setup_block.currents_enabled = 1;
}

TEST_F(ViewsTest, UserFreqPagesShowTheListsLinesWithCurrentsOn) {
    // The start-up setup lists the 3rd to 9th harmonics of every voltage
    // and, with currents on, every current channel.
    ASSERT_EQ(setup_block.currents_enabled, 1);
    run_seconds(3);
    data_hook::install([&](int n) {
        if (n == 1) {
            ASSERT_TRUE(tap_zone(63));  // UserFreq tab, its Voltage page
        }
        if (n == 2) {
            EXPECT_FALSE(has_color(98, 30, 315, 190, color_pale_grey));
            write_png("meter_userfreq_volts.png");
            ASSERT_TRUE(tap_zone(8));  // the Current page
        }
        if (n == 3) {
            // Every cell has a line and its value: no pale grey box.
            EXPECT_FALSE(has_color(98, 30, 315, 190, color_pale_grey));
            EXPECT_TRUE(has_color(98, 30, 315, 190, color_ink));
            write_png("meter_userfreq_amps.png");
            ASSERT_TRUE(tap_zone(6));
        }
    });
    open_from_home(9);
    data_hook::remove();
    EXPECT_EQ(data_hook::drawings(), 3);
}

TEST_F(ViewsTest, MeterTabsByModelAndMode) {
    // The 400 Hz metering mode offers three tabs only.
    setup_block.metering_mode = 1;
    data_hook::install([&](int n) {
        if (n == 1) {
            uint32_t x, y;
            EXPECT_TRUE(zone_centre(62, &x, &y));
            EXPECT_FALSE(zone_centre(63, &x, &y));
            EXPECT_FALSE(zone_centre(64, &x, &y));
            ASSERT_TRUE(tap_zone(6));
        }
    });
    open_from_home(9);
    setup_block.metering_mode = 0;
}
