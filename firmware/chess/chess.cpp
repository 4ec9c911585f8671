/*
 * Runs a touch-screen chess game in one loop: one touch picks the origin cell, the next the
 * destination, the engine checks and makes the move and then answers as Black. The engine owns the
 * position; the game record points to its board and carries the move, the state and the replay
 * position between the two. The bare board is saved, and later redraws restore it before adding
 * frames, pieces and texts. A state other than normal play is reported at the top of the loop.
 */
#include "chess/chess.h"

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/upcalls.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "measure/dsp_memory.h"

namespace {

constexpr color_index board_background = color_white;
constexpr color_index cell_dark = 137;   // a1 and its like
constexpr color_index cell_light = 221;
constexpr color_index frame_color = 46;
constexpr color_index panel_color = 88;
constexpr color_index white_body = 232;
constexpr color_index white_outline = 16;
constexpr color_index black_body = 16;
constexpr color_index black_outline = 88;
constexpr color_index black_losses_ink = 16;

const char intro_text[] = "You are the White Player. No enpassant. Move King 2 squares to castle.";
const char menu_key[] = "6=Menu";
const char ok_key[] = "5=OK";

// The game's own drawing context; the drawing parts may also be called
// before the screen has set it up.
struct game_context_type {
    draw_context_type context;
    bool ready = false;
} game_context;

// Sets the context up on first use, and again after chess_screen has cleared ready. The bold font
// is selected at that moment, so code that changes the font has to select it back, as
// chess_draw_status does.
draw_context_type* game_ctx() {
    if (!game_context.ready) {
        init_draw_context(context_display, &game_context.context);
        set_font(font_bold, &game_context.context);
        game_context.ready = true;
    }
    return &game_context.context;
}

constexpr uint32_t status_prompt_x = 243;

const char* state_text(uint16_t state) {
    switch (state) {
        case chess_state_illegal: return "Illegal Move.";
        case chess_state_white_mated: return "Your King is in Checkmate.";
        case chess_state_self_check: return "You tried to put your King in Check.";
        case chess_state_black_mated: return "My King is in Checkmate.";
        default: return "";
    }
}

// The first key touched; the watchdog is served before the wait.
key_code serviced_key() {
    hw_hook_service();
    return wait_for_key();
}

// Rebuilds the screen after the replay menu, which dropped the touch zones and saved a board
// without the side panels. The save comes before the pieces and the menu key, so a later restore
// wipes both.
void draw_play_screen(const chess_game_type* game) {
    chess_draw_board(1);
    chess_draw_panels();
    save_screen(game_ctx());
    chess_draw_pieces(game);
    chess_draw_captured(game);
    draw_softkeys(menu_key);
    update_display(game_ctx());
}

// Valid once the engine has filled the move fields, which then hold rows 0 to 7 from the top.
// chess_screen puts ranks 1 to 8 into the same fields for chess_user_move, and those would frame
// other cells.
void frame_engine_move(const chess_game_type* game) {
    chess_draw_move_frame(game->to_row, game->to_column);
    chess_draw_move_frame(game->from_row, game->from_column);
}

}  // namespace

// Screen y grows upwards, so the row from the top is turned round first. Square 52 has column 4
// and r 1, and its cell starts at x 122, y 32. A cell is 26 pixels wide on a pitch of 30, which
// leaves a gap for the move frames.
void chess_draw_board(uint16_t with_zones) {
    clear_touch_zones();
    set_draw_color(board_background, game_ctx());
    fill_rect(0, 0, lcd_width - 1, lcd_height - 1, game_ctx());
    for (uint16_t square = 0; square < 64; ++square) {
        const uint32_t column = square % 8;
        const uint32_t r = 7 - square / 8;  // counted from the bottom
        const uint32_t x = column * 30 + 2;
        const uint32_t y = r * 30 + 2;
        set_draw_color((r + column) % 2 == 0 ? cell_dark : cell_light, game_ctx());
        fill_rect(x, y, x + 25, y + 25, game_ctx());
        if (with_zones)
            add_touch_zone(chess_cell_zone_base + square, int32_t(x), int32_t(y), int32_t(x + 25), int32_t(y + 25), 0);
    }
}

void chess_draw_panels() {
    set_draw_color(panel_color, game_ctx());
    draw_round_box(246, 173, 314, 235, 1, game_ctx());
    draw_round_box(246, 23, 314, 85, 1, game_ctx());
}

void chess_draw_piece(uint32_t x, uint32_t y, uint16_t type, uint16_t color) {
    // An empty square's type lies above the king's, so chess_draw_pieces can pass the whole board
    // without testing for pieces.
    if (type > chess_king) return;
    const bool white = color == chess_white;
    set_draw_color(white ? white_body : black_body, game_ctx());
    draw_mono_bitmap(x, y, 3, chess_picture_size, chess_piece_bodies[type].data(), game_ctx());
    set_draw_color(white ? white_outline : black_outline, game_ctx());
    draw_mono_bitmap(x, y, 3, chess_picture_size, chess_piece_outlines[type].data(), game_ctx());
}

