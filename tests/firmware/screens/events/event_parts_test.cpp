// The event display's parts on records written by the test: names of
// records from elsewhere, the title and details in every mode, the timeline
// axis, the event list's rows and track, empty and flat plots, a reset of
// the event index under the open screen, and the text view's colours.
#include "firmware/screens/events/event_fixture.h"
#include "firmware/screens/views/views_fixture.h"

#include <cmath>

#include "display/viewport.h"
#include "screens/views/diag_scopes.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"
#include "screens/views/event_list.h"
#include "screens/views/event_marks.h"
#include "screens/views/event_samples.h"
#include "screens/views/event_text_view.h"
#include "screens/views/view_screens.h"
#include "screens/views/zoom_picker.h"
#include "events/trigger_control.h"

using namespace event_test;

namespace {

class EventParts : public ::testing::Test {
 protected:
    void SetUp() override {
        set_console_sink(quiet);
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(panel.running());
        system_init();
        db_store_reset();
        setup_block.last_record_index = 0;
        setup_block.events_saved = 0;
        setup_block.circuit_type = circuit_wye;
        setup_block.nominal_frequency = 60.0f;
        setup_block.characterizer_mode = 1;
        event_index.rebuild = 1;
        init_event_display();
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    }
    void TearDown() override { set_console_sink(nullptr); }

