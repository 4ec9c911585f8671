// Every menu and dialog that draws a check box, opened and inspected while it
// waits for a key: each label beside a box ends inside the dialog's frame and
// short of the next box, so that no label runs over another or off the box.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "display/touch_keys.h"
#include "layout_fixture.h"
#include "screens/reports/status_panel.h"
#include "screens/setup/capture_channels.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/journal_catalog.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/nominal_values_page.h"
#include "screens/setup/probes.h"
#include "screens/setup/rms_variation.h"
#include "screens/setup/service_screens.h"
#include "screens/setup/setup_wizard.h"
#include "screens/setup/transient_limits.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/event_diag.h"
#include "screens/views/harmonics_screen.h"

using layout_test::LayoutTest;
using layout_test::pixel;

namespace {

// A check box's button: draw_button(x - 4, y - 4, size + 9, size + 10)
// around a square whose top edge is drawn in the frame's dark grey.
bool is_check_box(const touch_zone_type& z) {
    const int32_t w = z.x2 - z.x1, h = z.y2 - z.y1;
    if (!((w == 22 && h == 23) || (w == 24 && h == 25))) return false;
    const int32_t size = w - 9;
    return pixel(z.x1 + 6, z.y1 + 4 + size) == color_dark_grey;
}

bool ink_in_column(int32_t x, int32_t y1, int32_t y2) {
    if (x < 0 || x >= int32_t(lcd_width)) return false;
    for (int32_t y = y1; y <= y2; ++y)
        if (y >= 0 && y < int32_t(lcd_height) && pixel(x, y) != color_white) return true;
    return false;
}

// A dialog's frame: an ink column taller than any glyph.
bool frame_column(int32_t x, int32_t y1, int32_t y2) {
    for (int32_t y = y1 < 0 ? 0 : y1; y <= y2 && y < int32_t(lcd_height); ++y)
        if (pixel(x, y) != color_ink) return false;
    return true;
}

// The problems of the frame as it stands: for every check box, the label
// on its rows must leave two clear columns before whatever comes next (the
// next zone on those rows, the dialog's frame, the screen's edge).
std::vector<std::string> label_faults(const char* screen) {
    std::vector<std::string> faults;
    for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
        const touch_zone_type& z = touch_zone_table.zones[i];
        if (!z.active || !is_check_box(z)) continue;
        const int32_t top = z.y1 + 2, bottom = z.y2 - 2;
        int32_t limit = lcd_width;
        for (uint32_t k = 0; k < touch_zone_table.count; ++k) {
            const touch_zone_type& o = touch_zone_table.zones[k];
            // Zones on the box's own rows (a soft key's zone reaches row 30).
            if (k == i || o.x1 <= z.x2 || o.y1 > z.y1 + 6 || o.y2 < z.y2 - 6) continue;
            if (o.x1 < limit) limit = o.x1;
        }
        for (int32_t x = z.x2 + 1; x < limit; ++x)
            if (frame_column(x, z.y1 - 2, z.y2 + 2)) {
                limit = x;
                break;
            }
        if (ink_in_column(limit - 1, top, bottom) || ink_in_column(limit - 2, top, bottom)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: the label of box %d (at x %d, y %d) reaches x %d", screen,
                          int(z.id), int(z.x1 + 4), int(z.y1 + 4), int(limit));
            faults.push_back(text);
        }
    }
    return faults;
}

struct dialog_case {
    const char* name;
    std::function<void()> open;
};

}  // namespace

// In every language: a translation must fit where its English does.
TEST_F(LayoutTest, EveryCheckBoxLabelEndsInsideItsBox) {
    static draw_context_type ctx;
    init_draw_context(context_display, &ctx);
    static uint16_t harmonic_options = 0;
    static uint16_t masks[11] = {};
    static int32_t channel_mask = 0x7, index = 0;
    static uint32_t saved_language = 0;
    const std::vector<dialog_case> cases = {
        {"event display diagnostic menu", [] { event_display_diag_menu(&ctx); }},
        {"parameter diagnostic menu", [] { param_diag_menu(&ctx); }},
        {"harmonics options", [] { harmonic_options_dialog(&ctx, &harmonic_options); }},
        {"line-to-line channels", [] { select_channels_ll(0x7FF, 0x7FF, 0); }},
        {"status panel options", [] { status_panel_options(); }},
        {"status panel presets", [] { status_panel_select_preset(); }},
        {"monitoring mode", [] { monitoring_mode_page(); }},
        {"basic meter", [] { basic_meter_page(); }},
        {"characterizer mode", [] { characterizer_mode_dialog(); }},
        {"frequency tracking", [] { frequency_tracking_dialog(); }},
        {"waveform capture", [] { waveform_capture_screen(); }},
        {"capture block", [] { capture_block_dialog(masks, 0, 0, 1); }},
        {"journal channels", [] { journal_channel_dialog("Volts", &channel_mask, 0, VOLTS, &index); }},
        {"journal limits", [] { journal_limits_screen(0); }},
        {"transient limits", [] { transient_limits_screen(); }},
        {"rms distortion", [] { rms_distortion_page(&ctx); }},
        {"transient cycles", [] { transient_cycles_page(&ctx); }},
        {"rms variation thresholds", [] { rms_variation_thresholds_page(); }},
        {"rms variation cycles", [] { rms_variation_cycles_page(); }},
        {"interval schedule", [] { interval_schedule_screen(); }},
        {"current probes", [] { current_probe_screen(1); }},
        {"EN 50160 options", [] { en50160_options_dialog(); }},
        {"EN 50160 interval day", [] { en50160_interval_day_dialog(); }},
        {"LCD type", [] { select_lcd_type(); }},
        {"language", [] { language_select_screen(&saved_language); }},
        {"communications", [] { communications_screen(); }},
        {"instrument type", [] { instrument_type_screen(); }},
    };
    in_every_language([&](const std::string& code) {
        for (const dialog_case& c : cases) {
            std::vector<std::string> faults;
            const std::string name = code == "en" ? std::string(c.name) : code + " " + c.name;
            const int frames = walk(name, c.open, [&](const char* screen) {
                for (std::string& f : label_faults(screen)) faults.push_back(f);
            });
            EXPECT_GT(frames, 0) << name;
            for (const std::string& f : faults) ADD_FAILURE() << f;
        }
    });
}