void chess_draw_pieces(const chess_game_type* game) {
    for (uint16_t square = 0; square < 64; ++square) {
        const uint32_t row = square / 8;  // from the top
        const uint32_t column = square % 8;
        chess_draw_piece(column * 30 + 4, 214 - row * 30, game->piece_types[square], game->piece_colors[square]);
    }
}

void chess_draw_move_frame(uint16_t row, uint16_t column) {
    if (row > 7 || column > 7) return;
    // Two rectangles, each reaching one pixel further than the other in one direction, make a
    // frame two pixels thick in the gap round the cell. For column 4 the vertical lines are at x
    // 119, 120, 149 and 150, while the cell fills 122 to 147.
    const uint32_t x = uint32_t(column) * 30;
    const uint32_t y = 210 - uint32_t(row) * 30;
    set_draw_color(frame_color, game_ctx());
    draw_rect(x, y - 1, x + 29, y + 30, line_solid, game_ctx());
    draw_rect(x - 1, y, x + 30, y + 29, line_solid, game_ctx());
}

// Losses are the starting number less the current count, so chess_count_pieces must have refreshed
// the counts. With six pawns left the line reads Pawn and 2, with seven just Pawn.
void chess_draw_captured(const chess_game_type* game) {
    static const char* const names[5] = {"Pawn", "Knight", "Bishop", "Rook", "Queen"};
    static const int32_t start_counts[5] = {8, 2, 2, 2, 1};
    set_font(font_bold, game_ctx());
    const uint16_t* counts[2] = {game->white_counts, game->black_counts};
    const color_index inks[2] = {color_white, black_losses_ink};
    const uint32_t tops[2] = {222, 72};
    for (int side = 0; side < 2; ++side) {
        set_draw_color(inks[side], game_ctx());
        uint32_t y = tops[side];
        bool any = false;
        for (int type = 0; type < 5; ++type) {
            const int32_t lost = start_counts[type] - int32_t(counts[side][type]);
            if (lost == 0) continue;
            any = true;
            draw_string_at(253, y, names[type], game_ctx());
            if (lost > 1) {
                move_text_cursor(295, y, game_ctx());
                draw_printf(game_ctx(), "%d", int(lost));
            }
            y -= 11;
        }
        // With nothing lost y still has its starting value, so the text starts at 204 or 54, the
        // middle height of its panel.
        if (!any) draw_string_at(253, y - 18, "No pieces\ncaptured.", game_ctx());
    }
}

void chess_draw_status(const chess_game_type* game) {
    // Prints after the engine's move: chess_user_move leaves White as the side to move, so the
    // call that follows the user's move draws nothing.
    if (game->state != chess_state_play || game->side_to_move != chess_black) return;
    set_font(font_small, game_ctx());
    set_draw_color(color_ink, game_ctx());
    move_text_cursor(253, 159, game_ctx());
    draw_printf(game_ctx(), "Pv:%d, Pa:%d\nA:%d, CS:%d\nn:%d\nS:%d", int(game->value_row), int(game->style),
                int(game->material_flag), int(game->book_entry), int(game->moves_made), int(game->score));
    set_font(font_bold, game_ctx());
    set_draw_color(frame_color, game_ctx());
    // Its longest line is 71 pixels in bold, and a character is drawn only
    // where a whole cell still fits: from the status's own margin the full
    // stop would fall off the screen, so the prompt starts just right of
    // the board.
    move_text_cursor(status_prompt_x, uint32_t(game_ctx()->text_y), game_ctx());
    draw_printf(game_ctx(), "\n\nYour move,\nWhite player.");
}

// Keys 1 and 2 make one step and wait again; keys 3 and 4 set run, and the loop then steps by
// itself to an end of the game. Steps change the engine's real board, so play goes on from the
// position shown on return.
uint8_t chess_replay_menu(chess_game_type* game) {
    chess_draw_board(0);
    save_screen(game_ctx());
    chess_draw_pieces(game);
    int run = 0;  // 1 forwards, -1 backwards, 0 none
    for (;;) {
        if (run == 0) {
            // Only the keys shown answer.
            clear_touch_zones();
            set_draw_color(color_ink, game_ctx());
            if (game->replay_cursor < game->game_end) {
                draw_softkey_at(252, 150, "1=>");
                draw_softkey_at(252, 96, "3=>>");
            }
            if (game->replay_cursor > 0) {
                draw_softkey_at(252, 123, "2=<");
                draw_softkey_at(252, 69, "4=<<");
            }
            draw_softkey_at(252, 42, ok_key);
            draw_softkey_at(252, 15, "6=Quit");
            update_display(game_ctx());
            const key_code key = serviced_key();
            int step = 0;
            switch (key) {
                case 1: step = game->replay_cursor < game->game_end ? 1 : 0; break;
                case 2: step = game->replay_cursor > 0 ? -1 : 0; break;
                case 3: run = 1; break;
                case 4: run = -1; break;
                case 5: return 5;
                case 6: return 6;
                default: break;
            }
            if (step == 0) continue;
            run = 0;
            restore_screen(game_ctx());
            chess_step_history(game, step > 0 ? 1 : 0);
            frame_engine_move(game);
            chess_draw_pieces(game);
            update_display(game_ctx());
            continue;
        }
        // Keeps replay_cursor between 0 and game_end. The test has to be made here because
        // chess_step_history does not know where the game ended.
        const bool can_move = run > 0 ? game->replay_cursor < game->game_end : game->replay_cursor > 0;
        if (!can_move) {
            run = 0;
            continue;
        }
        restore_screen(game_ctx());
        chess_step_history(game, run > 0 ? 1 : 0);
        frame_engine_move(game);
        chess_draw_pieces(game);
        update_display(game_ctx());
    }
}