    static db_generic_type lf_event(uint32_t number, uint16_t mask, uint16_t kind, uint16_t cls, uint32_t start_s,
                                    uint32_t half_cycles = 7) {
        lf_event_type e{};
        e.header.record_type = DB_LF_EVENT;
        e.header.time.seconds = start_s;
        e.event_number = number;
        e.channel_mask = mask;
        e.event_channel = static_cast<uint16_t>(__builtin_ctz(mask ? mask : 1));
        e.trigger_channel = e.event_channel;
        e.start_time.seconds = start_s;
        e.start_time.microseconds = 250000;
        e.end_time.seconds = start_s + 1;
        e.event_kind = kind;
        e.event_category = 2;
        e.duration_class = cls;
        for (int i = 0; i < 11; ++i) {
            e.minima[i] = 1e30f;
            e.maxima[i] = -1e30f;
        }
        e.minima[0] = 84.0f;
        e.maxima[0] = 121.5f;
        e.duration_half_cycles = half_cycles;
        db_generic_type r{};
        std::memcpy(r.bytes, &e, sizeof e);
        return r;
    }
    static void store(db_generic_type r, bool is_event = true) {
        db_write_record(&r);
        if (is_event) setup_block.events_saved += 1;
        event_index.rebuild = 1;
    }
    static void draw_title(const db_generic_type& r) {
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        draw_context_type c;
        init_draw_context(context_display, &c);
        draw_event_title(4, 190, &r, &c);
        draw_event_details(&r, &c);
        close_draw_context(&c);
    }
    views_test::run_folder folder;  // the input files start-up reads
    fake_panel panel;
};

TEST_F(EventParts, NamesOfRecordFieldsStayInTheirTables) {
    using namespace event_view;
    EXPECT_STREQ(ieee_name(2, 1), "Momentary Sag");
    EXPECT_STREQ(ieee_name(0, 1), "");
    EXPECT_STREQ(ieee_name(5, 1), "");
    EXPECT_STREQ(ieee_name(1, 4), "");
    EXPECT_STREQ(iec_name(9), "");
    EXPECT_STREQ(category_name(8), "");
    EXPECT_STREQ(severity_name(4), "");
    EXPECT_STREQ(polarity_name(3), "BAD");
    EXPECT_STREQ(shape_name(21), "BAD");
    EXPECT_STREQ(shape_name(400), "BAD");
    EXPECT_STREQ(duration_name(10), "BAD");
    EXPECT_STREQ(duration_name(65535), "BAD");
    EXPECT_STREQ(channel_name(11), "");
    setup_block.nominal_frequency = 0.0f;
    EXPECT_EQ(nominal_hz(), 60.0f);
    setup_block.nominal_frequency = NAN;
    EXPECT_EQ(nominal_hz(), 60.0f);
    setup_block.nominal_frequency = 50.0f;
    EXPECT_EQ(nominal_hz(), 50.0f);
    // A transient of a channel beyond the eleven, with every code out of
    // its table, draws its title and details and nothing else.
    trans_char_type t{};
    t.header.record_type = DB_TR_CHAR;
    t.trans_input = 300;
    t.trans_kind = 999;
    t.trans_severity = 77;
    t.trans_duration_class = 4000;
    t.trans_polarity = 9;
    db_generic_type r{};
    std::memcpy(r.bytes, &t, sizeof t);
    draw_title(r);
    EXPECT_TRUE(find_text("BAD BAD", font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200));
    // Its characterised view draws the same title on a screen wiped first,
    // and plots no channel beyond the eleven.
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    show_characterized_event(r.bytes, 0, 0xFFFF);
    EXPECT_TRUE(find_text("BAD BAD", font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200));
    EXPECT_EQ(event_zoom_stack[0].plots[0].channel_mask, 0x7FFu);
}

TEST_F(EventParts, TitleAndDetailsInEachCharacterizerMode) {
    struct row {
        uint16_t mode, circuit, mask, kind, cls;
        const char* title;    // after the time
        const char* details;  // a line of the details block
    };
    const row rows[] = {
        {1, circuit_wye, 0x1, 1, 2, "Momentary Sag.", "Momentary Sag"},
        {2, circuit_wye, 0x1, 1, 2, "Dip.", "Dip"},
        {1, circuit_wye, 0x7, 1, 2, "Agg Momentary Sag.", "CLASSIFICATION:"},
        {1, circuit_wye, 0x8, 1, 2, "Norm to Low.", "Norm to Low"},
        {1, circuit_delta, 0x8, 2, 3, "Temporary Swell.", "Temporary Swell"},
        {1, circuit_wye, 0x10, 2, 3, "Norm to High.", "Norm to High"},
        {1, circuit_wye, 0x1, 1, 7, "AV .", "DURATION:"},
        {0, circuit_wye, 0x1, 1, 2, "Sample 5: 3.5 Cycles", "Sample #5"},
    };
    for (const row& r : rows) {
        setup_block.characterizer_mode = r.mode;
        setup_block.circuit_type = r.circuit;
        draw_title(lf_event(4, r.mask, r.kind, r.cls, 600000000));
        EXPECT_TRUE(find_text(r.title, font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200) ||
                    find_text(r.title + 3, font_bold, color_ink, nullptr, nullptr, 0, 186, 319, 200))
            << r.title;
        EXPECT_TRUE(find_text(r.details, font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239)) << r.details;
    }
    // Raw mode: the duration is half the stored count of half cycles.
    EXPECT_TRUE(find_text("3.50 Cycles", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
    EXPECT_TRUE(find_text("A MIN:", font_small, color_ink, nullptr, nullptr, 180, 200, 319, 239));
    // Its MAX stands clear of the minimum before it, whole on the screen.
    uint32_t max_x = 0, max_y = 0;
    EXPECT_TRUE(find_text("MAX:", font_small, color_ink, &max_x, &max_y, 180, 200, 319, 239));
    EXPECT_EQ(count_color(max_x - 2, max_y, max_x - 1, max_y + 5, color_ink), 0u);
    EXPECT_TRUE(find_text("121.5", font_small, color_ink, nullptr, nullptr, 180, 200, 319, 239));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/events_raw_details.png", lcd_frame_buffer));
    // A single channel is named in its colour.
    setup_block.characterizer_mode = 1;
    draw_title(lf_event(4, 0x1, 1, 2, 600000000));
    EXPECT_TRUE(find_text("AV", font_bold, static_cast<uint8_t>(system_setup_record.channel_colors[0]), nullptr,
                          nullptr, 0, 186, 319, 200));
    // A transient's start offset that carries past a whole second.
    trans_char_type t{};
    t.header.record_type = DB_TR_CHAR;
    t.header.time = {600000010, 700000, 0};
    t.time_offset_us = 450000.0f;
    t.trans_input = 1;
    db_generic_type tr{};
    std::memcpy(tr.bytes, &t, sizeof t);
    const timestamp_type s = event_view::transient_start(tr);
    EXPECT_EQ(s.seconds, 600000011u);
    EXPECT_EQ(s.microseconds, 150000u);
}

TEST_F(EventParts, TimelineAxisOfFortyFiveSeconds) {
    setup_block.recording_start = {600000000, 500000, 0};
    setup_block.last_cycle_time = {600000045, 500000, 0};
    store(lf_event(0, 0x1, 1, 2, 600000020));
    draw_context_type c;
    init_draw_context(context_display, &c);
    event_timeline_scale_type scale{};
    draw_event_timeline(&scale, &c);
    close_draw_context(&c);
    EXPECT_TRUE(find_text("10 SECS/Div", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 209));
    // Ticks at 0, 10, 20, 30 and 40 s.
    int ticks = 0;
    for (uint32_t x = 8; x <= 319; ++x) ticks += lcd_frame_buffer[212 * lcd_width + x] == color_ink;
    EXPECT_EQ(ticks, 5);
    // The event's bar on AV's row starts at its time.
    const int32_t col = timeline_column(scale, timeline_time(scale, {600000020, 250000, 0}));
    EXPECT_NEAR(col, 8 + (20.0 - 0.25 + 0.00833) / 45.00833 * 311, 2);
    EXPECT_EQ(lcd_frame_buffer[235 * lcd_width + col + 1], system_setup_record.channel_colors[0]);
}

TEST_F(EventParts, EventListRowsTrackAndCancel) {
    setup_block.characterizer_mode = 0;
    for (uint32_t n = 0; n < 25; ++n) store(lf_event(n, 0x1, 1, 2, 600000000 + 10 * n));
    uint32_t current = 24;
    panel_script s(&panel);
    auto shows = [](int n) {
        const std::string t = "Sample " + std::to_string(n) + ":";
        return find_text(t.c_str(), font_bold, color_ink, nullptr, nullptr, 0, 30, 275, 206);
    };
    s.steps = {
        {"events_list_25", [] { return has_zone(2); },
         [&] {
             // Events 16..24 (numbered from 1 on the rows), the newest selected.
             EXPECT_TRUE(shows(17));
             EXPECT_TRUE(shows(25));
             EXPECT_FALSE(shows(16));
             EXPECT_TRUE(has_color(3, 34, 275, 49, skin_accent_color()));
             // The thumb at the bottom of the track.
             EXPECT_LT(count_color(280, 52, 295, 79, color_white), 100u);
             EXPECT_GT(count_color(280, 100, 295, 184, color_white), 1000u);
         },
         {point(288, 180)}},  // the track near its top: the oldest events
        {"events_list_25_top", [] { return has_zone(2); },
         [&] {
             EXPECT_TRUE(shows(1));
             EXPECT_TRUE(shows(9));
             EXPECT_FALSE(shows(10));
         },
         {point(100, 193)}},  // selects event 0
        {"", [] { return has_zone(2); }, nullptr, {6}},
    };
    s.start();
    EXPECT_EQ(event_list_picker(&current), 6);
    s.stop();
    EXPECT_EQ(current, 24u);  // cancelled
    EXPECT_EQ(s.done, s.steps.size());

    // Five events: rows 0..4 and no thumb; the empty rows select nothing.
    db_store_reset();
    setup_block.last_record_index = 0;
    setup_block.events_saved = 0;
    for (uint32_t n = 0; n < 5; ++n) store(lf_event(n, 0x1, 1, 2, 600000000 + 10 * n));
    current = 4;
    panel_script f(&panel);
    f.steps = {
        {"events_list_5", [] { return has_zone(2); },
         [&] {
             EXPECT_TRUE(shows(1));
             EXPECT_TRUE(shows(5));
             EXPECT_EQ(count_color(279, 52, 296, 184, color_white), 18u * 133u);  // an empty track
         },
         {point(100, 40)}},  // the lowest, empty row
        {"", [] { return has_zone(2); }, nullptr, {5}},
    };
    f.start();
    EXPECT_EQ(event_list_picker(&current), 5);
    f.stop();
    EXPECT_EQ(current, 4u);
}

TEST_F(EventParts, NoPlotsAndFlatChannelsScaleToFiniteAxes) {
    // Three half cycles with no current at all.
    for (uint16_t tag = 17; tag <= 19; ++tag) {
        half_cycle_summary_type h{};
        h.header.record_type = DB_HC_SUM;
        h.header.time = {600000000, static_cast<uint32_t>(8333u * (tag - 16)), tag};
        h.cycle_length = 1.0f / 120.0f;
        h.wave_channels = 0x11;
        h.measured_channels = 0x11;
        h.channel_values[0].rms = 120.0f;
        h.channel_values[0].peak = 170.0f;
        db_generic_type r{};
        std::memcpy(r.bytes, &h, sizeof h);
        store(r, false);
    }
    db_generic_type ev = lf_event(0, 0x1, 1, 2, 600000000);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, first_record), 0);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, last_record), 2);
    event_zoom_level& level = event_zoom_stack[0];
    level.plots[0].channel_mask = 0x11;
    for (uint16_t wave = 0; wave < 2; ++wave) {
        level.show_waveform = wave;
        locate_event_cycles(&level, &ev);
        EXPECT_EQ(level.first_record, 0u);
        EXPECT_EQ(level.last_record, 2u);
        scale_event_plots(&level, 0);
        const event_plot& p = level.plots[0];
        EXPECT_EQ(p.dual_axis, 1u);
        for (int a = 0; a < 2; ++a) {
            EXPECT_TRUE(std::isfinite(p.axis_min[a]) && std::isfinite(p.axis_max[a])) << wave << a;
            EXPECT_LT(p.axis_min[a], p.axis_max[a]) << wave << a;
            EXPECT_TRUE(std::isfinite(p.axis_step[a]));
        }
        EXPECT_LE(p.axis_min[0], wave ? -170.0f : 120.0f);
        EXPECT_GE(p.axis_max[0], wave ? 170.0f : 120.0f);
    }
    // With every plot off nothing is laid out and the zoom does nothing.
    for (event_plot& p : level.plots) p.channel_mask = 0;
    layout_event_plots({0, 20, 319, 185}, &level);
    draw_context_type c;
    init_draw_context(context_display, &c);
    EXPECT_EQ(zoom_select(&event_zoom_stack[1], &c), 6);
    draw_event_markers(&ev, &level, &c);
    close_draw_context(&c);
}

