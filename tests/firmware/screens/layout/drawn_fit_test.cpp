// Every screen the layout walks reach, in every language, checked by what
// is drawn: while a screen waits for a key, no text it shows may run off
// the screen, leave the button, key, tab or frame it starts in, cross the
// edge of another, or touch a glyph of another line.
#include <functional>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "display/dialogs.h"
#include "drawn_fit.h"
#include "events/en50160.h"
#include "layout_fixture.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/setup/capture_channels.h"
#include "screens/setup/circuit_type_page.h"
#include "screens/setup/en50160_setup.h"
#include "screens/setup/error_diag.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/journal_catalog.h"
#include "screens/setup/journal_intervals.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/nominal_values_page.h"
#include "screens/setup/probes.h"
#include "screens/setup/rms_variation.h"
#include "screens/setup/service_screens.h"
#include "screens/setup/setup_screens.h"
#include "screens/setup/setup_wizard.h"
#include "screens/setup/transient_limits.h"
#include "screens/views/channel_dialogs.h"
#include "screens/views/event_diag.h"
#include "screens/views/harmonics_screen.h"
#include "storage/card_screens.h"

using layout_test::LayoutTest;

namespace {

// Opens a table of screens once per language and checks what each has drawn at the moments it
// waits for a key. The fixture's walk runs a case's opener, and its step observer calls back into
// the test on each new frame, then touches the next scripted key or leaves the screen. The
// callback asks one shared recorder for faults, which are gathered per screen and language and
// reported once the walk has returned. The recorder therefore has to be cleared before each walk.
struct screen_case {
    const char* name;
    // Must return by itself once the walk's touches have left the screen, because walk calls it
    // directly and removes its step observer only afterwards.
    std::function<void()> open;
    // Zone ids touched in order, one per step, after the waiting frame has been inspected. An id
    // with no zone to touch is not used up: the walk touches 6, or failing that 5, and tries the
    // id again at the next step. An empty list leaves straight away by those two keys.
    std::vector<int32_t> keys;
};

}  // namespace

