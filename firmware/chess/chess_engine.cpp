/*
 * Plays chess on one global board of 64 squares, numbered from 0 at the top left to 63 at the
 * bottom right, with White moving towards lower numbers. Moves are generated without regard to the
 * king's safety; callers make a move on the real board, test the king and take the move back, so
 * the two calls must pair up on the history stack. Black's answer comes from the opening book or
 * from a search over its moves and White's replies. Board and work buffers are shared, so the code
 * is not re-entrant.
 */
#include "chess/chess_engine.h"

#include <initializer_list>

#include "base/console.h"
#include "base/hw_hooks.h"
#include "display/dialogs.h"

// Both arrays describe the live board and must change together; an empty square holds chess_empty
// in each.
uint16_t chess_piece_types[64];
uint16_t chess_piece_colors[64];

// A step that wraps round the board's edge lands on a square of the wrong
// colour, so every edge test of the generator and the attack test is a
// colour comparison.
const uint8_t chess_square_colors[64] = {
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
};

// Indexed by piece type. The last entry gives an empty square the value 0, so a move without a
// capture can be looked up like a capture.
const int16_t chess_piece_values[7] = {100, 300, 325, 500, 900, 10000, 0};

chess_history_entry chess_history[chess_history_size];
// The number of moves on the stack and also the index of the next entry to write. Entries from
// here upwards survive a take-back, and the replay steps forwards through them.
uint32_t chess_history_top;
// Indexed by side, then type. Making and taking back moves leaves the counts alone, so
// chess_count_pieces has to refresh them.
uint16_t chess_piece_counts[2][7];
uint16_t chess_moves_made;
chess_book_state_type chess_book_state;

