// The status panel: its presets, the incremental scan over records written
// straight into the store (event counts per preset, limit crossings, the
// motor derating factor), and the screen opened from the home screen's
// Reports button and its Status item, with its cell dialogs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../views/views_fixture.h"
#include "base/record_store.h"
#include "base/stored_records.h"
#include "display/fonts.h"
#include "display/text.h"
#include "firmware/screens/setup/screen_text.h"
#include "measure/registers.h"
#include "screens/reports/pq_status.h"
#include "screens/reports/report_screens.h"
#include "screens/reports/status_panel.h"
#include "screens/reports/trend.h"
#include "screens/setup/journal_catalog.h"

using views_test::ViewsTest;

namespace {

void store_event(uint16_t kind) {
    db_generic_type rec{};
    lf_event_type e{};
    e.header.record_type = DB_LF_EVENT;
    e.event_kind = kind;
    std::memcpy(rec.bytes, &e, sizeof e);
    db_write_record(&rec);
}

void store_transient() {
    db_generic_type rec{};
    db_header_type h{};
    h.record_type = DB_TR_CHAR;
    std::memcpy(rec.bytes, &h, sizeof h);
    db_write_record(&rec);
}

// An exceedance record of a category with transition codes per value.
void store_exceedance(uint16_t category, std::vector<std::pair<uint32_t, uint8_t>> codes, float watts = 0.0f) {
    db_generic_type rec{};
    journal_data_type j{};
    j.header.record_type = DB_JOURNAL;
    j.journal_kind = category;
    j.value_kind = VALUE_EXC;
    for (auto [i, code] : codes) j.transitions[i] = code;
    j.values[4] = watts;
    std::memcpy(rec.bytes, &j, sizeof j);
    db_write_record(&rec);
}

status_panel_cell& cell(uint32_t row, uint32_t column) { return status_panel_state.cells[row][column]; }

// Limits on a parameter: flags, the high and the very-high limit.
void set_limits(uint16_t category, uint16_t index, uint32_t flags, float high = 0.0f, float very_high = 0.0f) {
    threshold_record_type t{};
    read_limit_record(index, &t, category);
    t.limit_flags = flags;
    t.limit_high = high;
    t.limit_very_high = very_high;
    write_limit_record(index, &t, category);
}

class StatusPanel : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        db_store_reset();
        setup_block.circuit_type = 3;
        setup_block.currents_enabled = 1;
    }
    void TearDown() override {
        set_step_observer(nullptr);
        db_store_reset();
        ViewsTest::TearDown();
    }
    void start(uint16_t mode) {
        setup_block.monitoring_mode = mode;
        setup_block.monitoring_on = 1;
        status_panel_init();
        status_panel_restart();
    }
};

TEST_F(StatusPanel, PresetsByMonitoringMode) {
    struct preset_case {
        uint16_t mode;
        uint32_t preset;
        const char* top_middle;
        uint16_t middle_kind;
    } cases[] = {
        {0, 0, "RMS Current", cell_event},
        {mode_en50160, 1, "Frequency", cell_event},
        {mode_motor_quality, 2, "RMS Current", cell_motor},
        {1, 2, "RMS Current", cell_motor},
    };
    for (const preset_case& c : cases) {
        SCOPED_TRACE(c.mode);
        start(c.mode);
        EXPECT_EQ(status_panel_state.preset, c.preset);
        EXPECT_EQ(status_panel_state.panel_size, 1u);
        EXPECT_STREQ(cell(2, 1).name, c.top_middle);
        EXPECT_EQ(cell(1, 1).kind, c.middle_kind);
        EXPECT_EQ(cell(2, 0).channel_mask, 0x07);  // wye: phases A, B, C
        EXPECT_STREQ(cell(3, 0).name, "N/A");
        EXPECT_EQ(cell(3, 0).state, cell_empty);
        // Every event cell is armed when monitoring starts.
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t col = 0; col < 3; ++col)
                if (cell(r, col).kind == cell_event) {
                    EXPECT_EQ(cell(r, col).state, cell_armed);
                }
    }
    setup_block.circuit_type = 2;  // delta: the line-to-line voltages
    start(0);
    EXPECT_EQ(cell(2, 0).channel_mask, 0x70);
    setup_block.currents_enabled = 0;
    start(0);
    EXPECT_EQ(cell(2, 1).channel_mask, 0);
}