TEST_F(EventParts, IndexResetUnderTheOpenScreenLeavesIt) {
    store(lf_event(0, 0x1, 1, 2, 600000000));
    store(lf_event(1, 0x2, 2, 2, 600000010));
    panel_script s(&panel);
    s.steps = {
        {"", [] { return has_zone(8); },
         [] {
             // Monitoring starts inside the wait: the index and the zoom
             // stack are emptied.
             reset_event_index();
             setup_block.events_saved = 0;
         },
         {3}},
        {"events_reset", [] { return find_text("Event Data Not Available!", font_bold, color_ink); }, nullptr, {5}},
    };
    s.start();
    event_display_screen();
    s.stop();
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

TEST_F(EventParts, FirstFetchThatFailsShowsNoEvent) {
    // The count names an event the store does not hold.
    setup_block.events_saved = 1;
    panel_script s(&panel);
    s.steps = {{"", [] { return find_text("Event Data Not Available!", font_bold, color_ink); }, nullptr, {5}}};
    s.start();
    event_display_screen();
    s.stop();
    EXPECT_EQ(s.done, 1u);
    EXPECT_FALSE(s.stuck);
}

TEST_F(EventParts, DiagnosticScopeZoomRanges) {
    // Zooming out returns to the range the level showed before.
    scope_zoom_ranges z{};
    scope_zoom_reset(&z, 0, 640);
    z.level = 1;
    scope_zoom_after_picker(&z, 1, 100, 300);
    z.level = 2;
    scope_zoom_after_picker(&z, 1, 150, 250);
    EXPECT_EQ(z.start[2], 150u);
    z.level = 1;
    scope_zoom_after_picker(&z, 2, 0, 0);
    EXPECT_EQ(z.start[1], 100u);
    EXPECT_EQ(z.end[1], 300u);
    z.level = 0;
    EXPECT_EQ(z.end[0], 640u);
    // The picker's edges.
    struct row {
        int32_t x, x1, x2;
    };
    const row rows[] = {{110, 110, 200}, {150, 100, 200}, {90, 90, 200}, {250, 100, 250}, {60, 100, 200}};
    for (const row& r : rows) {
        int32_t x1 = 100, x2 = 200;
        zoom_picker_touch(r.x, 79, 319, &x1, &x2);
        EXPECT_EQ(x1, r.x1) << r.x;
        EXPECT_EQ(x2, r.x2) << r.x;
    }
}

// One half cycle of AV with its waveform and, before it as the capture
// writes them, fast-transient records: two runs of two and one records.
TEST_F(EventParts, FastTransientRunsAndTheirPlot) {
    auto hf = [](uint16_t input, uint16_t tag, uint32_t offset, int16_t level) {
        hf_waveform_type h{};
        h.header.record_type = DB_HF_WAVE;
        h.header.time = {600000000, 100000, tag};
        h.input = input;
        h.hf_offset = offset;
        h.sample_period = 1e-6f;
        h.sample_offset = 0.0f;
        h.sample_scale = 1.0f;
        h.sample_count = 80;
        for (int k = 0; k < 80; ++k) h.samples[k] = static_cast<int16_t>(k == 40 ? level : 0);
        db_generic_type r{};
        std::memcpy(r.bytes, &h, sizeof h);
        return r;
    };
    store(hf(0, 17, 1000, 300), false);  // run 1 ...
    store(hf(0, 17, 1080, -318), false);  // ... continued
    store(hf(4, 17, 1000, 5), false);    // another channel: skipped
    store(hf(0, 17, 5000, 250), false);  // run 2
    half_cycle_summary_type h{};
    h.header.record_type = DB_HC_SUM;
    h.header.time = {600000000, 108333, 17};
    h.cycle_length = 1.0f / 120.0f;
    h.wave_channels = 1;
    h.measured_channels = 1;
    h.hf_channels = 1;
    h.channel_values[0].rms = 120.0f;
    h.channel_values[0].peak = 169.7f;
    h.channel_values[0].trig_flags = 0x80;
    db_generic_type sum{};
    std::memcpy(sum.bytes, &h, sizeof h);
    store(sum, false);
    half_cycle_waveform_type w{};
    w.header.record_type = DB_HC_WAVE;
    w.header.time = {600000000, 100000, 17};
    w.input = 0;
    w.sample_period = 1.0f / (60.0f * 256.0f);
    w.sample_scale = 1.0f;
    for (int k = 0; k < 128; ++k) w.samples[k] = static_cast<int16_t>(169.7 * std::sin(k * M_PI / 128));
    db_generic_type wave{};
    std::memcpy(wave.bytes, &w, sizeof w);
    store(wave, false);
    const uint32_t wave_record = setup_block.last_record_index;

    hf_run runs[hf_run_limit];
    ASSERT_EQ(find_hf_runs(0, wave_record, w.header.time, runs), 2);
    EXPECT_EQ(runs[0].record_count, 2u);
    EXPECT_EQ(runs[0].start_time, 1000.0f);
    EXPECT_EQ(runs[1].record_count, 1u);
    EXPECT_EQ(runs[1].start_time, 5000.0f);
    EXPECT_EQ(find_hf_runs(1, wave_record, w.header.time, runs), 0);
    float lo = 0, hi = 0;
    hf_extremes(0, wave_record - 1, 17, &lo, &hi);
    EXPECT_EQ(lo, -318.0f);
    EXPECT_EQ(hi, 300.0f);

    // The waveform view of the cycle scales to the fast samples it draws.
    db_generic_type ev = lf_event(0, 0x1, 1, 2, 600000000);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, first_record), wave_record - 1);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, last_record), wave_record - 1);
    event_zoom_level& level = event_zoom_stack[0];
    for (event_plot& p : level.plots) p.channel_mask = 0;
    level.plots[0].channel_mask = 1;
    level.show_waveform = 1;
    locate_event_cycles(&level, &ev);
    EXPECT_EQ(level.last_record, wave_record);
    scale_event_plots(&level, 0);
    EXPECT_GE(level.plots[0].axis_max[0], 318.0f);
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    layout_event_plots({0, 20, 319, 185}, &level);
    level.window_end = 8333.0f;
    layout_event_plots({0, 20, 319, 185}, &level);
    plot_event_waveform(&level);
    // The runs are drawn in ink where they start, the ordinary samples in
    // the channel's colour.
    const clip_record_type c = window_clip(&level.plots[0].volts_context);
    int32_t x_run = 0, y_peak = 0;
    convert_vp_point_pix_float(1080.0f, -318.0f, &x_run, &y_peak, &level.plots[0].volts_context);
    EXPECT_TRUE(has_color(static_cast<uint32_t>(x_run - 2), static_cast<uint32_t>(std::max<int32_t>(y_peak - 2, c.y1)),
                          static_cast<uint32_t>(x_run + 2), static_cast<uint32_t>(y_peak + 2), color_ink));
    EXPECT_TRUE(has_color(c.x1 + 1, c.y1 + 1, c.x2, c.y2, static_cast<uint8_t>(system_setup_record.channel_colors[0])));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/events_hf_runs.png", lcd_frame_buffer));
}