namespace {

// Two characters a square, the second a filler. Upper case is White, and a character that is no
// piece letter makes an empty square.
const char start_board[] =
    "r n b q k b n r "
    "p p p p p p p p "
    "- + - + - + - + "
    "+ - + - + - + - "
    "- + - + - + - + "
    "+ - + - + - + - "
    "P P P P P P P P "
    "R N B Q K B N R ";

// Moves made and taken back since the watchdog was last served.
uint16_t hook_counter;

bool on_board(int32_t square) { return square >= 0 && square < 64; }

bool is_empty(int32_t square) { return chess_piece_types[square] == chess_empty; }

uint16_t other_side(uint16_t side) { return side == chess_white ? chess_black : chess_white; }

// A target the side may move to: on the board and not its own piece.
bool may_land(uint16_t side, int32_t square) {
    return on_board(square) && chess_piece_colors[square] != side;
}

void serve_hook_counter() {
    // The counter climbs to 10 before it is cleared, so the watchdog is served on every eleventh
    // call.
    if (hook_counter == 10) {
        hw_hook_service();
        hook_counter = 0;
    } else {
        ++hook_counter;
    }
}

// The side's king is attacked; a side without a king counts as attacked.
bool king_attacked(uint16_t side) {
    const uint16_t king = chess_find_piece(side, chess_king);
    // A missing king comes back as 64 and has to be tested first, as chess_attack_count would
    // answer 0 for it.
    return king >= 64 || chess_attack_count(king) > 0;
}

void generate_pawn(uint16_t side, int32_t square, uint16_t attack_flag, chess_move* buffer, uint32_t* count) {
    // The board is numbered from Black's side, so White steps by -8 and Black by +8. The double
    // step needs no bounds test: the home row is checked first, and from there both squares ahead
    // exist, as with 52, 44 and 36.
    const int32_t forward = side == chess_white ? -8 : 8;
    const int32_t home_row = side == chess_white ? 6 : 1;
    const uint16_t enemy = other_side(side);
    const int32_t one = square + forward;
    if (on_board(one) && is_empty(one)) chess_add_pawn_move(uint16_t(square), uint16_t(one), buffer, count);
    const int32_t two = square + 2 * forward;
    if (square / 8 == home_row && is_empty(one) && is_empty(two))
        chess_add_normal_move(uint16_t(square), uint16_t(two), buffer, count);
    const int32_t captures[2] = {forward + 1, forward - 1};  // -7, -9 or +9, +7
    const int32_t order[2] = {side == chess_white ? captures[0] : captures[1],
                              side == chess_white ? captures[1] : captures[0]};
    for (int32_t step : order) {
        const int32_t target = square + step;
        // A true diagonal step keeps the square colour. From 55 on the right edge, -7 leads to 48
        // on the left edge, which has the other colour and is skipped.
        if (!on_board(target) || chess_square_colors[target] != chess_square_colors[square]) continue;
        // attack_flag also admits empty diagonal squares, which a pawn attacks but cannot move to,
        // so a list made with it is not a list of playable moves.
        if (chess_piece_colors[target] == enemy || (attack_flag && is_empty(target)))
            chess_add_pawn_move(uint16_t(square), uint16_t(target), buffer, count);
    }
}

void generate_steps(uint16_t side, int32_t square, const int32_t* steps, int n, bool same_color,
                    chess_move* buffer, uint32_t* count) {
    for (int i = 0; i < n; ++i) {
        const int32_t target = square + steps[i];
        if (!may_land(side, target)) continue;
        // same_color says what a true step does: a knight's jump and a king's straight step change
        // the square colour, a king's diagonal step keeps it. A knight's +10 from 7 wraps to 17,
        // which has the same colour, and is dropped.
        const bool same = chess_square_colors[target] == chess_square_colors[square];
        if (same != same_color) continue;
        chess_add_normal_move(uint16_t(square), uint16_t(target), buffer, count);
    }
}

void generate_diagonals(uint16_t side, int32_t square, chess_move* buffer, uint32_t* count) {
    static const int32_t rays[4] = {7, 9, -7, -9};
    for (int32_t ray : rays) {
        int32_t at = square;
        for (;;) {
            const int32_t next = at + ray;
            // The comparison is with the previous square of the ray, so a wrap is noticed at the
            // step where it happens. An own piece ends the ray before its square is added, an
            // enemy piece after it.
            if (!on_board(next) || chess_square_colors[next] != chess_square_colors[at]) break;
            if (chess_piece_colors[next] == side) break;
            chess_add_normal_move(uint16_t(square), uint16_t(next), buffer, count);
            if (!is_empty(next)) break;
            at = next;
        }
    }
}

void generate_lines(uint16_t side, int32_t square, chess_move* buffer, uint32_t* count) {
    static const int32_t rays[4] = {1, -1, 8, -8};
    for (int32_t ray : rays) {
        int32_t at = square;
        for (;;) {
            const int32_t next = at + ray;
            if (!on_board(next)) break;
            // A sideways ray ends where the row number changes, while rays of 8 simply run off the
            // board.
            if ((ray == 1 || ray == -1) && next / 8 != square / 8) break;
            if (chess_piece_colors[next] == side) break;
            chess_add_normal_move(uint16_t(square), uint16_t(next), buffer, count);
            if (!is_empty(next)) break;
            at = next;
        }
    }
}

// Castling needs only the king on its square, the side's own rook in the
// corner and the squares between them empty: there are no castling rights.
// A rook of the other colour does not qualify, because making the move
// would turn it into one of the mover's.
void generate_castling(uint16_t side, int32_t square, chess_move* buffer, uint32_t* count) {
    // White's king on 60 with a rook on 63 and 61 and 62 empty may go to 62; towards the other
    // corner the rook is on 56 and the king goes to 58.
    const int32_t king_home = side == chess_white ? 60 : 4;
    if (square != king_home) return;
    auto own_rook = [side](int32_t s) {
        return chess_piece_types[s] == chess_rook && chess_piece_colors[s] == side;
    };
    if (own_rook(king_home + 3) && is_empty(king_home + 1) && is_empty(king_home + 2))
        chess_add_move(uint16_t(square), uint16_t(king_home + 2), chess_move_castling, buffer, count);
    if (own_rook(king_home - 4) && is_empty(king_home - 3) && is_empty(king_home - 2) && is_empty(king_home - 1))
        chess_add_move(uint16_t(square), uint16_t(king_home - 2), chess_move_castling, buffer, count);
}

// Walks from low to high by step; true when every square between is empty.
// With the row test a step onto a square of the previous square's colour
// (a wrap round the edge) ends the walk without an attack.
bool clear_walk(int32_t low, int32_t high, int32_t step, bool wrap_test) {
    int32_t at = low;
    for (;;) {
        const int32_t next = at + step;
        if (next > high) return false;
        // From 7 to 8 by a step of 1 the square colour stays the same, which gives the change of
        // row away. A step of 8 changes the colour, so the test does not disturb it.
        if (wrap_test && chess_square_colors[next] == chess_square_colors[at]) return false;
        // Must come before the empty test: high is the square of one of the two pieces concerned,
        // and an occupied end would otherwise count as a blocked path.
        if (next == high) return true;
        if (!is_empty(next)) return false;
        at = next;
    }
}

void move_rook_for_castling(uint16_t to, bool back, uint16_t side) {
    // The king's target square identifies the rook. For 62 it goes from 63 to 61, or from 61 to 63
    // when back is set; another target leaves the board unchanged.
    int32_t corner = -1;
    int32_t beside = -1;
    if (to == 62) corner = 63, beside = 61;
    else if (to == 58) corner = 56, beside = 59;
    else if (to == 6) corner = 7, beside = 5;
    else if (to == 2) corner = 0, beside = 3;
    if (corner < 0) return;
    const int32_t source = back ? beside : corner;
    const int32_t target = back ? corner : beside;
    chess_piece_types[target] = chess_piece_types[source];
    chess_piece_colors[target] = side;
    chess_piece_types[source] = chess_empty;
    chess_piece_colors[source] = chess_empty;
}

// Writes rows 0 to 7 counted from the top, whereas chess_user_move reads ranks 1 to 8 from the
// same fields: square 52 is row 6 here and rank 2 there.
void set_move_fields(chess_game_type* game, const chess_history_entry& entry) {
    game->from_row = entry.from / 8;
    game->from_column = entry.from % 8;
    game->to_row = entry.to / 8;
    game->to_column = entry.to % 8;
}

}  // namespace