void chess_screen() {
    static chess_game_type game;
    // Acquisition is stopped for the game and left as it was found: a data
    // file being viewed keeps the live service off.
    const uint16_t acquisition_was_on = acquisition_on;
    acq_service_off();
    game_context.ready = false;
    chess_draw_board(1);
    chess_draw_panels();
    save_screen(game_ctx());

    // The record is static and has to be cleared for a new game. chess_new_game must run before
    // the pieces are drawn, as it supplies the board pointers they are read through.
    game = chess_game_type{};
    game.state = chess_state_play;
    chess_new_game(&game);
    chess_init_style(&game, uint16_t(current_time_seconds() % 64));
    chess_draw_pieces(&game);
    draw_softkeys(menu_key);
    update_display(game_ctx());
    message_box(intro_text, ok_key);

    // 0 waits for the origin cell, 1 for the destination. The origin is kept as rank 1 to 8 and
    // column 0 to 7, the form chess_user_move expects.
    uint16_t phase = 0;
    uint16_t origin_rank = 0;
    uint16_t origin_column = 0;
    bool open_menu = false;
    for (;;) {
        // The restore removes the frames of the attempted move before the message appears. After a
        // mate the replay menu opens without a touch; the other states let the user choose again.
        if (game.state != chess_state_play) {
            restore_screen(game_ctx());
            chess_draw_pieces(&game);
            chess_draw_captured(&game);
            update_display(game_ctx());
            message_box(state_text(game.state), ok_key);
            phase = 0;
            if (game.state == chess_state_white_mated || game.state == chess_state_black_mated) {
                open_menu = true;
            } else {
                draw_softkeys(menu_key);
            }
            game.state = chess_state_play;
        }
        key_code key = 6;
        if (!open_menu) {
            key = serviced_key();
            beep_click();
            while (key_hook_still_pressed() == 1) {
            }
        }
        open_menu = false;
        if (key == 6) {
            const uint16_t end = game.game_end;
            if (chess_replay_menu(&game) == 6) {
                if (acquisition_was_on) acq_service_on();
                return;
            }
            // The book knows only the line played to the end.
            if (game.replay_cursor != end) chess_leave_book();
            // Replay steps flip the side to move, but the user plays White from whatever position
            // was left.
            game.side_to_move = chess_white;
            draw_play_screen(&game);
            continue;
        }
        if (key < chess_cell_zone_base || key >= chess_cell_zone_base + 64) continue;
        // Key 59 is square 52: column 4, row 6 from the top, rank 2.
        const uint16_t square = uint16_t(key - chess_cell_zone_base);
        const uint16_t column = square % 8;
        const uint16_t row = square / 8;  // from the top
        const uint16_t rank = uint16_t(8 - row);
        if (phase == 0) {
            // The origin is not tested here. An empty cell, a black piece or the same cell touched
            // twice fails in chess_user_move, and the message that follows drops the selection.
            origin_rank = rank;
            origin_column = column;
            chess_draw_move_frame(row, column);
            update_display(game_ctx());
            phase = 1;
            continue;
        }
        // Also takes the menu key away; it comes back after the engine's answer or after a
        // message.
        restore_screen(game_ctx());
        chess_draw_move_frame(row, column);
        chess_draw_move_frame(uint16_t(8 - origin_rank), origin_column);
        game.side_to_move = chess_white;
        game.from_row = origin_rank;
        game.from_column = origin_column;
        game.to_row = rank;
        game.to_column = column;
        chess_user_move(&game);
        chess_draw_pieces(&game);
        chess_draw_captured(&game);
        chess_draw_status(&game);
        update_display(game_ctx());
        phase = 0;
        if (game.state != chess_state_play) continue;
        game.side_to_move = chess_black;
        chess_computer_move(&game);
        restore_screen(game_ctx());
        draw_softkeys(menu_key);
        // Without a Black move the fields still describe White's, so there is nothing to frame and
        // the loop top reports the end.
        if (game.state == chess_state_black_mated) continue;
        frame_engine_move(&game);
        chess_draw_pieces(&game);
        chess_draw_captured(&game);
        chess_draw_status(&game);
        update_display(game_ctx());
    }
}

namespace {

// Touch calibration opens the game through the table.
[[maybe_unused]] const bool filled = [] {
    upcalls.chess_screen = chess_screen;
    return true;
}();

}  // namespace