TEST_F(EventParts, HiResRmsOfFullCycles) {
    // A full-scale square wave of 256 samples has an RMS of its amplitude.
    int16_t square[256];
    for (int i = 0; i < 256; ++i) square[i] = i % 2 ? 1000 : -1000;
    EXPECT_FLOAT_EQ(rms_of_256_samples(square), 1000.0f);
    // Four half cycles of a 120 V sine on AV: the HiRes view draws the
    // one-cycle RMS from the third record on, near 120 V.
    for (uint16_t tag = 1; tag <= 4; ++tag) {
        half_cycle_waveform_type w{};
        w.header.record_type = DB_HC_WAVE;
        w.header.time = {600000000, 8333u * tag, tag};
        w.input = 0;
        w.sample_period = 1.0f / (60.0f * 256.0f);
        w.sample_scale = 0.1f;
        for (int k = 0; k < 128; ++k)
            w.samples[k] = static_cast<int16_t>((tag % 2 ? 1 : -1) * 1697.0 * std::sin(k * M_PI / 128));
        db_generic_type r{};
        std::memcpy(r.bytes, &w, sizeof w);
        store(r, false);
    }
    event_zoom_level& level = event_zoom_stack[0];
    for (event_plot& p : level.plots) p.channel_mask = 0;
    level.plots[0].channel_mask = 1;
    level.first_record = 0;
    level.last_record = 3;
    level.start_time = {600000000, 0, 0};
    level.start_offset = 0.0f;
    level.window_start = 0.0f;
    level.window_end = 40000.0f;  // short: the HiRes view applies
    level.show_waveform = 0;
    level.plots[0].axis_min[0] = 100.0f;
    level.plots[0].axis_max[0] = 140.0f;
    event_display_options.hires_rms = 1;
    std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
    layout_event_plots({0, 20, 319, 185}, &level);
    plot_event_rms(&level);
    event_display_options.hires_rms = 0;
    int32_t px = 0, y120 = 0;
    convert_vp_point_pix_float(30000.0f, 120.0f, &px, &y120, &level.plots[0].volts_context);
    EXPECT_TRUE(has_color(32, static_cast<uint32_t>(y120 - 2), 319, static_cast<uint32_t>(y120 + 2),
                          static_cast<uint8_t>(system_setup_record.channel_colors[0])));
}