// ------------------------------------------------------------ game

void chess_set_board(const char* text_board) {
    for (int square = 0; square < 64; ++square) {
        const char c = text_board[square * 2];
        uint16_t type = chess_empty;
        uint16_t color = chess_empty;
        switch (c) {
            case 'P': type = chess_pawn, color = chess_white; break;
            case 'N': type = chess_knight, color = chess_white; break;
            case 'B': type = chess_bishop, color = chess_white; break;
            case 'R': type = chess_rook, color = chess_white; break;
            case 'Q': type = chess_queen, color = chess_white; break;
            case 'K': type = chess_king, color = chess_white; break;
            case 'p': type = chess_pawn, color = chess_black; break;
            case 'n': type = chess_knight, color = chess_black; break;
            case 'b': type = chess_bishop, color = chess_black; break;
            case 'r': type = chess_rook, color = chess_black; break;
            case 'q': type = chess_queen, color = chess_black; break;
            case 'k': type = chess_king, color = chess_black; break;
            default: break;
        }
        chess_piece_types[square] = type;
        chess_piece_colors[square] = color;
    }
}

void chess_new_game(chess_game_type* game) {
    chess_set_board(start_board);
    // The record gets pointers, not copies, so whatever is drawn from it shows the engine's board
    // at that moment, trial moves included.
    game->piece_types = chess_piece_types;
    game->piece_colors = chess_piece_colors;
    game->white_counts = chess_piece_counts[chess_white];
    game->black_counts = chess_piece_counts[chess_black];
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
    chess_history_top = 0;
    chess_book_state.in_book = 1;
    chess_book_state.depth = 0;
    chess_book_state.next_index = 0;
}

void chess_init_style(chess_game_type* game, uint16_t clock) {
    game->value_row = 0;
    // Gives 0 to 3 and changes every four units of the clock: 27 / 4 is 6, and 6 % 4 is 2.
    game->style = uint16_t((clock / 4) % 4);
    game->material_flag = 1;
}

void chess_count_pieces(chess_game_type* game, uint16_t side) {
    if (side > chess_black) return;
    uint16_t* counts = side == chess_white ? game->white_counts : game->black_counts;
    if (counts == nullptr) counts = chess_piece_counts[side];
    for (int t = 0; t < 7; ++t) counts[t] = 0;
    for (int square = 0; square < 64; ++square)
        if (chess_piece_colors[square] == side && chess_piece_types[square] < chess_empty)
            ++counts[chess_piece_types[square]];
}

// ------------------------------------------------------------ moves

void chess_add_move(uint16_t from, uint16_t to, uint16_t type, chess_move* buffer, uint32_t* count) {
    // Needs *count below the buffer size on entry and leaves it so. At the limit the count is held
    // at the last slot, and further moves overwrite that slot.
    buffer[*count] = chess_move{from, to, type};
    ++*count;
    if (*count >= chess_move_buffer_size) {
        *count = chess_move_buffer_size - 1;
        put_console_text(" MAX_MOVEBUF_1 ");
    }
}