TEST_F(StatusPanel, ScanCountsEachEventOnceIncludingTheNewestRecord) {
    for (uint16_t mode : {uint16_t{0}, uint16_t{mode_en50160}, uint16_t{mode_motor_quality}}) {
        SCOPED_TRACE(mode);
        db_store_reset();
        start(mode);
        store_transient();  // record 0 is never examined
        store_event(1);     // sag
        store_event(3);     // interruption: a sag too
        store_event(2);     // swell
        store_event(0);     // snapshot: nothing
        store_transient();
        store_event(2);
        store_transient();
        status_panel_update();
        const bool events = mode != mode_motor_quality;
        EXPECT_EQ(status_panel_state.event_counts[0], events ? 2u : 0u);
        EXPECT_EQ(status_panel_state.event_counts[1], events ? 2u : 0u);
        EXPECT_EQ(status_panel_state.event_counts[2], events ? 2u : 0u);
        EXPECT_EQ(status_panel_state.scan_position, setup_block.last_record_index);
        if (events) {
            EXPECT_EQ(cell(1, 0).state, cell_alarm);
            // The newest record counts at once, without waiting for another.
            store_event(1);
            status_panel_update();
            EXPECT_EQ(status_panel_state.event_counts[0], 3u);
            // A second sag cell shows the same count; the event counts once.
            cell(3, 0) = cell(1, 0);
            store_event(3);
            status_panel_update();
            EXPECT_EQ(status_panel_state.event_counts[0], 4u);
        }
    }
    // With monitoring off the scan does nothing.
    db_store_reset();
    start(0);
    store_transient();
    store_event(1);
    status_panel_update();
    EXPECT_EQ(status_panel_state.event_counts[0], 1u);
    setup_block.monitoring_on = 0;
    store_event(1);
    status_panel_update();
    EXPECT_EQ(status_panel_state.event_counts[0], 1u);
}

TEST_F(StatusPanel, CrossingsLatchWarningAndAlarm) {
    // Voltage limits with a complete high pair, far above any present value.
    set_limits(VOLTS, 0, 0x03, 1e6f, 2e6f);
    set_limits(VOLTS, 1, 0x03, 1e6f, 2e6f);
    start(0);
    ASSERT_EQ(cell(2, 0).limit_flag, 1);
    ASSERT_EQ(cell(2, 0).state, cell_armed);
    store_transient();
    store_exceedance(VOLTS, {{1, 3}});  // NORM_to_HI on phase B: warning
    status_panel_update();
    EXPECT_EQ(cell(2, 0).state, cell_warning);
    store_exceedance(VOLTS, {{0, 18}});  // HI_to_NORM: a warning does not fall back
    status_panel_update();
    EXPECT_EQ(cell(2, 0).state, cell_warning);
    store_exceedance(VOLTS, {{0, 5}});  // a very-high crossing: alarm
    status_panel_update();
    EXPECT_EQ(cell(2, 0).state, cell_alarm);
    // "Tot" of total power factor reads its own entry, not DPF_PhA.
    status_panel_cell tpf{};
    tpf.category = POWER;
    tpf.index = 23;
    EXPECT_EQ(status_cell_value_index(tpf, 4), 38u);
    EXPECT_EQ(status_cell_value_index(tpf, 1), 24u);
}

// A tile is coloured by the value it shows: a run stopped before the panel
// was opened leaves the voltage tile armed, and 120 V against a high limit
// of 100 V then draws it in alarm, not green; below a high limit of 1 MV
// it stays green.
TEST_F(StatusPanel, TileIsColouredByTheValueItShowsAfterARun) {
    run_seconds(2);
    ASSERT_GT(parameter_value(0, VOLTS), 100.0f);
    const struct {
        float high;
        bool green;
    } cases[] = {{100.0f, false}, {1e6f, true}};
    for (const auto& k : cases) {
        for (uint16_t i = 0; i < 3; ++i) set_limits(VOLTS, i, limit_high_on, k.high);
        start(0);
        setup_block.monitoring_on = 0;  // stopped with the panel closed
        ASSERT_EQ(cell(2, 0).state, cell_armed);
        std::memset(lcd_frame_buffer, color_white, lcd_frame_bytes);
        status_panel_draw_cell(2, 0);
        const uint8_t fill = lcd_frame_buffer[(2 * 72 + 21 + 8) * lcd_width + 53];
        EXPECT_EQ(fill == 64, k.green) << "high limit " << k.high << ", fill " << +fill;
        if (!k.green) write_png("status_tile_beyond_after_run.png");
    }
}