// The language is the outer loop and the screen the inner one, so a screen is always opened with
// its language already chosen.
TEST_F(LayoutTest, EveryScreenIsDrawnWholeInEveryLanguage) {
    // Static, as are the variables below, so that the captureless lambdas in the table can name
    // them. What a screen writes into them carries over to the later cases and languages, since
    // nothing here resets them.
    static draw_context_type ctx;
    // Has to come before the walks, as several cases hand this context to their screen.
    init_draw_context(context_display, &ctx);
    static uint16_t harmonic_options = 0, circuit = 0, beeper = 1;
    static uint16_t masks[11] = {};
    // 0x7 sets the three lowest bits, so the journal channel dialog starts with a mask that is not
    // empty.
    static int32_t channel_mask = 0x7, index = 0;
    static uint32_t saved_language = 0;
    const std::vector<screen_case> cases = {
        // The wizard through its eight steps, Next on each.
        {"setup wizard", [] { setup_wizard(); }, {5, 5, 5, 5, 5, 5, 5}},
        {"safety warning", [] { show_safety_warning(); }, {}},
        {"circuit type", [] { circuit_type_screen(&circuit, 0); }, {10, 11, 11}},
        {"nominal values", [] { nominal_values_page(); }, {}},
        {"current probes", [] { current_probe_screen(1); }, {}},
        {"monitoring mode", [] { monitoring_mode_page(); }, {}},
        {"advanced options", [] { advanced_options_page(); }, {}},
        {"basic meter", [] { basic_meter_page(); }, {}},
        {"characterizer mode", [] { characterizer_mode_dialog(); }, {}},
        {"site and card", [] { site_card_screen(); }, {}},
        {"memory card", [] { memory_card_screen(); }, {}},
        {"calibration menu", [] { calibration_menu(); }, {}},
        {"start menu", [] { start_menu(); }, {}},
        {"monitoring menu", [] { monitoring_menu(); }, {}},
        {"trigger parameters", [] { trigger_parameters_menu(); }, {}},
        {"journal limits menu", [] { journal_limits_menu(); }, {}},
        {"journal limits", [] { journal_limits_screen(0); }, {}},
        {"scale factors", [] { scale_factor_screen(0); }, {}},
        {"instrument settings", [] { instrument_settings_menu(); }, {}},
        {"display menu", [] { display_setup_menu(&system_setup_record); }, {}},
        {"beeper", [] { beeper_setup_screen(&beeper); }, {}},
        {"journal intervals", [] { journal_intervals_menu(); }, {}},
        {"communications", [] { communications_screen(); }, {}},
        {"diagnostics menu", [] { diag_menu(); }, {}},
        {"error diagnostics", [] { error_diag_screen(); }, {}},
        {"event display diagnostic menu", [] { event_display_diag_menu(&ctx); }, {}},
        {"parameter diagnostic menu", [] { param_diag_menu(&ctx); }, {}},
        {"harmonics options", [] { harmonic_options_dialog(&ctx, &harmonic_options); }, {}},
        {"line-to-line channels", [] { select_channels_ll(0x7FF, 0x7FF, 0); }, {}},
        {"status panel", [] { status_panel_screen(); }, {}},
        {"status panel options", [] { status_panel_options(); }, {}},
        {"status panel presets", [] { status_panel_select_preset(); }, {}},
        {"frequency tracking", [] { frequency_tracking_dialog(); }, {}},
        {"waveform capture", [] { waveform_capture_screen(); }, {}},
        {"capture block", [] { capture_block_dialog(masks, 0, 0, 1); }, {}},
        {"journal channels", [] { journal_channel_dialog("Volts", &channel_mask, 0, VOLTS, &index); }, {}},
        {"transient limits", [] { transient_limits_screen(); }, {}},
        {"rms distortion", [] { rms_distortion_page(&ctx); }, {}},
        {"transient cycles", [] { transient_cycles_page(&ctx); }, {}},
        {"rms variation thresholds", [] { rms_variation_thresholds_page(); }, {}},
        {"rms variation cycles", [] { rms_variation_cycles_page(); }, {}},
        {"interval schedule", [] { interval_schedule_screen(); }, {}},
        {"EN 50160 options", [] { en50160_options_dialog(); }, {}},
        {"EN 50160 interval day", [] { en50160_interval_day_dialog(); }, {}},
        // The report of the week in progress: summary, the DISDIP table,
        // the transient counts and the bar chart.
        {"EN 50160 report", [] { en50160_report_screen(); }, {2, 2, 3}},
        {"LCD type", [] { select_lcd_type(); }, {}},
        {"language", [] { language_select_screen(&saved_language); }, {}},
        {"instrument type", [] { instrument_type_screen(); }, {}},
    };
    drawn_fit::recorder drawn;
    in_every_language([&](const std::string& code) {
        for (const screen_case& c : cases) {
            std::vector<std::string> faults;
            // Also the stem of the picture files: "start menu" in German gives
            // "drawn_de_start_menu-1.png". The leading word keeps these apart from the pictures of
            // the title test, which walks screens of the same names.
            const std::string name = "drawn " + code + " " + c.name;
            drawn.clear();
            const int frames = walk(
                name, c.open,
                [&](const char* screen) {
                    // The cap of 12 covers all frames of one walk: three frames with 7 faults each
                    // would keep 7, then 5, then none.
                    for (std::string& f : drawn.faults(screen))
                        if (faults.size() < 12) faults.push_back(f);
                },
                c.keys);
            // Without a frame the callback never ran and the fault list is empty, so a screen that
            // returned without waiting would otherwise pass unchecked.
            EXPECT_GT(frames, 0) << name;
            // A non-fatal failure, so the remaining screens and languages are still walked.
            for (const std::string& f : faults) ADD_FAILURE() << f;
        }
    });
}