void chess_add_normal_move(uint16_t from, uint16_t to, chess_move* buffer, uint32_t* count) {
    chess_add_move(from, to, chess_move_normal, buffer, count);
}

void chess_add_pawn_move(uint16_t from, uint16_t to, chess_move* buffer, uint32_t* count) {
    const uint16_t row = to / 8;
    // A pawn reaching an end row becomes two entries, queen before knight. Rook and bishop are not
    // generated, although chess_make_move can carry them out.
    if (row == 0 || row == 7) {
        chess_add_move(from, to, chess_move_promote_queen, buffer, count);
        chess_add_move(from, to, chess_move_promote_knight, buffer, count);
    } else {
        chess_add_normal_move(from, to, buffer, count);
    }
}

uint32_t chess_generate_moves(uint16_t side, uint16_t square, uint16_t attack_flag, chess_move* buffer) {
    static const int32_t knight_steps[8] = {6, 10, 15, 17, -6, -10, -15, -17};
    static const int32_t king_lines[4] = {1, 8, -1, -8};
    static const int32_t king_diagonals[4] = {7, 9, -7, -9};
    uint32_t count = 0;
    // A square of 64 or more means the whole board. The list may contain moves that leave the
    // side's own king attacked; callers find those by making the move.
    const int32_t first = square < 64 ? square : 0;
    const int32_t last = square < 64 ? square : 63;
    for (int32_t s = first; s <= last; ++s) {
        if (chess_piece_colors[s] != side) continue;
        switch (chess_piece_types[s]) {
            case chess_pawn: generate_pawn(side, s, attack_flag, buffer, &count); break;
            case chess_knight: generate_steps(side, s, knight_steps, 8, false, buffer, &count); break;
            case chess_bishop: generate_diagonals(side, s, buffer, &count); break;
            case chess_rook: generate_lines(side, s, buffer, &count); break;
            case chess_queen:
                generate_diagonals(side, s, buffer, &count);
                generate_lines(side, s, buffer, &count);
                break;
            case chess_king:
                generate_steps(side, s, king_lines, 4, false, buffer, &count);
                generate_steps(side, s, king_diagonals, 4, true, buffer, &count);
                generate_castling(side, s, buffer, &count);
                break;
            default: break;
        }
    }
    return count;
}

uint16_t chess_find_piece(uint16_t color, uint16_t type) {
    for (uint16_t square = 0; square < 64; ++square)
        if (chess_piece_colors[square] == color && chess_piece_types[square] == type) return square;
    // No square has this number. king_attacked takes it as an attacked king and chess_king_status
    // as a mate.
    return 64;
}

uint16_t chess_attack_count(uint16_t square) {
    if (square >= 64) return 0;
    // The attackers are the side opposite to the piece on the square, so the count for one square
    // can change its meaning after a capture there.
    const uint16_t attacker = uint16_t(chess_piece_colors[square] ^ 1);
    const uint8_t here = chess_square_colors[square];
    uint16_t count = 0;
    for (int32_t j = 0; j < 64; ++j) {
        if (j == square || chess_piece_colors[j] != attacker) continue;
        const uint16_t type = chess_piece_types[j];
        if (type == chess_pawn || type >= chess_empty) continue;
        const int32_t low = j < square ? j : square;
        const int32_t high = j < square ? square : j;
        const int32_t d = high - low;
        const bool same_color = chess_square_colors[j] == here;
        bool hit = false;
        // Distance alone is ambiguous at the edges: 7 and 8 differ by 1 but lie on different rows,
        // which their equal colour shows. A distance of 8 is one row up or down and needs no
        // colour test.
        switch (type) {
            case chess_knight: hit = !same_color && (d == 6 || d == 10 || d == 15 || d == 17); break;
            case chess_king: hit = (d == 1 && !same_color) || ((d == 7 || d == 9) && same_color) || d == 8; break;
            default: break;
        }
        bool diagonal_hit = false;
        if ((type == chess_bishop || type == chess_queen) && same_color) {
            // 63 divides by both 9 and 7 and is the long diagonal from 0 to 63, so 9 has to be
            // tried first. Crossing the edge would have swapped the colour, and the ends are known
            // to match, so this walk needs no wrap test.
            const int32_t step = d % 9 == 0 ? 9 : d % 7 == 0 ? 7 : 0;
            if (step != 0 && clear_walk(low, high, step, false)) diagonal_hit = hit = true;
        }
        if (type == chess_rook || (type == chess_queen && !diagonal_hit)) {
            // A distance under 8 can still span two rows, as from 6 to 9; the wrap test rejects
            // that at the step from 7 to 8.
            const int32_t step = d % 8 == 0 ? 8 : d < 8 ? 1 : 0;
            if (step != 0 && clear_walk(low, high, step, true)) hit = true;
        }
        if (hit) ++count;
    }
    // Pawns attack diagonally forwards, on squares of their own colour.
    const uint16_t occupant = chess_piece_colors[square];
    // White pawns attack from higher numbers and Black ones from lower. A White pawn on 52 attacks
    // 43 and 45, which find it at +9 and +7.
    if (occupant == chess_black || occupant == chess_empty) {
        for (int32_t p : {square + 7, square + 9})
            if (on_board(p) && chess_square_colors[p] == here && chess_piece_types[p] == chess_pawn &&
                chess_piece_colors[p] == chess_white)
                ++count;
    } else if (occupant == chess_white) {
        for (int32_t p : {square - 7, square - 9})
            if (on_board(p) && chess_square_colors[p] == here && chess_piece_types[p] == chess_pawn &&
                chess_piece_colors[p] == chess_black)
                ++count;
    }
    return count;
}

