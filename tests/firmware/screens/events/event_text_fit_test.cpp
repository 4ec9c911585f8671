// The event text view of every recorded event, in every language, checked
// by what it draws: no text off the screen, out of its box, into a key or
// over another line. Each page is kept as a PNG (text_view_<code>_<n>.png).
#include "firmware/screens/events/event_fixture.h"

#include <set>
#include <string>
#include <vector>

#include "firmware/screens/layout/drawn_fit.h"
#include "measure/dsp_memory.h"
#include "screens/views/event_text_view.h"

using namespace event_test;

namespace {

const char* const codes[language_count] = {"en", "sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

// Pages through the view with the step key (4, or 3 backwards) while it
// waits for a key, checking and keeping each new frame, and leaves it with
// key 6 after the last page.
struct page_walk {
    fake_panel* panel = nullptr;
    drawn_fit::recorder* drawn = nullptr;
    std::string code;
    uint32_t pages = 0;
    uint32_t wanted = 0;
    int32_t step_key = 4;
    bool write_png = true;
    std::vector<std::vector<uint8_t>> frames;
    uint64_t quiet = 0;
    std::vector<uint8_t> last;
    std::vector<std::string> faults;
    static page_walk*& current() {
        static page_walk* w = nullptr;
        return w;
    }
    void key(int32_t id) {
        uint32_t x = 0, y = 0;
        if (!zone_centre(id, &x, &y)) return;
        panel->feed(press(x, y));
        panel->feed(press(x, y));
    }
    static void observer(const char* step) {
        page_walk* w = current();
        if (w == nullptr || std::strcmp(step, "poll_touch_word") != 0 || w->panel->pending() != 0) return;
        const bool changed = w->last.size() != lcd_frame_bytes ||
                             std::memcmp(w->last.data(), lcd_frame_buffer, lcd_frame_bytes) != 0;
        if (!changed && ++w->quiet < 3000) return;
        w->quiet = 0;
        if (changed) {
            w->last.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            const std::string name = "text view " + w->code + " page " + std::to_string(w->pages);
            for (std::string& f : w->drawn->faults(name))
                if (w->faults.size() < 12) w->faults.push_back(f);
            w->frames.push_back(w->last);
            if (w->write_png) {
                EXPECT_TRUE(write_frame_png(test_output_dir() + "/text_view_" + w->code + "_" +
                                                std::to_string(w->pages) + ".png",
                                            lcd_frame_buffer));
            }
            ++w->pages;
        }
        w->key(w->pages < w->wanted && has_zone(w->step_key) ? w->step_key : 6);
    }
};

// The languages whose event has two pages, its table and then its text
// (their lines are too tall for the rows under the table).
const std::set<std::string> paged = {"zh_CN", "zh_TW", "ja", "ko"};

class EventTextFit : public ::testing::Test {
 protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(folder.enter("event-text-fit"));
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
        pop_language();
        language_index = lang_english;
        set_step_observer(nullptr);
        set_console_sink(nullptr);
    }
    static inline screen_test::suite_run_folder folder;
    fake_panel panel;
};

TEST_F(EventTextFit, EveryEventsTextIsDrawnWholeInEveryLanguage) {
    ASSERT_TRUE(record_characterised(100)) << "monitoring did not start";
    event_index.rebuild = 1;
    const uint32_t events = setup_block.events_saved;
    ASSERT_GE(events, 3u);
    drawn_fit::recorder drawn;
    for (uint32_t l = 0; l < static_cast<uint32_t>(language_count); ++l) {
        SCOPED_TRACE(codes[l]);
        pop_language();
        language_index = l;
        page_walk w;
        w.panel = &panel;
        w.drawn = &drawn;
        w.code = codes[l];
        const uint32_t pages = paged.count(codes[l]) != 0 ? 2 * events : events;
        w.wanted = pages;
        drawn.clear();
        page_walk::current() = &w;
        set_step_observer(page_walk::observer);
        event_text_view(0);
        set_step_observer(nullptr);
        page_walk::current() = nullptr;
        EXPECT_EQ(w.pages, pages);
        for (const std::string& f : w.faults) ADD_FAILURE() << f;
    }
}

// Stepping back from the last event shows the pages stepping forward showed,
// in the reverse order: in a paged language the previous event's text
// before its table.
TEST_F(EventTextFit, StepsBackThroughTheSamePages) {
    ASSERT_TRUE(record_characterised(100)) << "monitoring did not start";
    event_index.rebuild = 1;
    const uint32_t events = setup_block.events_saved;
    ASSERT_GE(events, 3u);
    drawn_fit::recorder drawn;
    for (const uint32_t l : {uint32_t{lang_english}, uint32_t{lang_japanese}, uint32_t{lang_chinese_simplified}}) {
        SCOPED_TRACE(codes[l]);
        pop_language();
        language_index = l;
        const bool two = paged.count(codes[l]) != 0;
        auto walk = [&](uint32_t first, int32_t key, uint32_t pages) {
            page_walk w;
            w.panel = &panel;
            w.drawn = &drawn;
            w.code = codes[l];
            w.wanted = pages;
            w.step_key = key;
            w.write_png = false;
            drawn.clear();
            page_walk::current() = &w;
            set_step_observer(page_walk::observer);
            event_text_view(first);
            set_step_observer(nullptr);
            page_walk::current() = nullptr;
            return w.frames;
        };
        const auto forward = walk(0, 4, two ? 2 * events : events);
        ASSERT_EQ(forward.size(), two ? 2 * events : events);
        // From the last event's table page back to the first event's.
        const size_t start = forward.size() - (two ? 2 : 1);
        const auto back = walk(events - 1, 3, static_cast<uint32_t>(start + 1));
        ASSERT_EQ(back.size(), start + 1);
        for (size_t i = 0; i <= start; ++i)
            EXPECT_TRUE(back[i] == forward[start - i]) << "page " << i << " back differs from page " << start - i;
    }
}

}  // namespace