// Fourteen zooms into one recorded cycle in the waveform view reach the
// last level; the next zoom-in says so and the level stays.
TEST_F(EventParts, ZoomStopsAtTheLastLevel) {
    for (uint16_t tag = 17; tag <= 18; ++tag) {
        half_cycle_summary_type h{};
        h.header.record_type = DB_HC_SUM;
        h.header.time = {600000000, 8333u * (tag - 16), tag};
        h.cycle_length = 1.0f / 120.0f;
        h.wave_channels = 1;
        h.measured_channels = 1;
        h.channel_values[0].rms = 120.0f;
        h.channel_values[0].peak = 169.7f;
        db_generic_type r{};
        std::memcpy(r.bytes, &h, sizeof h);
        store(r, false);
        half_cycle_waveform_type w{};
        w.header.record_type = DB_HC_WAVE;
        w.header.time = {600000000, 8333u * (tag - 17), tag};
        w.sample_period = 1.0f / (60.0f * 256.0f);
        w.sample_scale = 1.0f;
        for (int k = 0; k < 128; ++k) w.samples[k] = static_cast<int16_t>((tag % 2 ? 1 : -1) * 169.7 * std::sin(k * M_PI / 128));
        std::memcpy(r.bytes, &w, sizeof w);
        store(r, false);
    }
    db_generic_type ev = lf_event(0, 0x1, 1, 2, 600000000);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, first_record), 0);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, last_record), 2);
    store(ev);
    for (event_plot& p : event_zoom_stack[0].plots) p.channel_mask = 0;
    event_zoom_stack[0].plots[0].channel_mask = 1;
    auto detail = [] { return has_zone(4) && has_zone(6) && !has_zone(8) && !has_zone(16); };
    auto selecting = [] { return has_zone(1) && has_zone(5) && !has_zone(4); };
    panel_script s(&panel);
    s.steps = {{"", [] { return has_zone(8); }, nullptr, {5}}, {"", [] { return has_zone(8); }, nullptr, {1}}};
    for (int k = 0; k < 14; ++k) {
        // Zoomed, the zoom-out key reads the level the view stands at.
        std::function<void()> level_shown = nullptr;
        if (k > 0) level_shown = [k] { EXPECT_TRUE(zoom_out_level_shown(k)) << "level " << k; };
        s.steps.push_back({k == 1 ? "events_zoom_level1" : "", detail, level_shown, {1}});
        s.steps.push_back({"", selecting, nullptr, {1}});
    }
    s.steps.push_back({"events_zoom_14", [] { return has_zone(2) && has_zone(4); },
                       [] {
                           const event_zoom_level& l = event_zoom_stack[14];
                           EXPECT_TRUE(std::isfinite(l.window_start) && std::isfinite(l.window_end));
                           EXPECT_LE(l.window_start, l.window_end);
                       },
                       {1}});
    s.steps.push_back({"events_zoom_limit",
                       [] { return find_text("Maximum zoom level reached.", font_bold, color_ink); }, nullptr, {5}});
    s.steps.push_back({"", [] { return has_zone(2) && has_zone(4); }, nullptr, {6}});
    s.steps.push_back({"", [] { return has_zone(8); }, nullptr, {6}});
    s.start();
    event_display_screen();
    s.stop();
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