int32_t chess_legal_move_count(uint16_t square) {
    // This buffer is separate from the lists of chess_search, which calls in here while it is
    // still walking them. The result is the number of legal moves less 10000: three moves give
    // -9997, none gives -10000.
    static chess_move buffer[chess_move_buffer_size];
    if (square >= 64) return -10000;
    const uint16_t side = chess_piece_colors[square];
    if (side > chess_black) return -10000;
    const uint32_t n = chess_generate_moves(side, 64, 0, buffer);
    int32_t legal = 0;
    for (uint32_t i = 0; i < n; ++i) {
        chess_make_move(&buffer[i], buffer[i].type, side);
        if (!king_attacked(side)) ++legal;
        chess_take_back_move();
    }
    return legal - 10000;
}

int32_t chess_king_status(uint16_t square) {
    if (square >= 64) return -10000;
    // Without a check the answer is 0, however many moves are left. In check it starts at -10000
    // for mate, and -9999 means a single way out; chess_user_move and chess_search compare against
    // these figures.
    if (chess_attack_count(square) == 0) return 0;
    return chess_legal_move_count(square);
}

void chess_make_move(const chess_move* move, uint16_t type, uint16_t side) {
    if (move->to >= 64 || move->from >= 64) {
        put_console_text(" dest bug2");
        return;
    }
    const uint16_t from = move->from;
    const uint16_t to = move->to;
    // The captured type must be stored before the target square is overwritten, or the move could
    // not be taken back.
    chess_history[chess_history_top] = chess_history_entry{from, to, type, chess_piece_types[to], side};
    chess_piece_types[to] = chess_piece_types[from];
    chess_piece_colors[to] = chess_piece_colors[from];
    chess_piece_types[from] = chess_empty;
    chess_piece_colors[from] = chess_empty;
    switch (type) {
        case chess_move_castling: move_rook_for_castling(to, false, side); break;
        case chess_move_promote_queen: chess_piece_types[to] = chess_queen; break;
        case chess_move_promote_rook: chess_piece_types[to] = chess_rook; break;
        case chess_move_promote_bishop: chess_piece_types[to] = chess_bishop; break;
        case chess_move_promote_knight: chess_piece_types[to] = chess_knight; break;
        default: break;
    }
    // Trial moves count too, and a take-back does not lower the figure, so after a search it tells
    // how many moves were tried. It is a uint16_t and wraps after 65535.
    ++chess_moves_made;
    ++chess_history_top;
    // Keeps the index inside the array, but makes and take-backs would no longer pair up from here
    // on. chess_user_move tests for room before it lets the stack grow.
    if (chess_history_top >= chess_history_size) chess_history_top = chess_history_size - 1;
}

