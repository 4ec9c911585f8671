#include "chess/chess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "link/vantor.h"
#include "measure/dsp_memory.h"
#include "support/fake_panel.h"
#include "support/frame_png.h"

namespace {

constexpr uint32_t press_word(uint32_t x, uint32_t y) { return 0x80000000u | (y << 16) | x; }

uint16_t sq(const char* name) { return uint16_t((name[0] - 'a') + (8 - (name[1] - '0')) * 8); }

uint8_t pixel(uint32_t x, uint32_t y) { return lcd_frame_buffer[y * lcd_width + x]; }

class chess_screen_test : public ::testing::Test {
 protected:
    void SetUp() override {
        ASSERT_TRUE(panel.running());
        ASSERT_EQ(Init4Win(), 0);
        instrument_identity.instrument_type = 1;
        select_softkey_skin();
        clear_touch_zones();
        acquisition_on = 1;
    }
    void tap(uint32_t x, uint32_t y) {
        panel.feed(press_word(x, y));
        panel.feed(press_word(x, y));
    }
    // The centre of a cell, named as on the board.
    void tap_cell(const char* name) {
        const uint16_t s = sq(name);
        tap((s % 8) * 30 + 14, (7 - s / 8) * 30 + 14);
    }
    void tap_softkey(uint32_t n) { tap((n - 1) * 53 + 26, 10); }
    // "5=OK" of the message box that shows the text.
    void tap_box_ok(const char* text) {
        std::vector<uint8_t> frame(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
        const touch_zone_table_type zones = touch_zone_table;
        clear_touch_zones();
        layout_message_box(text, 120, "5=OK");
        ASSERT_EQ(touch_zone_table.count, 1u);
        const touch_zone_type z = touch_zone_table.zones[0];
        std::memcpy(lcd_frame_buffer, frame.data(), lcd_frame_bytes);
        touch_zone_table = zones;
        tap(uint32_t(z.x1 + z.x2) / 2, uint32_t(z.y1 + z.y2) / 2);
    }
    static constexpr const char* intro = "You are the White Player. No enpassant. Move King 2 squares to castle.";
    // The keys of the replay menu stand in a column at x 252.
    void tap_menu_key(uint32_t y) { tap(278, y + 10); }
    static constexpr uint32_t menu_forward = 150, menu_back = 123, menu_run_forward = 96, menu_run_back = 69,
                              menu_ok = 42, menu_quit = 15;

    // Runs the game; a script that does not end it fails the test instead
    // of hanging it: after a while the game is left through its keys.
    void run_game() {
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        std::thread guard([&] {
            for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!done) {
                rescued = true;
                tap(291, 10);
                tap(278, 25);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        chess_screen();
        done = true;
        guard.join();
        EXPECT_FALSE(rescued) << "the script did not end the game";
        EXPECT_EQ(panel.pending(), 0u);
    }

    fake_panel panel;
};

TEST_F(chess_screen_test, ScriptedGameWithReplay) {
    tap_box_ok(intro);
    // An empty cell as the piece to move.
    tap_cell("e4");
    tap_cell("e5");
    tap_box_ok("Illegal Move.");
    tap_cell("e2");
    tap_cell("e4");  // answered e7-e5 from the book
    tap_cell("g1");
    tap_cell("f3");  // answered b8-c6
    tap_softkey(6);
    tap_menu_key(menu_run_back);
    tap_menu_key(menu_run_forward);
    tap_menu_key(menu_back);
    tap_menu_key(menu_back);
    tap_menu_key(menu_ok);  // play on after 1. e4 e5
    tap_cell("d2");
    tap_cell("d4");
    tap_softkey(6);
    tap_menu_key(menu_quit);
    run_game();

    EXPECT_EQ(acquisition_on, 1);
    ASSERT_EQ(chess_history_top, 4u);
    const struct { const char *from, *to; } expected[] = {{"e2", "e4"}, {"e7", "e5"}, {"d2", "d4"}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(chess_history[i].from, sq(expected[i].from)) << i;
        EXPECT_EQ(chess_history[i].to, sq(expected[i].to)) << i;
    }
    EXPECT_EQ(chess_history[3].side, chess_black);
    EXPECT_EQ(chess_piece_types[sq("g1")], chess_knight);  // the undone Nf3
    EXPECT_EQ(chess_book_state.in_book, 0);

    // The last frame is the replay menu over the final position.
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/chess_replay.png", lcd_frame_buffer));
    EXPECT_EQ(pixel(2, 2), 137);    // a1 is dark
    EXPECT_EQ(pixel(33, 2), 221);   // b1 light
    EXPECT_EQ(pixel(240, 120), 255);
    // The white king's body on e1, the black king's on e8.
    bool white_body = false, black_body = false;
    for (uint32_t y = 4; y < 28; ++y)
        for (uint32_t x = 124; x < 148; ++x) white_body |= pixel(x, y) == 232;
    for (uint32_t y = 214; y < 238; ++y)
        for (uint32_t x = 124; x < 148; ++x) black_body |= pixel(x, y) == 16;
    EXPECT_TRUE(white_body);
    EXPECT_TRUE(black_body);
}

TEST_F(chess_screen_test, ReplayOfANewGameOffersOnlyOkAndQuit) {
    tap_box_ok(intro);
    tap_softkey(6);
    // Keys not shown do nothing.
    tap_menu_key(menu_forward);
    tap_menu_key(menu_run_back);
    tap_menu_key(menu_ok);
    tap_softkey(6);
    tap_menu_key(menu_quit);
    acquisition_on = 0;  // a data file being viewed
    run_game();
    EXPECT_EQ(acquisition_on, 0);
    EXPECT_EQ(chess_history_top, 0u);
    EXPECT_EQ(pixel(278, menu_forward + 10), 255);
    EXPECT_EQ(pixel(278, menu_back + 10), 255);
    EXPECT_NE(pixel(253, menu_ok + 10), 255);
    EXPECT_NE(pixel(253, menu_quit + 10), 255);
}

// The origin chosen before the menu stays chosen after it.
TEST_F(chess_screen_test, OriginSurvivesTheMenu) {
    tap_box_ok(intro);
    tap_cell("d2");
    tap_softkey(6);
    tap_menu_key(menu_ok);
    tap_cell("d4");  // the destination; d7-d5 from the book
    tap_softkey(6);
    tap_menu_key(menu_quit);
    run_game();
    ASSERT_EQ(chess_history_top, 2u);
    EXPECT_EQ(chess_history[0].from, sq("d2"));
    EXPECT_EQ(chess_history[1].to, sq("d5"));
}

}  // namespace

namespace {

std::vector<uint8_t> after_move;
fake_panel* watched = nullptr;
void snapshot_after_reply(const char* step) {
    // The first key wait after the engine's reply, with four words left.
    if (std::strcmp(step, "poll_touch_word") == 0 && watched && watched->pending() == 4 && after_move.empty())
        after_move.assign(lcd_frame_buffer, lcd_frame_buffer + lcd_frame_bytes);
}

}  // namespace

TEST_F(chess_screen_test, YourMovePromptFitsTheScreen) {
    tap_box_ok(intro);
    tap_cell("e2");
    tap_cell("e4");
    tap_softkey(6);
    tap_menu_key(menu_quit);
    watched = &panel;
    set_step_observer(snapshot_after_reply);
    run_game();
    set_step_observer(nullptr);
    watched = nullptr;
    ASSERT_FALSE(after_move.empty());
    EXPECT_TRUE(write_frame_png(test_output_dir() + "/chess_your_move.png", after_move.data()));
    // The prompt's last line is on the screen whole, full stop included:
    // somewhere right of the board, drawing it again changes nothing.
    bool whole = false;
    draw_context_type c;
    init_draw_context(context_display, &c);
    set_font(font_bold, &c);
    const uint8_t prompt_color = 46;
    for (uint32_t y = 80; y < 170 && !whole; ++y)
        for (uint32_t x = 240; x <= 253 && !whole; ++x) {
            std::memcpy(lcd_frame_buffer, after_move.data(), lcd_frame_bytes);
            set_draw_color(prompt_color, &c);
            draw_string_at(x, y, "White player.", &c);
            const bool all_drawn = c.text_x == int32_t(x + string_width("White player.", font_bold));
            whole = all_drawn && std::memcmp(lcd_frame_buffer, after_move.data(), lcd_frame_bytes) == 0;
        }
    EXPECT_TRUE(whole) << "\"White player.\" is cut";
}
