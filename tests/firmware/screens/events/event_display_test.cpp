// The event display on a recording of the default input files under the
// Standard PQ limits, driven through the fake panel from the home screen's
// Events button: the list, the sag's RMS plot and its marks, two zooms and
// the way back, the plot options, the text view and the characterised view.
#include <sys/stat.h>

#include <algorithm>

#include "firmware/screens/events/event_fixture.h"
#include "firmware/storage/data_file_writer.h"

#include "display/date_print.h"
#include "display/text.h"
#include "display/viewport.h"
#include "measure/dsp_memory.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/event_marks.h"
#include "screens/views/view_screens.h"
#include "sim/inputs.h"
#include "storage/data_files.h"
#include "support/screen_fixture.h"

using namespace event_test;

namespace {

struct recorded_event {
    uint32_t number;
    db_generic_type record;
    uint16_t type() const { return load_field<uint16_t>(record.bytes, 4); }
    uint16_t kind() const { return load_field<uint16_t>(record.bytes, offsetof(lf_event_type, event_kind)); }
    uint16_t mask() const { return load_field<uint16_t>(record.bytes, offsetof(lf_event_type, channel_mask)); }
    uint16_t u16(size_t offset) const { return load_field<uint16_t>(record.bytes, offset); }
};

std::vector<recorded_event> all_events() {
    std::vector<recorded_event> out;
    for (uint32_t n = 0; n < setup_block.events_saved; ++n) {
        recorded_event e{};
        e.number = n;
        if (UpdateDB(n, &e.record) == 1) out.push_back(e);
    }
    return out;
}

uint8_t channel_color(int ch) { return static_cast<uint8_t>(system_setup_record.channel_colors[ch]); }

// The first event that is what `is` asks, or -1.
int find_event(const std::vector<recorded_event>& events, const std::function<bool(const recorded_event&)>& is) {
    for (size_t i = 0; i < events.size(); ++i)
        if (is(events[i])) return static_cast<int>(i);
    return -1;
}
bool is_rms(const recorded_event& e, uint16_t kind, uint16_t mask) {
    return e.type() == DB_LF_EVENT && e.kind() == kind && e.mask() == mask;
}

// What a title says of an event's kind: an RMS event's classification, a
// transient's severity, shape and duration (drawn with a space before
// each, so an empty name leaves two spaces in the middle).
std::string kind_text(const recorded_event& e) {
    if (e.type() == DB_LF_EVENT) return event_view::classification(e.record);
    std::string out;
    for (const char* part : {event_view::severity_name(e.u16(offsetof(trans_char_type, trans_severity))),
                             event_view::shape_name(e.u16(offsetof(trans_char_type, trans_kind))),
                             event_view::duration_name(e.u16(offsetof(trans_char_type, trans_duration_class)))})
        out += std::string(" ") + part;
    const size_t from = out.find_first_not_of(' '), to = out.find_last_not_of(' ');
    return from == std::string::npos ? std::string() : out.substr(from, to - from + 1);
}
std::string title_text(const recorded_event& e) { return kind_text(e) + (e.type() == DB_LF_EVENT ? "." : ""); }

// The phase a title names, in its colour: an RMS event's one channel or
// "Agg" for several, a transient's input.
std::string phase_text(const recorded_event& e, uint8_t* color) {
    int ch = e.type() == DB_LF_EVENT ? event_view::single_channel(e.mask())
                                     : static_cast<int>(e.u16(offsetof(trans_char_type, trans_input)));
    if (ch < 0 || ch >= event_view::channel_count) {
        *color = color_ink;
        return e.type() == DB_LF_EVENT ? "Agg" : "";
    }
    *color = channel_color(ch);
    return event_view::channel_names[ch];
}

// The event's start to the millisecond, as the list's rows print it.
std::string time_text(const recorded_event& e) {
    const timestamp_type t = e.type() == DB_LF_EVENT ? event_view::rtime(e.record, offsetof(lf_event_type, start_time))
                                                     : event_view::transient_start(e.record);
    calendar_type c{};
    seconds_to_calendar(t.seconds, &c);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", c.hour, c.minute, c.second,
                  static_cast<int>(timestamp_milliseconds(t)));
    return text;
}