void chess_take_back_move() {
    if (chess_history_top == 0) return;
    --chess_history_top;
    // The entry stays in the array, where chess_step_history reads it both for the move just
    // undone and for stepping forwards again.
    const chess_history_entry e = chess_history[chess_history_top];
    chess_piece_types[e.from] = chess_piece_types[e.to];
    chess_piece_colors[e.from] = e.side;
    chess_piece_types[e.to] = e.captured;
    chess_piece_colors[e.to] = e.captured != chess_empty ? other_side(e.side) : uint16_t(chess_empty);
    if (e.type == chess_move_castling) move_rook_for_castling(e.to, true, e.side);
    // A promoted piece goes back as a pawn. The range test needs the promotion types to be
    // adjacent, with queen first and knight last.
    if (e.type >= chess_move_promote_queen && e.type <= chess_move_promote_knight)
        chess_piece_types[e.from] = chess_pawn;
}

void chess_step_history(chess_game_type* game, uint16_t direction) {
    chess_history_entry entry;
    if (direction == 0) {
        if (chess_history_top == 0) return;
        chess_take_back_move();
        entry = chess_history[chess_history_top];
    } else {
        if (chess_history_top >= chess_history_size - 1) return;
        // Steps forwards through an entry that a take-back left above the top. The caller must
        // first make sure that one is there, by comparing replay_cursor with game_end.
        entry = chess_history[chess_history_top];
        const chess_move move{entry.from, entry.to, entry.type};
        chess_make_move(&move, entry.type, entry.side);
    }
    set_move_fields(game, entry);
    game->side_to_move = other_side(game->side_to_move);
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
    game->replay_cursor = uint16_t(chess_history_top);
}

void chess_user_move(chess_game_type* game) {
    static chess_move buffer[chess_move_buffer_size];
    game->side_to_move = chess_white;
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
    if (game->from_row < 1 || game->from_row > 8 || game->to_row < 1 || game->to_row > 8 ||
        game->from_column > 7 || game->to_column > 7) {
        game->state = chess_state_illegal;
        return;
    }
    // Turns rank and column into a square: rank 2, column 4 gives 4 + (8 - 2) * 8 = 52.
    const uint16_t from = uint16_t(game->from_column + (8 - game->from_row) * 8);
    const uint16_t to = uint16_t(game->to_column + (8 - game->to_row) * 8);
    // Tested before the move itself, so a mated position is reported as such whichever squares
    // were touched.
    if (chess_king_status(chess_find_piece(chess_white, chess_king)) == -10000) {
        game->state = chess_state_white_mated;
        return;
    }
    game->state = chess_state_play;
    // The history must hold this move and everything the search stacks on it.
    if (chess_history_top + chess_history_reserve > chess_history_size) {
        game->state = chess_state_illegal;
        return;
    }
    const uint32_t n = chess_generate_moves(chess_white, 64, 0, buffer);
    bool found = false;
    for (uint32_t i = 0; i < n && !found; ++i) {
        // The matching entry supplies the move type: a king sent from 60 to 62 is found as
        // castling and takes its rook along.
        if (buffer[i].from != from || buffer[i].to != to) continue;
        found = true;
        chess_move move = buffer[i];
        // The loop stops at the first match, so the knight entry for the same squares is not
        // reached and the user's pawn becomes a queen.
        if (chess_piece_types[from] == chess_pawn && (to / 8 == 0 || to / 8 == 7))
            move.type = chess_move_promote_queen;
        chess_make_move(&move, move.type, chess_white);
        if (king_attacked(chess_white)) {
            chess_take_back_move();
            game->state = chess_state_self_check;
        }
    }
    if (!found) game->state = chess_state_illegal;
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
}

// ------------------------------------------------------------ engine

uint16_t chess_evaluate(uint16_t side) {
    // Adds one point for an empty square and the piece value for an enemy piece, other than the
    // king, that the side could take; a piece attacked twice counts once. With 32 empty squares
    // and a knight and a pawn attacked the result is 32 + 300 + 100 = 432.
    static chess_move buffer[chess_move_buffer_size];
    bool attacked[64] = {};
    const uint32_t n = chess_generate_moves(side, 64, 1, buffer);
    for (uint32_t i = 0; i < n; ++i) attacked[buffer[i].to] = true;
    const uint16_t opponent = other_side(side);
    uint16_t value = 0;
    for (int square = 0; square < 64; ++square) {
        if (chess_piece_types[square] == chess_empty) {
            value = uint16_t(value + 1);
        } else if (chess_piece_colors[square] == opponent && chess_piece_types[square] != chess_king &&
                   attacked[square]) {
            value = uint16_t(value + chess_piece_values[chess_piece_types[square]]);
        }
    }
    return value;
}

