#pragma once

// The rules and the opponent of the chess game: two parallel 64-entry board
// arrays, a pseudo-legal move generator that doubles as the attack map, make
// and take-back on a move history, the check and mate test, an opening book
// and a two-ply search that picks Black's move. The user is White.
//
// Squares run row by row from Black's side: 0 is a8, 7 is h8, 56 is a1 and
// 63 is h1; row 0 is rank 8. White pawns move towards lower numbers.
#include <cstdint>

// Piece types and colours as the board arrays hold them.
enum chess_piece : uint16_t {
    chess_pawn = 0,
    chess_knight = 1,
    chess_bishop = 2,
    chess_rook = 3,
    chess_queen = 4,
    chess_king = 5,
    chess_empty = 6,
};
enum chess_side : uint16_t {
    chess_white = 0,
    chess_black = 1,
    // chess_empty (6) marks an empty square in chess_piece_colors.
};

// Move types.
enum chess_move_kind : uint16_t {
    chess_move_normal = 1,
    chess_move_castling = 2,
    chess_move_promote_queen = 4,
    chess_move_promote_rook = 5,
    chess_move_promote_bishop = 6,
    chess_move_promote_knight = 7,
};

// Game states the screen reports.
enum chess_state : uint16_t {
    chess_state_play = 0,
    chess_state_illegal = 1,      // the move is not one of White's moves
    chess_state_white_mated = 3,  // White is checkmated
    chess_state_self_check = 5,   // the move would leave White's king attacked
    chess_state_black_mated = 7,  // Black has no legal move
};

struct chess_move {
    uint16_t from;
    uint16_t to;
    uint16_t type;
};
static_assert(sizeof(chess_move) == 6);

constexpr uint32_t chess_move_buffer_size = 150;

struct chess_history_entry {
    uint16_t from;
    uint16_t to;
    uint16_t type;
    uint16_t captured;  // piece type taken on `to`, chess_empty for none
    uint16_t side;      // colour of the side that moved
};
static_assert(sizeof(chess_history_entry) == 10);

constexpr uint32_t chess_history_size = 500;
// A user move needs room for itself, the two search plies and the king-status
// test under them; with less room left the move is refused.
constexpr uint32_t chess_history_reserve = 4;

struct chess_book_entry {
    uint8_t depth;  // 1 = a White first move, 2 = Black's reply, ...
    uint8_t from;
    uint8_t to;
};
static_assert(sizeof(chess_book_entry) == 3);

constexpr uint32_t chess_book_size = 442;

// The record the screen shares with the engine.
struct chess_game_type {
    // The user's move on input (rank 1..8 and column 0..7); the last engine
    // move on output (row 0..7 from the top and column).
    uint16_t from_row;
    uint16_t from_column;
    uint16_t to_row;
    uint16_t to_column;
    uint16_t* piece_types;
    uint16_t* piece_colors;
    uint16_t value_row;      // always 0
    uint16_t style;          // 0..3, from the clock
    uint16_t material_flag;  // Black still has 6 pawns, a rook and a queen
    uint16_t* white_counts;  // [7] by piece type
    uint16_t* black_counts;
    uint16_t moves_made;    // moves made during the last search
    uint16_t side_to_move;  // chess_white or chess_black
    uint16_t book_entry;    // book entry of the last engine move, 0 none
    int16_t score;          // of the last search
    uint16_t state;         // chess_state
    uint16_t replay_cursor;  // history index shown
    uint16_t game_end;       // history top after the engine's last move
};

// ------------------------------------------------------------ board state

extern uint16_t chess_piece_types[64];
extern uint16_t chess_piece_colors[64];
extern const uint8_t chess_square_colors[64];  // (row + column) mod 2
extern const int16_t chess_piece_values[7];
extern chess_history_entry chess_history[chess_history_size];
extern uint32_t chess_history_top;
extern uint16_t chess_piece_counts[2][7];
extern const chess_book_entry chess_opening_book[chess_book_size];
// Moves made since the count was last reset (the search statistics).
extern uint16_t chess_moves_made;

// Book state.
struct chess_book_state_type {
    uint16_t in_book;
    uint16_t depth;
    uint16_t next_index;
};
extern chess_book_state_type chess_book_state;

// ------------------------------------------------------------ game

void chess_new_game(chess_game_type* game);
// Style = (clock div 4) mod 4; the screen passes the second count mod 64.
void chess_init_style(chess_game_type* game, uint16_t clock);
void chess_count_pieces(chess_game_type* game, uint16_t side);
// Sets the board from a 64-cell text board (one character and a blank per
// square, in square order; P N B R Q K White, p n b r q k Black).
void chess_set_board(const char* text_board);

// ------------------------------------------------------------ moves

// Pseudo-legal moves of `side` from every square (square 64) or from one,
// written into buffer (150 entries); with attack_flag pawns also "capture"
// empty squares. Returns the number written.
uint32_t chess_generate_moves(uint16_t side, uint16_t square, uint16_t attack_flag, chess_move* buffer);
void chess_add_move(uint16_t from, uint16_t to, uint16_t type, chess_move* buffer, uint32_t* count);
void chess_add_normal_move(uint16_t from, uint16_t to, chess_move* buffer, uint32_t* count);
// A target on row 0 or 7 gives a queen and then a knight promotion.
void chess_add_pawn_move(uint16_t from, uint16_t to, chess_move* buffer, uint32_t* count);

// The lowest square holding the piece, 64 when none.
uint16_t chess_find_piece(uint16_t color, uint16_t type);
// Pieces of the colour other than the square's piece's that attack it.
uint16_t chess_attack_count(uint16_t square);
// Moves of the square's side that leave its king unattacked, minus 10000.
int32_t chess_legal_move_count(uint16_t square);
// -10000 for a square of 64 or more; 0 when not attacked; otherwise
// chess_legal_move_count (-10000 mate, -9999 check with one way out).
int32_t chess_king_status(uint16_t square);

void chess_make_move(const chess_move* move, uint16_t type, uint16_t side);
void chess_take_back_move();
// direction 0 backwards, 1 forwards.
void chess_step_history(chess_game_type* game, uint16_t direction);

// Validates and makes White's move from the game record; sets the state.
void chess_user_move(chess_game_type* game);

// ------------------------------------------------------------ engine

uint16_t chess_evaluate(uint16_t side);
// Finds Black's answer to `move` in the book from index at depth; on
// success writes the answer into move and advances index and depth.
uint16_t chess_book_lookup(chess_move* move, uint16_t* index, uint16_t* depth);
// The book is not consulted again in this game.
void chess_leave_book();
void chess_search(chess_game_type* game);
void chess_computer_move(chess_game_type* game);