// The list's row of the event: its time, phase and kind on one line of the
// list's frame. The line's height; -1 when no row shows the event.
int32_t list_row(const recorded_event& e) {
    const std::string title = title_text(e), time = time_text(e);
    uint8_t color = color_ink;
    const std::string phase = phase_text(e, &color);
    uint32_t x = 0, y = 0;
    for (uint32_t from = 30; from <= 206 && find_text(title.c_str(), font_bold, color_ink, &x, &y, 0, from, 275, 206);
         from = y + 1) {
        if (find_text(phase.c_str(), font_bold, color, nullptr, nullptr, 0, y, x, y) &&
            find_text(time.c_str(), font_small, color_ink, nullptr, nullptr, 0, y - 6, x, y))
            return static_cast<int32_t>(y);
    }
    return -1;
}
// The list's track pressed at its top: the oldest events from the top row.
constexpr uint32_t list_start = point(288, 180);

class EventRecording : public ::testing::Test {
 protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(folder.enter("events-run"));
        set_pc_clock_source(fixed_clock);
    }
    static void TearDownTestSuite() {
        set_pc_clock_source(nullptr);
        folder.leave();
    }
    void SetUp() override { set_console_sink(quiet); }
    void TearDown() override { set_console_sink(nullptr); }

    // Monitoring in Standard PQ with the IEEE 1159 characterizer over the
    // first `seconds` of the scenario (the sag at 30 s, the swell at 60 s,
    // the interruption at 90 s), then the events characterised.
    static void record(uint32_t seconds) {
        clear_sim_inputs();  // the scenario from its start
        std::memset(&dsp_memory, 0, sizeof dsp_memory);
        system_init();
        rtc_read_pc_clock();
        wait_key();
        ASSERT_TRUE(record_characterised(seconds)) << "monitoring did not start";
        event_index.rebuild = 1;
    }
    // Runs the home screen's Events button with the script on the panel.
    void open_events(fake_panel& panel, panel_script& script) {
        (void)panel;
        home_loop_state home{255, 0};
        home_outer_pass(&home);
        uint32_t x = 0, y = 0;
        ASSERT_TRUE(zone_centre(13, &x, &y));
        panel.feed(press(x, y));
        panel.feed(press(x, y));
        key_code key = 0;
        for (int guard = 0; guard < 50 && key == 0; ++guard) key = home_inner_step(&home);
        ASSERT_EQ(key, 13);
        script.start();
        home_dispatch(key, &home);
        script.stop();
    }
    static inline screen_test::suite_run_folder folder;
};

bool overview() { return has_zone(8); }
bool detail() { return !has_zone(8) && has_zone(4) && has_zone(6) && !has_zone(17); }
bool zoom_selecting() { return !has_zone(4) && has_zone(1) && has_zone(5) && has_zone(6) && !has_zone(8); }
bool event_list_open() { return has_zone(1) && has_zone(2) && has_zone(5) && has_zone(6) && !has_zone(4); }

std::vector<uint8_t> rows_of(uint32_t y1, uint32_t y2) {
    return std::vector<uint8_t>(lcd_frame_buffer + y1 * lcd_width, lcd_frame_buffer + (y2 + 1) * lcd_width);
}