uint16_t chess_book_lookup(chess_move* move, uint16_t* index, uint16_t* depth) {
    // The scan treats the book as a flat list in which replies follow their move one depth deeper.
    // It skips deeper entries, which belong to other lines, and gives up at a shallower one, where
    // the branch ends. From depth 0 it looks for White's move at depth 1 and answers with the
    // first entry of depth 2 behind it. The caller's values change only on success.
    const uint32_t target = uint32_t(*depth) + 1;
    uint32_t i = *index;
    bool user_found = false;
    for (; i < chess_book_size; ++i) {
        const chess_book_entry& e = chess_opening_book[i];
        if (e.depth < target) return 0;
        if (e.depth > target) continue;
        if (e.from == move->from && e.to == move->to) {
            user_found = true;
            break;
        }
    }
    if (!user_found) return 0;
    for (++i; i < chess_book_size; ++i) {
        const chess_book_entry& e = chess_opening_book[i];
        if (e.depth < target + 1) return 0;
        if (e.depth > target + 1) continue;
        move->from = e.from;
        move->to = e.to;
        *depth = uint16_t(target + 1);
        *index = uint16_t(i + 1);
        return 1;
    }
    return 0;
}

// Stays in force until chess_new_game; chess_search then goes straight to its own calculation.
void chess_leave_book() { chess_book_state.in_book = 0; }

namespace {

struct scored_move {
    chess_move move;
    int16_t score;
};

// The book's answer, when it is one of Black's legal moves: a book line
// met through another move order, or after a replay, must not move a
// square that does not hold a Black piece.
bool book_move_is_legal(const chess_move& book_move, chess_move* made) {
    static chess_move buffer[chess_move_buffer_size];
    const uint32_t n = chess_generate_moves(chess_black, 64, 0, buffer);
    for (uint32_t i = 0; i < n; ++i) {
        if (buffer[i].from != book_move.from || buffer[i].to != book_move.to) continue;
        chess_make_move(&buffer[i], chess_move_normal, chess_black);
        const bool legal = !king_attacked(chess_black);
        chess_take_back_move();
        if (legal) {
            *made = buffer[i];
            return true;
        }
    }
    return false;
}

bool play_book_move(chess_game_type* game) {
    // The book is followed by the last entry on the stack, which has to be White's move.
    if (chess_history_top == 0) return false;
    const chess_history_entry& last = chess_history[chess_history_top - 1];
    chess_move move{last.from, last.to, chess_move_normal};
    // A working copy, so the stored book position advances only when the reply is really played.
    chess_book_state_type state = chess_book_state;
    if (!chess_book_lookup(&move, &state.next_index, &state.depth)) return false;
    chess_move legal;
    if (!book_move_is_legal(move, &legal)) return false;
    chess_book_state = state;
    chess_make_move(&legal, chess_move_normal, chess_black);
    game->book_entry = uint16_t(chess_book_state.next_index - 1);
    game->score = 0;
    return true;
}

}  // namespace