TEST_F(StatusPanel, MotorDeratingFactor) {
    struct derating_case {
        uint32_t alarmed;
        float factor;
        uint16_t state;
    } cases[] = {
        {0, 1.0f, cell_armed}, {2, 0.81f, cell_armed}, {3, 0.729f, cell_warning}, {5, 0.59049f, cell_alarm}};
    for (const derating_case& c : cases) {
        SCOPED_TRACE(c.alarmed);
        db_store_reset();
        start(mode_motor_quality);
        status_panel_cell& derating = cell(1, 2);
        ASSERT_EQ(derating.kind, cell_motor);
        ASSERT_EQ(derating.motor_value, motor_derating);
        ASSERT_EQ(derating.state, cell_armed);
        // Metered cells put straight into alarm, as a scan would leave them.
        uint32_t n = 0;
        for (uint32_t r = 0; r < 3 && n < c.alarmed; ++r)
            for (uint32_t col = 0; col < 3 && n < c.alarmed; ++col)
                if (cell(r, col).kind == cell_metered) {
                    cell(r, col).state = cell_alarm;
                    ++n;
                }
        ASSERT_EQ(n, c.alarmed);
        store_transient();
        store_transient();
        status_panel_update();
        EXPECT_NEAR(derating.fixed_value, c.factor, 1e-5f);
        EXPECT_EQ(derating.state, c.state);
    }
}

TEST_F(StatusPanel, HorsepowerPeakAndGuardedRating) {
    // Rated 10 kW on total active power's high limit.
    set_limits(POWER, 4, 0x02, 10000.0f);
    set_limits(POWER, 0, 0x02, 10000.0f);
    start(mode_motor_quality);
    status_panel_cell& hp = cell(1, 1);
    ASSERT_TRUE(hp.kind == cell_motor && hp.motor_value == motor_horsepower);
    ASSERT_EQ(hp.category, POWER);
    ASSERT_EQ(hp.index, 0u);
    ASSERT_NE(hp.limit_flag, no_limit);
    store_transient();
    store_exceedance(POWER, {}, 12000.0f);
    status_panel_update();
    EXPECT_EQ(hp.peak_power, 12000.0f);
    EXPECT_EQ(hp.state, cell_alarm);
    EXPECT_NEAR(cell(1, 2).fixed_value, 0.9f * 10000.0f / 12000.0f, 1e-5f);

    // A reverse power as the only peak gives no derating at all (no inf, NaN
    // or negative factor).
    db_store_reset();
    start(mode_motor_quality);
    store_transient();
    store_exceedance(POWER, {}, -500.0f);
    status_panel_update();
    EXPECT_TRUE(std::isfinite(cell(1, 2).fixed_value));
    EXPECT_EQ(cell(1, 2).fixed_value, 1.0f);

    // The high limit off: no rated power to compare with.
    set_limits(POWER, 4, 0x01, 10000.0f);
    db_store_reset();
    start(mode_motor_quality);
    store_transient();
    store_exceedance(POWER, {}, 12000.0f);
    status_panel_update();
    EXPECT_NE(hp.state, cell_alarm);
    EXPECT_EQ(cell(1, 2).fixed_value, 1.0f);
}

// The 3 x 3 summary's crossing pass reaches the last record written: an
// exceedance that is the newest record turns its cell red at once.
TEST_F(StatusPanel, PqStatusCrossingOfTheNewestRecord) {
    pq_status_init(1);
    const uint32_t since = pq_status_state.since.seconds;
    int voltage = -1;
    for (int k = 0; k < 9; ++k)
        if (pq_status_state.cells[k].status_rule == pq_rule_journal && pq_status_state.cells[k].category == VOLTS) {
            voltage = k;
            break;
        }
    ASSERT_GE(voltage, 0);
    const uint16_t index = pq_status_state.cells[voltage].slots[0].index;
    store_transient();
    db_generic_type rec{};
    journal_data_type j{};
    j.header.record_type = DB_JOURNAL;
    j.header.time.seconds = since;
    j.journal_kind = VOLTS;
    j.value_kind = VALUE_EXC;
    j.transitions[index] = 3;
    std::memcpy(rec.bytes, &j, sizeof j);
    db_write_record(&rec);
    pq_status_refresh();
    EXPECT_EQ(pq_status_state.cells[voltage].status, 0);
}