// Cancel on the "Plotting..." box ends the plot: the screen returns
// without drawing the event, where the scan used to ignore the key.
TEST_F(EventParts, PlottingBoxCancelEndsThePlot) {
    constexpr uint16_t summaries = 200;
    for (uint16_t tag = 1; tag <= summaries; ++tag) {
        half_cycle_summary_type h{};
        h.header.record_type = DB_HC_SUM;
        h.header.time = {600000000u + tag / 120u, 8333u * (tag % 120u), tag};
        h.cycle_length = 1.0f / 120.0f;
        h.measured_channels = 1;
        h.channel_values[0].rms = 120.0f;
        db_generic_type r{};
        std::memcpy(r.bytes, &h, sizeof h);
        store(r, false);
    }
    db_generic_type ev = lf_event(0, 0x1, 1, 2, 600000000);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, first_record), 0);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, last_record), summaries - 1);
    store(ev);
    panel_script s(&panel);
    s.steps = {{"events_plotted_after_cancel", [] { return has_zone(8); },
                [] { ADD_FAILURE() << "the event was plotted after Cancel"; }, {6}}};
    // The index is sorted beforehand: its own box has a Cancel key too.
    db_generic_type sorted{};
    ASSERT_EQ(UpdateDB(0, &sorted), 1);
    // The box's Cancel key, touched before the scan reads it.
    panel.feed(press(160, 96));
    panel.feed(press(160, 96));
    s.start();
    event_display_screen();
    s.stop();
    EXPECT_EQ(s.done, 0u);
    EXPECT_FALSE(find_text("Plotting...", font_bold, color_ink)) << "the box is down";
}