void chess_search(chess_game_type* game) {
    // The evaluations and king tests called inside the loops fill static buffers of their own, so
    // the list being walked stays intact.
    static chess_move black_moves[chess_move_buffer_size];
    static chess_move white_replies[chess_move_buffer_size];
    static scored_move legal[chess_move_buffer_size];
    game->state = chess_state_play;
    game->book_entry = 0;
    bool moved = false;
    if (chess_book_state.in_book) {
        moved = play_book_move(game);
        if (!moved) chess_book_state.in_book = 0;
    }
    if (!moved) {
        // The first stage ranks Black's legal moves: Black's gain in chess_evaluate less White's
        // gain, plus twice the captured piece. Taking a knight while both evaluations rise by 20
        // scores 20 - 20 + 2 * 300 = 600.
        const int32_t e0 = chess_evaluate(chess_white);
        const int32_t e1 = chess_evaluate(chess_black);
        const uint32_t n = chess_generate_moves(chess_black, 64, 0, black_moves);
        uint32_t legal_count = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const chess_move& m = black_moves[i];
            const uint16_t captured = chess_piece_types[m.to];
            chess_make_move(&m, m.type, chess_black);
            if (!king_attacked(chess_black)) {
                const int32_t e0_after = chess_evaluate(chess_white);
                const int32_t e1_after = chess_evaluate(chess_black);
                const int32_t score = (e1_after - e1) - (e0_after - e0) + 2 * chess_piece_values[captured];
                legal[legal_count++] = scored_move{m, int16_t(score)};
            }
            chess_take_back_move();
            serve_hook_counter();
        }
        if (legal_count == 0) {
            game->state = chess_state_black_mated;
        } else {
            // Highest first; equal scores keep the order of generation.
            for (uint32_t pass = 0; pass + 1 < legal_count; ++pass)
                for (uint32_t j = 0; j + 1 < legal_count - pass; ++j)
                    if (legal[j].score < legal[j + 1].score) {
                        const scored_move t = legal[j];
                        legal[j] = legal[j + 1];
                        legal[j + 1] = t;
                    }
            int32_t best = -99999999;
            uint32_t best_index = 0;
            for (uint32_t i = 0; i < legal_count; ++i) {
                const chess_move& m = legal[i].move;
                chess_make_move(&m, m.type, chess_black);
                // The second stage judges a Black move by White's replies. The start value lies
                // far above real figures and remains if no reply enters a branch below, so such a
                // move beats the others.
                int32_t worst = 99999999;
                int32_t penalty = 0;
                const uint32_t replies = chess_generate_moves(chess_white, 64, 0, white_replies);
                for (uint32_t r = 0; r < replies; ++r) {
                    const chess_move& reply = white_replies[r];
                    const uint16_t taken = chess_piece_types[reply.to];
                    chess_make_move(&reply, reply.type, chess_white);
                    const int32_t h = chess_king_status(chess_find_piece(chess_black, chess_king));
                    // True for -10000, where the reply mates Black, and for -9999, where Black is
                    // in check with one way out. The figure then goes into worst in place of a
                    // material sum.
                    if (h < -9998) {
                        if (h < worst) worst = h;
                    } else if (!king_attacked(chess_white)) {
                        // penalty runs on across the replies, so it sums up what White could take:
                        // replies taking a pawn and then a knight bring it to -400. A reply that
                        // leaves the target square attacked costs a further quarter of the piece
                        // standing there.
                        penalty -= chess_piece_values[taken];
                        if (chess_attack_count(m.to) > 0)
                            penalty -= chess_piece_values[chess_piece_types[m.to]] / 4;
                        if (penalty < worst) worst = penalty;
                    }
                    chess_take_back_move();
                    serve_hook_counter();
                }
                // The comparison is strict, so of equal moves the first is kept, which is the one
                // ranked higher in the first stage.
                if (worst > best) {
                    best = worst;
                    best_index = i;
                }
                chess_take_back_move();
                game->score = legal[i].score;
            }
            // At -10000 the replies offer nothing better than a mate, and the top move of the
            // first ranking is played.
            const chess_move& play = best == -10000 ? legal[0].move : legal[best_index].move;
            chess_make_move(&play, play.type, chess_black);
        }
    }
    // Reports the last move on the stack: Black's answer, or White's move if Black had none.
    if (chess_history_top > 0) set_move_fields(game, chess_history[chess_history_top - 1]);
    game->moves_made = chess_moves_made;
    if (game->state != chess_state_black_mated) game->state = chess_state_play;
    // Cursor and end meet at the new top, so playing on from a replayed position drops the old
    // continuation.
    game->replay_cursor = uint16_t(chess_history_top);
    game->game_end = uint16_t(chess_history_top);
    if (chess_king_status(chess_find_piece(chess_white, chess_king)) == -10000)
        game->state = chess_state_white_mated;
}

void chess_computer_move(chess_game_type* game) {
    hw_hook_service();
    open_progress_dialog(0, 100, "Black is thinking", 0, 1);
    chess_moves_made = 0;
    game->state = chess_state_play;
    game->side_to_move = chess_black;
    // material_flag below is worked out from these counts, so they must be fresh. They are taken
    // again after the search, which moves pieces without counting.
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
    const uint16_t* black = chess_piece_counts[chess_black];
    // Cleared by the loss of a third pawn, the last rook or the queen: of 8 pawns 5 are left then,
    // below the 6 needed.
    game->material_flag =
        (black[chess_pawn] >= 6 && black[chess_rook] >= 1 && black[chess_queen] >= 1) ? 1 : 0;
    chess_search(game);
    chess_count_pieces(game, chess_white);
    chess_count_pieces(game, chess_black);
    hw_hook_service();
    close_progress_dialog();
}