// ------------------------------------------------------------- screen

struct poll_script {
    fake_panel* panel = nullptr;
    std::vector<std::function<void()>> steps;
    std::vector<std::vector<uint8_t>> frames;
    size_t next = 0;
};
poll_script* script = nullptr;

// The script starts with the Reports menu, once the home screen has
// dispatched its button.
bool menu_open = false;

void script_observer(const char* step) {
    if (script == nullptr) return;
    if (std::strcmp(step, "reports_menu") == 0) menu_open = true;
    if (!menu_open || std::strcmp(step, "poll_touch_word") != 0) return;
    if (script->panel->pending() != 0) return;
    script->frames.emplace_back(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
    if (script->next < script->steps.size()) {
        script->steps[script->next++]();
        return;
    }
    // A script that ran out leaves whatever is open, soft key 6 by soft key 6.
    ++script->next;
    script->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
    script->panel->feed(0x80000000u | (10u << 16) | (5 * softkey_width + 26));
}

// A language chosen after the panel was set up reaches its tiles at once:
// the names are read in the language shown whenever a tile is drawn.
std::string drawn_text;
void keep_char(uint8_t ch) { drawn_text += static_cast<char>(ch); }

TEST_F(StatusPanel, TileNamesFollowTheLanguageShown) {
    start(0);
    struct shown {
        uint32_t language;
        const char* current;  // the top middle tile, RMS Current
        const char* sag;      // the tile that counts sags
    } cases[] = {{lang_german, "Effektivstrom", "Einbruch"}, {lang_english, "RMS Current", "Sag"}};
    uint32_t sag_row = 9, sag_column = 9;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t col = 0; col < 3; ++col)
            if (cell(r, col).kind == cell_event && cell(r, col).event_kind == 0) sag_row = r, sag_column = col;
    ASSERT_LT(sag_row, 3u);
    for (const shown& c : cases) {
        SCOPED_TRACE(c.current);
        language_index = c.language;
        drawn_text.clear();
        set_text_observer(keep_char);
        status_panel_draw_cell(2, 1);
        status_panel_draw_cell(sag_row, sag_column);
        set_text_observer(nullptr);
        EXPECT_NE(drawn_text.find(c.current), std::string::npos) << drawn_text;
        EXPECT_NE(drawn_text.find(c.sag), std::string::npos) << drawn_text;
    }
    language_index = lang_english;
}

class StatusPanelScreen : public StatusPanel {
protected:
    // Monitoring started as the Start Menu starts it, which sets the panel
    // up and arms it; the records are then written straight into the store.
    void start_monitoring(uint16_t mode) {
        setup_block.monitoring_mode = mode;
        setup_block.start_now = 1;
        wait_key();
        ASSERT_EQ(+setup_block.monitoring_on, 1);
        status_panel_state.scan_position = setup_block.last_record_index;
    }
    void run(poll_script& s) {
        ASSERT_GE(setup_block.version_stamp.major, 2);
        s.panel = &panel;
        s.steps.insert(s.steps.begin(), [this] { tap_id(9); });  // Reports menu: Status
        script = &s;
        menu_open = false;
        set_step_observer(script_observer);
        open_from_home(14);
        set_step_observer(nullptr);
        script = nullptr;
    }
    // Taps the zone with this id as the table stands at the poll.
    void tap_id(int32_t id) {
        for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
            const touch_zone_type& z = touch_zone_table.zones[i];
            if (z.id != id) continue;
            tap(static_cast<uint32_t>(z.x1 + z.x2) / 2, static_cast<uint32_t>(z.y1 + z.y2) / 2);
            return;
        }
        ADD_FAILURE() << "no zone " << id;
    }
    std::function<void()> id(int32_t n) {
        return [this, n] { tap_id(n); };
    }
    std::function<void()> idle() {
        return [] {};
    }
};