// The characterised view sends one frame, the one that stays: no timeline
// strip is drawn (and sent on a long index) only to be covered by the
// record's figures.
TEST_F(EventParts, CharacterisedViewSendsOnlyWhatStays) {
    for (uint32_t n = 0; n < 150; ++n) store(lf_event(n, 0x1, 1, 2, 600000000 + n));
    db_generic_type first{};
    ASSERT_EQ(UpdateDB(0, &first), 1);  // the index sorted beforehand
    const int frames = panel.image_messages();
    EXPECT_EQ(show_characterized_event(first.bytes, 0, 1), 6);
    EXPECT_EQ(panel.image_messages() - frames, 1);
    // What stays: the title band and the record's figures under it.
    EXPECT_TRUE(find_text("DURATION:", font_small, color_ink, nullptr, nullptr, 0, 200, 319, 239));
}

// An event indexed while the overview is open widens its timeline strip:
// the recording has gone on past the strip's old end, and the new event's
// bar stands at the right end of the widened strip, not off it.
TEST_F(EventParts, TimelineWidensWhenTheIndexGrows) {
    for (uint16_t tag = 1; tag <= 20; ++tag) {
        half_cycle_summary_type h{};
        h.header.record_type = DB_HC_SUM;
        h.header.time = {600000000u, 8333u * tag, tag};
        h.cycle_length = 1.0f / 120.0f;
        h.measured_channels = 3;
        h.channel_values[0].rms = 120.0f;
        h.channel_values[1].rms = 120.0f;
        db_generic_type r{};
        std::memcpy(r.bytes, &h, sizeof h);
        store(r, false);
    }
    setup_block.recording_start = {600000000u, 0, 0};
    setup_block.last_cycle_time = {600000010u, 0, 0};
    db_generic_type ev = lf_event(0, 0x1, 1, 2, 600000000);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, first_record), 0);
    store_field<uint32_t>(ev.bytes, offsetof(lf_event_type, last_record), 19);
    store(ev);
    const uint8_t vb = static_cast<uint8_t>(system_setup_record.channel_colors[1]);
    // The bar of phase B's row, rows 228..230: its leftmost column.
    auto b_bar = [vb](uint32_t* x) {
        for (uint32_t c = 8; c <= 319; ++c)
            if (lcd_frame_buffer[229 * lcd_width + c] == vb) {
                *x = c;
                return true;
            }
        return false;
    };
    panel_script s(&panel);
    s.steps = {
        {"", [] { return has_zone(8); },
         [&] {
             uint32_t x = 0;
             EXPECT_FALSE(b_bar(&x));
             // Fifty seconds on, an event on phase B.
             setup_block.last_cycle_time = {600000060u, 0, 0};
             db_generic_type later = lf_event(1, 0x2, 1, 2, 600000050);
             store_field<uint32_t>(later.bytes, offsetof(lf_event_type, first_record), 0);
             store_field<uint32_t>(later.bytes, offsetof(lf_event_type, last_record), 19);
             store(later);
         },
         {}},
        {"events_timeline_widened", [&] { uint32_t x = 0; return has_zone(8) && b_bar(&x); },
         [&] {
             uint32_t x = 0;
             ASSERT_TRUE(b_bar(&x));
             EXPECT_GT(x, 250u) << "the new event stands at the strip's right end";
             EXPECT_LT(x, 319u);
             EXPECT_TRUE(has_zone(4)) << "and the key to step to it is there";
         },
         {6}},
    };
    s.start();
    event_display_screen();
    s.stop();
    EXPECT_EQ(s.done, s.steps.size());
    EXPECT_FALSE(s.stuck);
}

}  // namespace

namespace {

// The zoom selection's time range beside the legend: moved right just past
// a legend of three channels or more, onto the plots' range row when the
// row beside the legend has no room left.
TEST(ZoomSelectionRange, ClearsTheLegend) {
    struct place_case {
        uint32_t channels, width, x, y;
    };
    const place_case cases[] = {
        {1, 150, 106, 27}, {2, 150, 106, 27}, {3, 150, 114, 27}, {4, 150, 140, 27},
        {6, 150, 106, 20}, {3, 206, 106, 20}, {0, 213, 106, 27},
    };
    for (const place_case& c : cases) {
        const selection_range_place p = place_selection_range(c.channels, c.width);
        EXPECT_EQ(p.x, c.x) << c.channels << " channels, " << c.width << " wide";
        EXPECT_EQ(p.y, c.y) << c.channels << " channels, " << c.width << " wide";
        if (p.y == 27) {
            EXPECT_GE(p.x, 32 + 26 * c.channels) << c.channels;
        }
    }
}

}  // namespace
