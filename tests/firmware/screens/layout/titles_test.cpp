// Title tabs and menu titles, on the screens that draw them, opened and
// inspected while they wait for a key: every title's last letter lies on its
// tab and on the screen, and a first-column menu label stops short of the
// second column's buttons.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "layout_fixture.h"
#include "screens/setup/circuit_type_page.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/error_diag.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/journal_intervals.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/nominal_values_page.h"
#include "screens/setup/probes.h"
#include "screens/setup/setup_screens.h"
#include "screens/setup/setup_wizard.h"
#include "storage/card_screens.h"

using layout_test::LayoutTest;
using layout_test::pixel;

namespace {

// A title tab's body: 12 rows, 20 for the taller double-byte glyphs; the
// bottom row of a screen's or menu's title tab.
int32_t band_rows = 12;
int32_t menu_band = 227;
void take_language_bands() {
    const bool wide = is_double_byte_language() != 0;
    band_rows = wide ? 20 : 12;
    menu_band = wide ? 220 : 227;
}

bool grey(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(lcd_width) && y < int32_t(lcd_height) && pixel(x, y) == color_dark_grey;
}

// A column of a tab's body with no letter in it: grey over all the rows.
bool full_column(int32_t x, int32_t y) {
    for (int32_t r = y; r < y + band_rows; ++r)
        if (!grey(x, r)) return false;
    return !grey(x, y - 1) && !grey(x, y + band_rows);
}

bool any_grey(int32_t x, int32_t y) {
    for (int32_t r = y; r < y + band_rows; ++r)
        if (grey(x, r)) return true;
    return false;
}

// Label tabs: a run of grey columns band_rows high whose right end must be a
// few letter-free columns (the tab's margin), inside the screen.
void tab_faults(const char* screen, std::vector<std::string>* faults) {
    for (int32_t y = 0; y + band_rows <= int32_t(lcd_height); ++y) {
        if (y == menu_band) continue;
        for (int32_t x = 0; x < int32_t(lcd_width); ++x) {
            if (!full_column(x, y)) continue;
            int32_t end = x;
            while (end + 1 < int32_t(lcd_width) && any_grey(end + 1, y)) ++end;
            int32_t margin = 0;
            while (margin <= end - x && full_column(end - margin, y)) ++margin;
            if (margin < 4 || end >= int32_t(lcd_width) - 1) {
                char text[160];
                std::snprintf(text, sizeof text, "%s: the tab at x %d, row %d ends at %d with %d clear columns", screen,
                              int(x), int(y), int(end), int(margin));
                faults->push_back(text);
            }
            x = end;
        }
    }
}

// A menu's or screen's title: its tab ends (with its slanted end) on the screen.
void menu_title_faults(const char* screen, std::vector<std::string>* faults) {
    if (!grey(20, menu_band + 4)) return;
    int32_t end = 20;
    while (end + 1 < int32_t(lcd_width) && grey(end + 1, menu_band + 4)) ++end;
    if (end >= int32_t(lcd_width) - 4) faults->push_back(std::string(screen) + ": the title runs off the screen");
}

// A menu with two columns: no first-column label reaches the button of
// the second column on its row (x 170).
void menu_column_faults(const char* screen, std::vector<std::string>* faults) {
    auto beside = [](const touch_zone_type& z) {
        for (uint32_t k = 0; k < touch_zone_table.count; ++k) {
            const touch_zone_type& o = touch_zone_table.zones[k];
            if (o.x1 == 170 && o.x2 == 194 && o.y1 <= z.y2 && o.y2 >= z.y1) return true;
        }
        return false;
    };
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        if (z.x1 != 20 || z.x2 != 44 || !beside(z)) continue;
        for (int32_t y = z.y1; y <= z.y2; ++y)
            for (int32_t x = 164; x < 170; ++x)
                if (pixel(x, y) != color_white) {
                    char text[160];
                    std::snprintf(text, sizeof text, "%s: the label of item %d reaches x %d", screen, int(z.id - 7),
                                  int(x));
                    faults->push_back(text);
                    return;
                }
    }
}

struct title_case {
    const char* name;
    std::function<void()> open;
    std::vector<int32_t> keys;
};

}  // namespace

// In every language: a translation must fit where its English does.
TEST_F(LayoutTest, EveryTitleEndsOnItsTab) {
    static uint16_t circuit = 0;
    static uint16_t beeper = 1;
    const std::vector<title_case> cases = {
        // Ckt up and down redraw the page after the diagram has set its fonts.
        {"circuit type", [] { circuit_type_screen(&circuit, 0); }, {10, 11, 11}},
        {"nominal values", [] { nominal_values_page(); }, {}},
        {"current probes", [] { current_probe_screen(1); }, {}},
        {"monitoring mode", [] { monitoring_mode_page(); }, {}},
        {"advanced options", [] { advanced_options_page(); }, {}},
        {"basic meter", [] { basic_meter_page(); }, {}},
        {"site and card", [] { site_card_screen(); }, {}},
        {"memory card", [] { memory_card_screen(); }, {}},
        {"calibration menu", [] { calibration_menu(); }, {}},
        {"start menu", [] { start_menu(); }, {}},
        {"monitoring menu", [] { monitoring_menu(); }, {}},
        {"trigger parameters", [] { trigger_parameters_menu(); }, {}},
        {"journal limits menu", [] { journal_limits_menu(); }, {}},
        {"scale factors", [] { scale_factor_screen(0); }, {}},
        {"scale factors alone", [] { scale_factor_screen(1); }, {}},
        {"instrument settings", [] { instrument_settings_menu(); }, {}},
        {"display menu", [] { display_setup_menu(&system_setup_record); }, {}},
        {"beeper", [] { beeper_setup_screen(&beeper); }, {}},
        {"journal intervals", [] { journal_intervals_menu(); }, {}},
        {"communications", [] { communications_screen(); }, {}},
        {"diagnostics menu", [] { diag_menu(); }, {}},
        {"error diagnostics", [] { error_diag_screen(); }, {}},
    };
    in_every_language([&](const std::string& code) {
        take_language_bands();
        for (const title_case& c : cases) {
            std::vector<std::string> faults;
            const std::string name = code == "en" ? std::string(c.name) : code + " " + c.name;
            const int frames = walk(
                name, c.open,
                [&](const char* screen) {
                    tab_faults(screen, &faults);
                    menu_title_faults(screen, &faults);
                    menu_column_faults(screen, &faults);
                },
                c.keys);
            EXPECT_GT(frames, 0) << name;
            for (const std::string& f : faults) ADD_FAILURE() << f;
        }
    });
}

// The EN 50160 options' box titles stay inside their boxes: nothing but the
// box's rounded corner right of x 295 on the title's rows.
TEST_F(LayoutTest, En50160BoxTitlesStayInTheirBoxes) {
    bool looked = false;
    walk("EN 50160 options", [] { en50160_options_dialog(); },
         [&](const char*) {
             if (looked) return;
             looked = true;
             for (int32_t y = 178; y < 188; ++y)
                 for (int32_t x = 296; x < 306; ++x) EXPECT_EQ(pixel(x, y), color_white) << x << "," << y;
         });
    EXPECT_TRUE(looked);
}
