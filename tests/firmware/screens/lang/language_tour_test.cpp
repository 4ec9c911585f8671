// Every language through the fake panel: the home screen, the Start Menu,
// and, on a recording the engine made, the meter, the event list and the
// EN 50160 summary, each kept as a PNG (lang_<code>_<screen>.png) to look
// at. No text the screens ask for may lack its translation.
#include "firmware/screens/events/event_fixture.h"

#include <string>

#include "base/lang_catalogue.h"
#include "firmware/screens/layout/drawn_fit.h"
#include "measure/dsp_memory.h"
#include "screens/setup/setup_screens.h"
#include "sim/inputs.h"

using namespace event_test;

namespace {

const char* const codes[language_count] = {"en", "sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

std::string missed() {
    std::string out;
    for (uint32_t i = 0; i < lang_misses.count && i < static_cast<uint32_t>(lang_miss_capacity); ++i)
        out += std::string(" \"") + lang_misses.english[i] + "\" (" + codes[lang_misses.language[i]] + ")";
    return out;
}

// The recorder of what the screens draw, while a test runs.
drawn_fit::recorder* tour_drawn = nullptr;

// The screens' panel reads drive a short script: when a step's screen
// stands, its picture is kept and its touches fed; a screen that never
// comes is reported and left with key 6.
struct tour_step {
    std::string name;  // the PNG's name; empty: none
    bool (*ready)();
    std::vector<uint32_t> touches;  // zone ids (< 100) or packed points
};
struct tour_script {
    fake_panel* panel = nullptr;
    // Each named screen is also checked by what it draws.
    drawn_fit::recorder* drawn = tour_drawn;
    std::vector<tour_step> steps;
    size_t done = 0;
    int idle = 0;
    static tour_script*& current() {
        static tour_script* s = nullptr;
        return s;
    }
    void feed(uint32_t what) {
        uint32_t x = what & 0xFFFF, y = what >> 16;
        if (what < 100 && !zone_centre(static_cast<int32_t>(what), &x, &y)) {
            ADD_FAILURE() << "no zone " << what;
            return;
        }
        panel->feed(press(x, y));
        panel->feed(press(x, y));
    }
    static void observer(const char* what) {
        tour_script* s = current();
        if (s == nullptr || std::strcmp(what, "poll_touch_word") != 0 || s->panel->pending() != 0) return;
        if (s->done >= s->steps.size()) return;
        const tour_step& st = s->steps[s->done];
        if (!st.ready()) {
            // A notice on the way (a message box answers 5 only) is taken.
            const uint32_t n = touch_zone_table.count;
            if (n > 0 && touch_zone_table.zones[n - 1].id == 5 && touch_zone_table.zones[n - 1].active) {
                const touch_zone_type& z = touch_zone_table.zones[n - 1];
                s->feed(point(static_cast<uint32_t>(z.x1 + z.x2) / 2, static_cast<uint32_t>(z.y1) + 8));
                return;
            }
            if (++s->idle == 3000) {
                ADD_FAILURE() << "no screen for step " << s->done << " " << st.name;
                s->done = s->steps.size();
                s->feed(point(5 * softkey_width + 26, 8));
            }
            return;
        }
        s->idle = 0;
        if (!st.name.empty()) {
            EXPECT_TRUE(write_frame_png(test_output_dir() + "/" + st.name + ".png", lcd_frame_buffer));
            if (s->drawn != nullptr)
                for (const std::string& f : s->drawn->faults(st.name)) ADD_FAILURE() << f;
        }
        ++s->done;
        for (uint32_t t : st.touches) s->feed(t);
    }
    void start() {
        current() = this;
        set_step_observer(observer);
    }
    void stop() {
        set_step_observer(nullptr);
        current() = nullptr;
    }
};

class LanguageTour : public ::testing::Test {
 protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(folder.enter("language-tour"));
        set_pc_clock_source(fixed_clock);
    }
    static void TearDownTestSuite() {
        set_pc_clock_source(nullptr);
        folder.leave();
    }
    void SetUp() override {
        ASSERT_TRUE(panel.running());
        set_console_sink(quiet);
        clear_sim_inputs();
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        system_init();
        rtc_read_pc_clock();
        wait_key();
    }
    void TearDown() override {
        tour_drawn = nullptr;
        language_index = lang_english;
        set_console_sink(nullptr);
    }
    // Presses a home button and runs what it opens under the script.
    void from_home(fake_panel& panel, tour_script& script, int32_t id) {
        home_loop_state home{255, 0};
        home_outer_pass(&home);
        uint32_t x = 0, y = 0;
        ASSERT_TRUE(zone_centre(id, &x, &y));
        panel.feed(press(x, y));
        panel.feed(press(x, y));
        key_code key = 0;
        for (int guard = 0; guard < 50 && key == 0; ++guard) key = home_inner_step(&home);
        ASSERT_EQ(key, id);
        if (tour_drawn != nullptr) tour_drawn->clear();
        script.start();
        home_dispatch(key, &home);
        script.stop();
        EXPECT_EQ(script.done, script.steps.size()) << script.steps.size();
    }
    void home_picture(const std::string& name) {
        if (tour_drawn != nullptr) tour_drawn->clear();
        home_loop_state home{255, 0};
        home_outer_pass(&home);
        home_inner_step(&home);
        EXPECT_TRUE(write_frame_png(test_output_dir() + "/" + name + ".png", lcd_frame_buffer));
        if (tour_drawn != nullptr)
            for (const std::string& f : tour_drawn->faults(name)) ADD_FAILURE() << f;
    }
    static inline screen_test::suite_run_folder folder;
    fake_panel panel;  // before the firmware starts, which links to it
};

// Key 6 pressed low on its face, where a touch counts as the key.
constexpr uint32_t exit_key = point(5 * softkey_width + 26, 8);

bool menu_open() { return has_zone(8) && has_zone(6) && !has_zone(13); }
bool event_overview() { return has_zone(8); }
bool event_list_open() { return has_zone(1) && has_zone(2) && has_zone(5) && has_zone(6) && !has_zone(4); }
bool meter_open() { return has_zone(61) && has_zone(6); }
bool report_summary() { return has_zone(1) && has_zone(6) && !has_zone(8); }
bool report_history() { return has_zone(6) && !has_zone(1) && !has_zone(2) && !has_zone(8); }
constexpr uint32_t key_1 = point(26, 8);

TEST_F(LanguageTour, HomeAndStartMenuInEveryLanguage) {
    drawn_fit::recorder drawn;
    tour_drawn = &drawn;
    for (uint32_t l = 0; l < static_cast<uint32_t>(language_count); ++l) {
        SCOPED_TRACE(codes[l]);
        // A screen left in font 3 holds the language pushed aside: the
        // choice is made in a font that gives it back, as on the instrument.
        pop_language();
        language_index = l;
        clear_lang_misses();
        home_picture(std::string("lang_") + codes[l] + "_home");
        // The Start Menu as the home screen's START/SETUP key opens it.
        tour_script s;
        s.panel = &panel;
        s.steps = {{std::string("lang_") + codes[l] + "_start_menu", menu_open, {exit_key}}};
        s.start();
        EXPECT_EQ(start_menu(), 6);
        s.stop();
        EXPECT_EQ(s.done, s.steps.size());
        EXPECT_EQ(lang_misses.count, 0u) << missed();
    }
}

TEST_F(LanguageTour, RecordedScreensInEveryLanguage) {
    drawn_fit::recorder drawn;
    tour_drawn = &drawn;
    ASSERT_TRUE(record_characterised(100)) << "monitoring did not start";
    event_index.rebuild = 1;
    for (uint32_t l = 0; l < static_cast<uint32_t>(language_count); ++l) {
        SCOPED_TRACE(codes[l]);
        const std::string prefix = std::string("lang_") + codes[l] + "_";
        // A screen left in font 3 holds the language pushed aside: the
        // choice is made in a font that gives it back, as on the instrument.
        pop_language();
        language_index = l;
        clear_lang_misses();
        home_picture(prefix + "home_monitoring");
        {
            tour_script s;
        s.panel = &panel;
            s.steps = {{prefix + "meter", meter_open, {exit_key}}};
            from_home(panel, s, 9);
        }
        {
            tour_script s;
        s.panel = &panel;
            s.steps = {{"", event_overview, {8}},
                       {prefix + "event_list", event_list_open, {exit_key}},
                       {"", event_overview, {exit_key}}};
            from_home(panel, s, 13);
        }
        {
            tour_script s;
        s.panel = &panel;
            s.steps = {{"", menu_open, {8}},
                       {prefix + "en50160_summary", report_summary, {key_1}},
                       {prefix + "en50160_history", report_history, {exit_key}},
                       {"", report_summary, {exit_key}}};
            from_home(panel, s, 14);
        }
        EXPECT_EQ(lang_misses.count, 0u) << missed();
    }
}

}  // namespace