TEST_F(EventRecording, ListSagZoomOptionsAndText) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(100);
    const std::vector<recorded_event> events = all_events();
    // The sag, the swell and the interruption, and the transients that the
    // characterisation found at their edges.
    const int sag = find_event(events, [](const recorded_event& e) { return is_rms(e, 1, 1); });
    ASSERT_GE(sag, 0);
    EXPECT_GE(find_event(events, [](const recorded_event& e) { return is_rms(e, 2, 2); }), 0);
    EXPECT_GE(find_event(events, [](const recorded_event& e) { return e.type() == DB_LF_EVENT && e.kind() == 3; }), 0);
    size_t rms_events = 0;
    for (const recorded_event& e : events) {
        EXPECT_TRUE(e.type() == DB_LF_EVENT || e.type() == DB_TR_CHAR) << e.number;
        rms_events += e.type() == DB_LF_EVENT;
    }
    EXPECT_EQ(rms_events, 3u);
    const recorded_event& sag_event = events[static_cast<size_t>(sag)];
    const recorded_event& newest = events.back();
    const float sag_min = load_field<float>(sag_event.record.bytes, offsetof(lf_event_type, minima));
    EXPECT_LT(sag_min, 90.0f);

    panel_script s(&panel);
    std::vector<uint8_t> level0_rows, level1_rows;
    float level0_span = 0, level1_span = 0;
    // The rows seen while the list is paged from its oldest event down.
    std::vector<bool> listed(events.size(), false);
    auto see_rows = [&] {
        for (size_t i = 0; i < events.size(); ++i)
            if (list_row(events[i]) >= 0) listed[i] = true;
    };
    int32_t sag_row = -1;
    s.steps = {
        {"events_overview", overview,
         [&] {
             // The newest event is shown; the timeline has a bar for every
             // event.
             const std::string title = title_text(newest);
             EXPECT_TRUE(find_text(title.c_str(), font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200)) << title;
             EXPECT_TRUE(has_color(8, 234, 319, 236, channel_color(0)));  // AV's row: sag and interruption
             EXPECT_TRUE(has_color(8, 228, 319, 230, channel_color(1)));  // BV's row: the swell
         },
         {8}},
        {"events_list", event_list_open,
         [&] {
             // The newest is selected: its details stand at the top.
             const std::string text = kind_text(newest);
             EXPECT_TRUE(find_text(text.c_str(), font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239)) << text;
             EXPECT_GE(list_row(newest), 0);
             see_rows();
         },
         {list_start}},
    };
    // One row per event with its time, phase and kind: paged down a row at
    // a time, as many times as there are events.
    for (size_t i = 0; i < events.size(); ++i)
        s.steps.push_back({i == 0 ? "events_list_top" : "", event_list_open, see_rows, {2}});
    s.steps.push_back({"", event_list_open,
                       [&] {
                           for (size_t i = 0; i < events.size(); ++i)
                               EXPECT_TRUE(listed[i]) << "no row for event " << i << ", " << title_text(events[i]);
                       },
                       {list_start}});
    s.steps.push_back({"", event_list_open,
                       [&] {
                           sag_row = list_row(sag_event);
                           EXPECT_GE(sag_row, 0) << "no row for the sag";
                       },
                       {},
                       20000,
                       [&] { return sag_row >= 0 ? std::vector<uint32_t>{point(100, static_cast<uint32_t>(sag_row) + 3)}
                                                 : std::vector<uint32_t>{}; }});
    const std::vector<step> rest = {
        {"events_list_sag", event_list_open,
         [&] {
             // The sag picked: its details stand at the top.
             EXPECT_TRUE(find_text("CLASSIFICATION:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
             EXPECT_TRUE(find_text(kind_text(sag_event).c_str(), font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
         },
         {5}},
        {"events_sag_rms", [] { return overview() && find_text("AV", font_bold, channel_color(0), nullptr, nullptr, 60, 186, 319, 200); },
         [&] {
             const std::string title = title_text(sag_event);
             EXPECT_TRUE(find_text(title.c_str(), font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200)) << title;
             // The dip reaches the sag's minimum on plot 1's voltage axis.
             event_plot& p = event_zoom_stack[0].plots[0];
             const clip_record_type c = window_clip(&p.volts_context);
             int32_t px = 0, dip = 0, steady = 0;
             convert_vp_point_pix_float(0.0f, sag_min, &px, &dip, &p.volts_context);
             convert_vp_point_pix_float(0.0f, 120.0f, &px, &steady, &p.volts_context);
             EXPECT_LT(dip + 4, steady);
             EXPECT_TRUE(has_color(c.x1, static_cast<uint32_t>(dip - 2), c.x2, static_cast<uint32_t>(dip + 2), channel_color(0)));
             EXPECT_TRUE(has_color(c.x1, static_cast<uint32_t>(steady - 2), c.x2, static_cast<uint32_t>(steady + 2), channel_color(0)));
             // The timeline marks the sag's span in the marker colour.
             const uint8_t marker = static_cast<uint8_t>(system_setup_record.event_marker_color);
             timestamp_type start;
             std::memcpy(&start, sag_event.record.bytes + offsetof(lf_event_type, start_time), sizeof start);
             const int32_t col = timeline_column(event_timeline_scale, timeline_time(event_timeline_scale, start));
             EXPECT_TRUE(has_color(static_cast<uint32_t>(col), 216, static_cast<uint32_t>(col + 2), 239, marker));
             // ... and the plots around the dip.
             EXPECT_GT(count_color(c.x1, c.y1, c.x2, c.y2, marker), 20u);
         },
         {1}},
        {"events_detail", detail,
         [&] {
             EXPECT_TRUE(find_text("CATEGORY:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
             EXPECT_TRUE(find_text(event_view::classification(sag_event.record), font_small, color_ink, nullptr,
                                   nullptr, 0, 200, 319, 239));
             EXPECT_TRUE(find_text("OUT OF LIMIT VALUES:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
             level0_rows = rows_of(21, 239);
             level0_span = event_zoom_stack[0].window_end - event_zoom_stack[0].window_start;
         },
         {1}},
        // The middle third of the sag lies between the recorded cycles of
        // its entry and its return: stretch the selection to the left edge.
        {"events_zoom_select", zoom_selecting,
         [] { EXPECT_TRUE(find_text("SECS", font_small, color_ink)); }, {point(34, 160)}},
        {"events_zoom_stretched", zoom_selecting, nullptr, {1}},
        {"events_zoom_1", [] { return detail() && has_zone(2); },
         [&] {
             level1_rows = rows_of(21, 239);
             level1_span = event_zoom_stack[1].window_end - event_zoom_stack[1].window_start;
             EXPECT_LT(level1_span, level0_span * 0.5f);
         },
         {1}},
        {"", zoom_selecting, nullptr, {point(34, 160)}},
        {"", zoom_selecting, nullptr, {1}},
        {"events_zoom_2", [] { return detail() && has_zone(2); },
         [&] {
             const float span2 = event_zoom_stack[2].window_end - event_zoom_stack[2].window_start;
             EXPECT_LT(span2, level1_span);
         },
         {2}},
        {"", detail, [&] { EXPECT_TRUE(rows_of(21, 239) == level1_rows) << "level 1 restored"; }, {2}},
        {"", detail, [&] { EXPECT_TRUE(rows_of(21, 239) == level0_rows) << "level 0 restored"; }, {6}},
        // Plot options: AI off plot 1.
        {"", overview, nullptr, {2}},
        {"events_options", [] { return has_zone(10) && !has_zone(17); },
         [] {
             EXPECT_TRUE(find_text("Select Channels to Plot", font_bold, color_ink));
             EXPECT_TRUE(find_text("AI", font_small, channel_color(4)));
         },
         {7}},
        {"events_options_channels", [] { return has_zone(17); }, nullptr, {11}},
        {"", [] { return has_zone(17); }, nullptr, {5}},
        {"events_options_changed", [] { return has_zone(10) && !has_zone(17); },
         [] { EXPECT_FALSE(find_text("AI", font_small, channel_color(4))); }, {5}},
        {"events_options_applied", overview,
         [] {
             EXPECT_EQ(event_zoom_stack[0].plots[0].channel_mask, 1u);
             const clip_record_type c = window_clip(&event_zoom_stack[0].plots[0].volts_context);
             EXPECT_FALSE(has_color(c.x1 + 1, c.y1 + 1, c.x2 - 1, c.y2 - 1, channel_color(4)));
             EXPECT_TRUE(has_color(c.x1 + 1, c.y1 + 1, c.x2 - 1, c.y2 - 1, channel_color(0)));
         },
         {1}},
        // The waveform view of the sag: scaled to the crests it draws.
        {"", detail, nullptr, {5}},
        {"events_sag_wave", [] { return detail() && event_zoom_stack[0].show_waveform == 1; },
         [] {
             const event_plot& p = event_zoom_stack[0].plots[0];
             EXPECT_GE(p.axis_max[0], 160.0f);
             EXPECT_LE(p.axis_max[0], 250.0f);
             EXPECT_EQ(p.axis_min[0], -p.axis_max[0]);
             // The supply's crests come near the top of the plot.
             const clip_record_type c = window_clip(&event_zoom_stack[0].plots[0].volts_context);
             int32_t px = 0, crest = 0;
             convert_vp_point_pix_float(0.0f, 160.0f, &px, &crest, &event_zoom_stack[0].plots[0].volts_context);
             EXPECT_TRUE(has_color(c.x1, static_cast<uint32_t>(crest), c.x2, c.y2, channel_color(0)));
         },
         {5}},
        // The sag's text page.
        // With AV's RMS high setting off, only the low settings colour red.
        {"", [] { return detail() && event_zoom_stack[0].show_waveform == 0; },
         [] { setup_block.trigger_limits[0].value[0] = 0.0f; }, {4}},
        {"events_text_sag", [] { return has_zone(1) && has_zone(6) && !has_zone(8) && !has_zone(2) && !has_zone(5); },
         [&] {
             EXPECT_TRUE(find_text("Threshold", font_bold, color_ink));
             EXPECT_TRUE(find_text("CLASSIFICATION:", font_regular, color_ink));
             EXPECT_TRUE(find_text(event_view::classification(sag_event.record), font_bold, color_ink));
             // The sag's minimum is below the low setting: red; its maximum
             // is above no setting that is on: green.
             EXPECT_TRUE(has_color(239, 193, 276, 213, color_red));
             EXPECT_TRUE(has_color(278, 193, 319, 213, color_green));
             EXPECT_FALSE(has_color(278, 193, 319, 213, color_red));
             EXPECT_TRUE(find_text("OFF", font_bold, color_dark_grey, nullptr, nullptr, 170, 193, 234, 213));
             EXPECT_EQ(count_color(233, 193, 234, 213, color_white), 2u * 21u) << "settings end in their column";
         },
         {6}},
        // With every RMS setting on, the settings still end in their column.
        {"", detail, [] { setup_block.trigger_limits[0].value[0] = 132.0f; }, {4}},
        {"events_text_sag_settings", [] { return has_zone(1) && has_zone(6) && !has_zone(8) && !has_zone(2) && !has_zone(5); },
         [] {
             EXPECT_TRUE(has_color(173, 193, 232, 213, color_ink));
             EXPECT_EQ(count_color(233, 193, 234, 213, color_white), 2u * 21u) << "settings end in their column";
         },
         {6}},
        {"", detail, nullptr, {6}},
        {"", overview, nullptr, {6}},
    };
    s.steps.insert(s.steps.end(), rest.begin(), rest.end());
    open_events(panel, s);
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

// A characterised transient on CV written into the recording beside the
// sag, as the transient passes store them: the recording's own transients
// (at the edges of its sags and swells) have no oscillation, and this one's
// frequencies and rise time are what its views must show.
void add_transient(const recorded_event& sag) {
    trans_char_type t{};
    t.header.record_type = DB_TR_CHAR;
    std::memcpy(&t.header.time, sag.record.bytes + offsetof(lf_event_type, start_time), sizeof t.header.time);
    t.header.time.seconds += 1;
    t.trans_kind = 3;  // "Osc Trans"
    t.trans_duration_class = 2;
    t.trans_severity = 2;
    t.trans_polarity = 1;
    t.trans_input = 2;  // CV
    t.related_record = load_field<uint32_t>(sag.record.bytes, offsetof(lf_event_type, first_record));
    t.time_offset_us = 1500.0f;
    t.phase_angle = 45.0f;
    t.duration_us = 120.0f;
    t.mag10 = 20.0f;
    t.mag50 = 100.0f;
    t.mag90 = 180.0f;
    t.offset10_us = 1510.0f;
    t.offset50_us = 1530.0f;
    t.rise_time_us = 40.0f;
    t.peak_to_peak = 420.0f;
    t.osc_freq[0] = 1800.0f;
    t.osc_freq[1] = 2200.0f;
    db_generic_type r{};
    std::memcpy(r.bytes, &t, sizeof t);
    db_write_record(&r);
    setup_block.events_saved += 1;
    event_index.rebuild = 1;
}

TEST_F(EventRecording, TransientTextDiagnosticsAndCharacterisedView) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(100);
    std::vector<recorded_event> events = all_events();
    const auto is_sag = [](const recorded_event& e) { return is_rms(e, 1, 1); };
    const int recorded_sag = find_event(events, is_sag);
    ASSERT_GE(recorded_sag, 0);
    const size_t recorded = events.size();
    add_transient(events[static_cast<size_t>(recorded_sag)]);
    events = all_events();
    ASSERT_EQ(events.size(), recorded + 1);
    const int sag = find_event(events, is_sag);
    const int swell = find_event(events, [](const recorded_event& e) { return is_rms(e, 2, 2); });
    const int added = find_event(events, [](const recorded_event& e) {
        return e.type() == DB_TR_CHAR && e.u16(offsetof(trans_char_type, trans_kind)) == 3 &&
               e.u16(offsetof(trans_char_type, trans_input)) == 2;
    });
    ASSERT_GE(sag, 0);
    ASSERT_GE(added, 0);
    // Listed by time: between the sag and the swell.
    EXPECT_GT(added, sag);
    EXPECT_LT(added, swell);
    const recorded_event& sag_event = events[static_cast<size_t>(sag)];
    const recorded_event& transient = events[static_cast<size_t>(added)];
    event_display_options = {};
    panel_script s(&panel);
    float rms_top = 0;
    int32_t transient_row = -1;
    s.steps = {
        {"", overview, nullptr, {8}},
        {"", event_list_open, nullptr, {list_start}},
        {"events_list_transient", event_list_open,
         [&] {
             transient_row = list_row(transient);
             EXPECT_GE(transient_row, 0) << "no row for the transient";
         },
         {},
         20000,
         [&] {
             return transient_row >= 0 ? std::vector<uint32_t>{point(100, static_cast<uint32_t>(transient_row) + 3)}
                                       : std::vector<uint32_t>{};
         }},
        {"", event_list_open, nullptr, {5}},
        {"events_transient", [] { return overview() && find_text("CV", font_bold, channel_color(2), nullptr, nullptr, 60, 186, 319, 200); },
         [] { EXPECT_TRUE(find_text("Moderate Osc Trans 1/16 Cyc", font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200)); },
         {1}},
        {"events_transient_detail", detail,
         [] {
             EXPECT_TRUE(find_text("Moderate Osc Trans 1/16 Cyc 45.0'", font_small, color_ink));
             EXPECT_TRUE(find_text("Worst Pk-Pk=420", font_small, color_ink));
             EXPECT_TRUE(find_text("Osc: 2.000KHz", font_small, color_ink));
         },
         {4}},
        {"events_text_transient", [] { return has_zone(1) && has_zone(6) && !has_zone(8) && !has_zone(5); },
         [] {
             EXPECT_TRUE(find_text("CV", font_bold, channel_color(2), nullptr, nullptr, 0, 227, 319, 239));
             // Too long for the bold font, the descriptors line is written
             // in the regular one and ends on the screen.
             uint32_t x = 0, y = 0;
             EXPECT_TRUE(find_text("Moderate Pos Osc Trans at 45.0", font_regular, color_ink));
             EXPECT_TRUE(find_text("1/16 Cyc", font_regular, color_ink, &x, &y));
             EXPECT_LE(x + string_width("1/16 Cyc", font_regular), 320u);
             EXPECT_TRUE(find_text("Worst Peak-Peak = ", font_regular, color_ink));
             EXPECT_TRUE(find_text("Rise time = ", font_regular, color_ink));
             EXPECT_TRUE(find_text("2.000K", font_bold, color_ink));
         },
         {1}},
        {"", [] { return has_zone(17); }, nullptr, {7}},  // AV alone
        {"", [] { return has_zone(17); }, nullptr, {5}},
        {"events_text_transient_av", [] { return has_zone(1) && has_zone(6) && !has_zone(17); },
         [] {
             // The table is AV's and the transient's text is not shown.
             EXPECT_TRUE(find_text("AV", font_bold, channel_color(0), nullptr, nullptr, 0, 227, 319, 239));
             EXPECT_FALSE(find_text("Worst Peak-Peak = ", font_regular, color_ink));
         },
         {6}},
        {"", detail, nullptr, {6}},
    };
    // Back to the sag, an event at a time.
    for (int k = added; k > sag; --k) s.steps.push_back({"", overview, nullptr, {3}});
    const std::vector<step> rest = {
        // The sag: the diagnostic menu, cancelled, then the Param List.
        {"events_back_to_sag",
         [&] {
             return overview() && find_text("AV", font_bold, channel_color(0), nullptr, nullptr, 60, 186, 319, 200) &&
                    find_text(title_text(sag_event).c_str(), font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200);
         },
         nullptr, {1}},
        {"", detail, nullptr, {3}},
        {"events_diag_menu", [] { return has_zone(16); },
         [] { EXPECT_TRUE(find_text("Event Display Diagnostic Menu", font_bold, color_ink)); }, {11}},
        {"", [] { return has_zone(16); }, nullptr, {16}},
        {"events_diag_ticked", [] { return has_zone(16); },
         [] {
             EXPECT_EQ(event_display_options.plot_dots, 1);
             EXPECT_EQ(event_display_options.hires_rms, 1);
         },
         {6}},
        {"", detail,
         [] {
             EXPECT_EQ(event_display_options.plot_dots, 0);
             EXPECT_EQ(event_display_options.hires_rms, 0);
         },
         {3}},
        {"", [] { return has_zone(16); }, nullptr, {14}},
        {"", [] { return has_zone(16); }, [] { EXPECT_EQ(event_display_options.param_list, 3); }, {5}},
        {"events_param_menu", [] { return has_zone(10) && !has_zone(16) && find_text("Param Diagnostic Menu", font_bold, color_ink); },
         nullptr, {9}},
        {"", [] { return has_zone(10) && !has_zone(16); }, nullptr, {5}},
        {"events_crest", detail,
         [&] {
             EXPECT_EQ(event_display_options.param_list, 1);
             EXPECT_EQ(event_display_options.rms_value_index, 1);
             // Scaled anew on the crest values (about 170 V), not the RMS.
             rms_top = event_zoom_stack[0].plots[0].axis_max[0];
             EXPECT_GT(rms_top, 160.0f);
         },
         {6}},
        {"", overview, nullptr, {6}},
    };
    s.steps.insert(s.steps.end(), rest.begin(), rest.end());
    open_events(panel, s);
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);

    // The characterised view draws one plot of the channel asked for in the
    // waveform view and does not wait.
    const uint64_t polls = panel.polls();
    const int images = panel.image_messages();
    show_characterized_event(sag_event.record.bytes, 0, 16);
    EXPECT_EQ(panel.polls(), polls);
    EXPECT_GT(panel.image_messages(), images) << "nothing was shown";
    EXPECT_EQ(event_zoom_stack[0].show_waveform, 1);
    EXPECT_EQ(event_zoom_stack[0].plots[0].channel_mask, 16u);
    EXPECT_EQ(event_zoom_stack[0].plots[1].channel_mask, 0u);
    EXPECT_TRUE(has_color(32, 37, 319, 185, channel_color(4)));
    EXPECT_FALSE(has_color(32, 37, 319, 185, channel_color(0)));
    // Under the title, the record's own figures, as the detail mode shows them.
    EXPECT_TRUE(find_text("DURATION:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
    EXPECT_TRUE(find_text("OUT OF LIMIT VALUES:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/events_characterised.png", lcd_frame_buffer));

    // A record that is no event has no data to show.
    db_generic_type journal{};
    store_field<uint16_t>(journal.bytes, 4, DB_JOURNAL);
    panel_script none(&panel);
    none.steps = {{"events_characterised_none",
                   [] { return find_text("Event Data Not Available!", font_bold, color_ink); }, nullptr, {5}}};
    none.start();
    show_characterized_event(journal.bytes, 0, 1);
    none.stop();
    EXPECT_EQ(none.done, 1u);
    EXPECT_FALSE(none.stuck);
}


std::string& drawn_text() {
    static std::string s;
    return s;
}
void observe_drawn(uint8_t ch) { drawn_text().push_back(static_cast<char>(ch)); }

// A recording saved as a data file, one of its blocks damaged: the events
// of the other blocks stay reachable from the Events screen, which says
// that part of the file is damaged.
TEST_F(EventRecording, DamagedBlockOfADataFileHidesOnlyItsOwnEvents) {
    fake_panel panel;
    ASSERT_TRUE(panel.running());
    record(100);
    setup_block.user_forced_off = 1;
    for (int i = 0; i < 200 && setup_block.monitoring_on; ++i) wait_key();
    ASSERT_EQ(+setup_block.monitoring_on, 0);
    const std::vector<recorded_event> events = all_events();
    ASSERT_GE(events.size(), 3u);

    // The engine's records, 8 to a block (its events then span several),
    // behind the working setup.
    const uint32_t last = setup_block.last_record_index;
    std::vector<db_generic_type> records;
    for (uint32_t i = 0; i <= last; ++i) {
        db_generic_type* r = nullptr;
        ASSERT_EQ(db_read_record(i, &r), 0) << i;
        records.push_back(*r);
    }
    FileWriter file;
    std::memset(file.header.data(), 0, file.header.size());
    std::memcpy(file.header.data(), &setup_block, sizeof setup_block);
    fix_setup_byte_order(file.header.data());
    swap_bytes16(file.header.data(), file.header.size());
    constexpr size_t per_block = 8;
    for (size_t first = 0; first < records.size(); first += per_block) {
        const size_t end = std::min(records.size(), first + per_block);
        file.add_block(std::vector<db_generic_type>(records.begin() + long(first), records.begin() + long(end)));
    }
    // The block of the middle event is damaged: a zero run's count beyond
    // the block.
    const uint32_t middle_event_record = load_field<uint32_t>(events[events.size() / 2].record.bytes, 0);
    const size_t damaged = middle_event_record / per_block;
    {
        std::vector<uint8_t>& b = file.block(damaged);
        std::vector<uint32_t> words(DB_BLOCK_WORDS);
        std::memcpy(words.data(), b.data(), b.size());
        size_t word = 2;
        while (words[word] != 0) ++word;
        uint32_t v = reversed(0x7FFFFFFF);
        swap_bytes16(&v, 4);
        std::memcpy(b.data() + 4 * (word + 1), &v, 4);
    }
    size_t readable = 0;
    for (const recorded_event& e : events)
        if (load_field<uint32_t>(e.record.bytes, 0) / per_block != damaged) ++readable;
    ASSERT_GT(readable, 0u);
    ASSERT_LT(readable, events.size());

    const std::string path = file.write();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    chosen_file_size = static_cast<uint32_t>(st.st_size);
    ASSERT_EQ(load_data_file(path.c_str()), 6);

    drawn_text().clear();
    set_text_observer(observe_drawn);
    panel_script s(&panel);
    s.steps = {
        {"events_damaged_file", [] { return has_zone(5) && !has_zone(8); }, nullptr, {5}},
        {"", overview, nullptr, {6}},
    };
    open_events(panel, s);
    set_text_observer(nullptr);
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
    EXPECT_NE(drawn_text().find("Part of the data file is"), std::string::npos) << drawn_text();
    EXPECT_EQ(drawn_text().find("Event Data Not Available!"), std::string::npos);
    EXPECT_EQ(event_index.total_entries, readable);
    EXPECT_EQ(setup_block.events_saved, readable);
    // Every event outside the damaged block reads, in time order.
    const std::vector<recorded_event> after = all_events();
    ASSERT_EQ(after.size(), readable);
    size_t k = 0;
    for (const recorded_event& e : events) {
        if (load_field<uint32_t>(e.record.bytes, 0) / per_block == damaged) continue;
        EXPECT_EQ(std::memcmp(after[k].record.bytes, e.record.bytes, DB_RECORD_BYTES), 0) << k;
        ++k;
    }
    close_data_file_mode();
    std::fclose(data_file_handle);
    data_file_handle = nullptr;
}

}  // namespace