// The screen shows the text as drawn at (x, y).
bool shows_text(uint32_t x, uint32_t y, int32_t font, const char* text, uint8_t color) {
    return setup_test::frame_shows_string(setup_test::current_frame(), x, y, font, text, color);
}

// The pixel in the middle of a medium tile's body.
uint8_t tile_fill(const std::vector<uint8_t>& frame, uint32_t row, uint32_t column) {
    const uint32_t x = column * 106 + 53, y = row * 72 + 21 + 8;
    return frame[y * lcd_width + x];
}

TEST_F(StatusPanelScreen, ShowsTheCountsOfTheStoreAndTheCellDialogsChangeACell) {
    start_monitoring(0);
    store_transient();
    store_event(1);
    store_event(3);
    store_event(2);
    store_transient();
    std::vector<uint8_t> counted;
    bool shows_counts = false;
    uint32_t counts_then[3] = {};
    poll_script s;
    s.steps = {
        idle(), idle(),
        [&] {
            counted.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            std::memcpy(counts_then, status_panel_state.event_counts, sizeof counts_then);
            // The swell tile (row 1, column 1) shows its count in white:
            // body x from 110, y 97..149 under its title bar.
            shows_counts = shows_text(110 + 12, (97 + 149 - 16) / 2, font_large, "1", 255) &&
                           shows_text(4 + 12, (97 + 149 - 16) / 2, font_large, "2", 255);
            tap_id(8 + 4 * 1 + 1);  // the swell tile: its menu
        },
        id(10),     // Edit Panel
        id(9),      // Status (Sag, Swell etc)
        id(10),     // Transient
        idle(), idle(),
        id(5),      // Options
        id(10),     // Large (2x2)
        id(5),      // OK
        idle(), idle(), id(6),
    };
    run(s);
    EXPECT_TRUE(shows_counts);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel.png", counted.data()));
    EXPECT_EQ(counts_then[0], 2u);  // the sag and the interruption
    EXPECT_EQ(counts_then[1], 1u);
    EXPECT_EQ(counts_then[2], 1u);  // record 0 is not examined
    // Sag and swell tiles alarmed (red in one of the two blink phases), the
    // transient tile too; the voltage tile has no limits and stays grey.
    for (uint32_t col : {0u, 1u, 2u}) {
        const uint8_t f = tile_fill(counted, 1, col);
        EXPECT_TRUE(f == 26 || f == 16) << col << " " << int(f);
    }
    EXPECT_EQ(tile_fill(counted, 2, 0), 88);

    // The edited tile counts transients now, from the records after record 0.
    const status_panel_cell& edited = cell(1, 1);
    EXPECT_EQ(edited.kind, cell_event);
    EXPECT_EQ(edited.event_kind, 2u);
    EXPECT_STREQ(edited.name, "Transient");
    EXPECT_EQ(status_panel_state.event_counts[2], 1u);
    EXPECT_EQ(status_panel_state.panel_size, 2u);
    ASSERT_GE(s.frames.size(), 13u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_cell_menu.png", s.frames[4].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_large.png", s.frames[13].data()));
}

// Cancelling the limits (a dialog larger than the tile menu) brings back the
// menu over the panel as it was, with nothing of the limits left around it.
TEST_F(StatusPanelScreen, CancelledLimitsLeaveNothingBehindTheTileMenu) {
    start_monitoring(0);
    std::vector<uint8_t> menu_before, limits, menu_after;
    poll_script s;
    s.steps = {
        idle(), idle(),
        id(8 + 4 * 2 + 0),  // the voltage tile: its menu
        [&] {
            menu_before.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            tap_id(9);  // View Limits
        },
        [&] {
            limits.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            tap_id(6);  // Cancel
        },
        [&] {
            menu_after.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
            tap_id(6);
        },
        idle(), id(6),
    };
    run(s);
    ASSERT_EQ(menu_before.size(), lcd_frame_bytes);
    ASSERT_EQ(menu_after.size(), lcd_frame_bytes);
    EXPECT_NE(limits, menu_before);
    EXPECT_TRUE(menu_after == menu_before);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_limits.png", limits.data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_menu_after_limits.png", menu_after.data()));
}

TEST_F(StatusPanelScreen, EmptyAndEventTilesAnswerInTheirMenus) {
    start_monitoring(0);
    status_panel_state.panel_size = 0;  // small: the top row is empty
    poll_script s;
    auto zone_ids = [] {
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < touch_zone_table.count; ++i) ids.push_back(touch_zone_table.zones[i].id);
        return ids;
    };
    auto has = [](const std::vector<int32_t>& ids, int32_t id) {
        for (int32_t i : ids)
            if (i == id) return true;
        return false;
    };
    std::vector<int32_t> after_graph, after_limits, menu_again;
    s.steps = {
        idle(),
        id(8 + 4 * 3 + 0),  // an empty tile of the top row
        id(8),              // View Graph
        [&] {
            after_graph = zone_ids();
            tap_id(5);  // the message box's OK
        },
        [&] {
            menu_again = zone_ids();
            tap_id(6);  // leave the menu
        },
        idle(),
        id(8 + 4 * 1 + 0),  // the sag tile
        id(9),              // View Limits
        [&] {
            after_limits = zone_ids();
            tap_id(5);
        },
        id(6), idle(), id(6),
    };
    run(s);
    // "No Data Available" and "Not Available" are message boxes with one
    // OK key; after each the cell menu is there again.
    EXPECT_TRUE(has(after_graph, 5));
    EXPECT_FALSE(has(after_graph, 8));
    EXPECT_TRUE(has(menu_again, 8) && has(menu_again, 9) && has(menu_again, 10));
    EXPECT_TRUE(has(after_limits, 5));
    EXPECT_FALSE(has(after_limits, 9));
    EXPECT_EQ(cell(3, 0).state, cell_empty);
    ASSERT_GE(s.frames.size(), 10u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_no_data.png", s.frames[4].data()));
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_not_available.png", s.frames[9].data()));
}

}  // namespace

// An alarmed tile alternates between its two colour pairs every 20 redraws.
TEST_F(StatusPanelScreen, AlarmTilesBlinkEveryTwentyRedraws) {
    start_monitoring(0);
    store_transient();
    store_event(1);
    poll_script s;
    for (int k = 0; k < 46; ++k) s.steps.push_back(idle());
    s.steps.push_back(id(6));
    run(s);
    ASSERT_GE(s.frames.size(), 46u);
    std::vector<uint8_t> fills;
    for (size_t k = 3; k < 46; ++k) fills.push_back(tile_fill(s.frames[k], 1, 0));
    // Runs of one colour, 20 redraws long between the changes.
    std::vector<size_t> changes;
    for (size_t k = 1; k < fills.size(); ++k) {
        EXPECT_TRUE(fills[k] == 26 || fills[k] == 16) << k << " " << int(fills[k]);
        if (fills[k] != fills[k - 1]) changes.push_back(k);
    }
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[1] - changes[0], 20u);
}


// The 4 x 4 panel shows a preset's nine cells in its top three rows, as the
// 3 x 3 panel does, with the tiles outside the preset below and right.
TEST_F(StatusPanelScreen, SmallPanelShowsThePresetFromTheTop) {
    start_monitoring(0);
    status_panel_state.panel_size = 0;
    std::vector<int32_t> top_of(16, -1);
    poll_script s;
    s.steps = {idle(), idle(),
               [&] {
                   for (uint32_t i = 0; i < touch_zone_table.count; ++i) {
                       const touch_zone_type& z = touch_zone_table.zones[i];
                       if (z.id >= 8 && z.id < 24) top_of[static_cast<size_t>(z.id - 8)] = z.y2;
                   }
               },
               id(6)};
    run(s);
    ASSERT_GE(s.frames.size(), 3u);
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/status_panel_small.png", s.frames[2].data()));
    // Cell rows 2, 1, 0 from the top down; row 3 at the bottom.
    for (uint32_t column = 0; column < 4; ++column) {
        EXPECT_GT(top_of[4 * 2 + column], top_of[4 * 1 + column]) << column;
        EXPECT_GT(top_of[4 * 1 + column], top_of[4 * 0 + column]) << column;
        EXPECT_GT(top_of[4 * 0 + column], top_of[4 * 3 + column]) << column;
        EXPECT_GT(top_of[4 * 2 + column], 200) << column;
    }
}
