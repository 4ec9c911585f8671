/*
 * Checks the chess engine by loading positions, making moves and comparing the boards, move lists,
 * states and book replies with known values. Moves enter either as raw chess_move values, for both
 * sides and without a legality test, or through the game record as the user's White moves,
 * answered by the engine as Black. The board, the move history and the book state are globals of
 * the engine, so the fixture starts a new game before each test and results are read straight from
 * those globals and the record. The history is a stack: moves made directly have to be taken back
 * in reverse order for an earlier board to return.
 */
#include "chess/chess_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"

namespace {

// Kept at namespace scope because the sink is a plain function and has no test object to write to.
std::string console_text;
void capture_console(const char* data, std::size_t n) { console_text.append(data, n); }

// A position written as eight rank strings from rank 8 down, one character
// a square ('.' empty), in the notation of the text board.
void set_position(const char* ranks) {
    // Two characters a square and a closing zero: square i goes to board[2 * i] with a space after
    // it, so e1, square 60, lands at index 120.
    char board[129];
    for (int i = 0; i < 64; ++i) {
        board[i * 2] = ranks[i];
        board[i * 2 + 1] = ' ';
    }
    board[128] = 0;
    chess_set_board(board);
    // Moves stacked on the former position would be taken back onto the new board, so the history
    // is emptied along with the change.
    chess_history_top = 0;
}

// Squares count from a8 = 0 along the ranks down to h1 = 63: e4 gives 4 + (8 - 4) * 8 = 36. The
// name is not checked, so it must be a lower case file and a digit 1 to 8.
uint16_t sq(const char* name) { return uint16_t((name[0] - 'a') + (8 - (name[1] - '0')) * 8); }

// chess_find_piece answers 64 when the piece is not on the board. The range test comes first so
// that 64 never reaches the attack count, and a side whose king is gone counts as unsafe.
bool king_safe(uint16_t side) {
    const uint16_t k = chess_find_piece(side, chess_king);
    return k < 64 && chess_attack_count(k) == 0;
}

// Counts the legal move sequences of the given length. The generator also returns moves that leave
// the own king attacked, so each move is made first, counted only if the king is safe, and taken
// back in either case. Every level needs its own buffer because the loop goes on with it after the
// recursion. The depth must be at least 1: the recursion ends at exactly 1, and 0 would run past
// it.
uint64_t perft(uint16_t side, int depth) {
    chess_move moves[chess_move_buffer_size];
    // An origin of 64 asks for the moves of all the side's pieces; a square number below 64 limits
    // the list to the piece standing there. The third argument is the attack flag, off here.
    const uint32_t n = chess_generate_moves(side, 64, 0, moves);
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        chess_make_move(&moves[i], moves[i].type, side);
        if (king_safe(side)) total += depth == 1 ? 1 : perft(uint16_t(side ^ 1), depth - 1);
        chess_take_back_move();
    }
    return total;
}

// A snapshot of the two board arrays, to show that a take-back or a refused move leaves the pieces
// as they were. It covers neither the history nor the game record, so tests check
// chess_history_top separately.
struct board_copy {
    uint16_t types[64];
    uint16_t colors[64];
    void take() {
        std::memcpy(types, chess_piece_types, sizeof types);
        std::memcpy(colors, chess_piece_colors, sizeof colors);
    }
    bool same() const {
        return std::memcmp(types, chess_piece_types, sizeof types) == 0 &&
               std::memcmp(colors, chess_piece_colors, sizeof colors) == 0;
    }
};

class chess_engine : public ::testing::Test {
 protected:
    void SetUp() override {
        console_text.clear();
        set_console_sink(capture_console);
        // Zeroed before the new game, so that a field the engine does not set has a known value in
        // each test.
        std::memset(&game, 0, sizeof game);
        chess_new_game(&game);
        chess_init_style(&game, 0);
    }
    void TearDown() override { set_console_sink(nullptr); }

    // The user's move in the game record's terms (rank 1..8 and column).
    void user(const char* from, const char* to) {
        // The record's rows mean different things in the two directions. The user's e2 goes in as
        // rank 2, column 4, while the engine's e7 comes back as row 1 counted from the top, column
        // 4, which engine_from turns into 1 * 8 + 4 = 12, the same as sq("e7").
        game.from_row = uint16_t(from[1] - '0');
        game.from_column = uint16_t(from[0] - 'a');
        game.to_row = uint16_t(to[1] - '0');
        game.to_column = uint16_t(to[0] - 'a');
        chess_user_move(&game);
    }
    // The engine's last move as squares.
    uint16_t engine_from() const { return uint16_t(game.from_row * 8 + game.from_column); }
    uint16_t engine_to() const { return uint16_t(game.to_row * 8 + game.to_column); }

    chess_game_type game;
};

TEST_F(chess_engine, StartPositionFromTheTextBoard) {
    EXPECT_EQ(chess_piece_types[sq("a8")], chess_rook);
    EXPECT_EQ(chess_piece_colors[sq("a8")], chess_black);
    EXPECT_EQ(chess_piece_types[sq("e1")], chess_king);
    EXPECT_EQ(chess_piece_colors[sq("e1")], chess_white);
    EXPECT_EQ(chess_piece_types[sq("d4")], chess_empty);
    EXPECT_EQ(chess_piece_colors[sq("d4")], chess_empty);
    EXPECT_EQ(sq("a8"), 0);
    EXPECT_EQ(sq("h1"), 63);
    // Indexed by piece type: eight pawns, two of each paired piece, one queen and one king. The
    // seventh entry stays 0.
    const uint16_t start[7] = {8, 2, 2, 2, 1, 1, 0};
    for (int t = 0; t < 7; ++t) {
        EXPECT_EQ(game.white_counts[t], start[t]);
        EXPECT_EQ(game.black_counts[t], start[t]);
    }
    // Row plus column, modulo 2: a8 gives 0 and b8 gives 1, so 0 marks the light squares.
    for (int s = 0; s < 64; ++s) EXPECT_EQ(chess_square_colors[s], ((s / 8) + (s % 8)) % 2);
}

TEST_F(chess_engine, StyleFromTheClock) {
    // The cases fit a style that changes every four clock units and wraps after four styles: 15 /
    // 4 = 3, while 16 / 4 = 4 comes round to 0 again.
    const struct { uint16_t clock, style; } cases[] = {{0, 0}, {3, 0}, {4, 1}, {15, 3}, {16, 0}, {63, 3}};
    for (const auto& c : cases) {
        chess_init_style(&game, c.clock);
        EXPECT_EQ(game.style, c.style) << c.clock;
        EXPECT_EQ(game.value_row, 0);
        EXPECT_EQ(game.material_flag, 1);
    }
}

// Up to depth 4 from the start no castling, en passant or promotion can
// happen, so the counts are those of standard chess.
TEST_F(chess_engine, PerftFromTheStart) {
    const uint64_t expected[] = {20, 400, 8902, 197281};
    for (int depth = 1; depth <= 4; ++depth) EXPECT_EQ(perft(chess_white, depth), expected[depth - 1]) << depth;
    board_copy start;
    chess_new_game(&game);
    start.take();
    // A walk over 400 positions that pairs each move with a take-back has to end on the board and
    // history it began with.
    perft(chess_white, 2);
    EXPECT_TRUE(start.same());
    EXPECT_EQ(chess_history_top, 0u);
}

// An end game without castling; en passant first shows at depth 3.
TEST_F(chess_engine, PerftOfARookEnding) {
    set_position(
        "........"
        "..p....."
        "...p...."
        "KP.....r"
        ".R...p.k"
        "........"
        "....P.P."
        "........");
    EXPECT_EQ(perft(chess_white, 1), 14u);
    EXPECT_EQ(perft(chess_white, 2), 191u);
}

// The generator's moves with the attack flag, gathered by origin, are the
// attackers chess_attack_count finds on every occupied square.
TEST_F(chess_engine, AttackCountAgreesWithTheGenerator) {
    // A fixed seed makes a failing board come back on the next run. The generator relies on
    // unsigned wrap-around and hands out bits 16 to 30, as the low bits of such a sequence repeat
    // after a short period.
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const char pieces[] = "PNBRQKpnbrqk";
    for (int round = 0; round < 300; ++round) {
        char ranks[65];
        // About a third of the squares are filled, with any mix of pieces. Kings may be missing or
        // stand several times, which is fine here because attacks are counted and no move is made.
        for (int i = 0; i < 64; ++i) ranks[i] = next() % 3 == 0 ? pieces[next() % 12] : '.';
        // No pawns on the last rows.
        for (int i = 0; i < 8; ++i) {
            if (ranks[i] == 'P' || ranks[i] == 'p') ranks[i] = '.';
            if (ranks[56 + i] == 'P' || ranks[56 + i] == 'p') ranks[56 + i] = '.';
        }
        ranks[64] = 0;
        set_position(ranks);
        for (uint16_t s = 0; s < 64; ++s) {
            if (chess_piece_colors[s] > chess_black) continue;
            chess_move moves[chess_move_buffer_size];
            const uint16_t attacker = uint16_t(chess_piece_colors[s] ^ 1);
            // Marked by origin instead of counting moves, so that a pawn which captures onto the
            // last row and could be listed once for each promotion is still one attacker.
            bool from[64] = {};
            const uint32_t n = chess_generate_moves(attacker, 64, 1, moves);
            for (uint32_t i = 0; i < n; ++i)
                if (moves[i].to == s && moves[i].type != chess_move_castling) from[moves[i].from] = true;
            uint16_t expected = 0;
            for (bool f : from) expected = uint16_t(expected + f);
            ASSERT_EQ(chess_attack_count(s), expected) << ranks << " square " << s;
        }
    }
}

TEST_F(chess_engine, MakeAndTakeBackRestoreTheBoard) {
    // The second position has kings and rooks on their home squares and a pawn of each side one
    // step from its last row, so that random play can also reach castling and promotion.
    const char* positions[] = {
        nullptr,  // the start
        "r...k..r" "P......." "........" "........" "........" "........" ".......p" "R...K..R",
    };
    uint32_t seed = 99;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (const char* p : positions) {
        for (int game_no = 0; game_no < 40; ++game_no) {
            if (p) set_position(p); else chess_new_game(&game);
            board_copy start;
            start.take();
            std::vector<board_copy> seen;
            uint16_t side = chess_white;
            int made = 0;
            for (int ply = 0; ply < 60; ++ply) {
                chess_move moves[chess_move_buffer_size];
                const uint32_t n = chess_generate_moves(side, 64, 0, moves);
                if (n == 0) break;
                board_copy before;
                before.take();
                // seen[i] is the board before ply i. After three moves the first take-back must
                // bring back seen[2], then seen[1], then seen[0], so a wrong undo is reported at
                // its own ply and not just at the end.
                seen.push_back(before);
                const chess_move& m = moves[next() % n];
                chess_make_move(&m, m.type, side);
                ++made;
                side = uint16_t(side ^ 1);
                // The random moves are not filtered for king safety, so a king can be captured.
                // The game stops there, and that capture is undone with the rest.
                if (chess_find_piece(chess_white, chess_king) == 64 || chess_find_piece(chess_black, chess_king) == 64)
                    break;
            }
            for (int i = made - 1; i >= 0; --i) {
                chess_take_back_move();
                ASSERT_TRUE(seen[size_t(i)].same()) << "ply " << i;
            }
            EXPECT_TRUE(start.same());
            EXPECT_EQ(chess_history_top, 0u);
        }
    }
}

TEST_F(chess_engine, CastlingMovesTheRookAndBack) {
    set_position(
        "r...k..r"
        "........"
        "........"
        "........"
        "........"
        "........"
        "........"
        "R...K..R");
    board_copy start;
    start.take();
    chess_move moves[chess_move_buffer_size];
    const uint32_t n = chess_generate_moves(chess_white, sq("e1"), 0, moves);
    std::vector<uint16_t> castles;
    for (uint32_t i = 0; i < n; ++i)
        if (moves[i].type == chess_move_castling) castles.push_back(moves[i].to);
    // The comparison fixes the order as well: king side first, then queen side.
    EXPECT_EQ(castles, (std::vector<uint16_t>{sq("g1"), sq("c1")}));
    const struct { const char *king_to, *rook_from, *rook_to; uint16_t side; } cases[] = {
        {"g1", "h1", "f1", chess_white}, {"c1", "a1", "d1", chess_white},
        {"g8", "h8", "f8", chess_black}, {"c8", "a8", "d8", chess_black}};
    for (const auto& c : cases) {
        // A castling move names the king's squares alone; the engine has to find and move the rook
        // from the move type. The board is back at the start after each case, so Black's cases
        // need no White move before them.
        const chess_move m{c.side == chess_white ? sq("e1") : sq("e8"), sq(c.king_to), chess_move_castling};
        chess_make_move(&m, m.type, c.side);
        EXPECT_EQ(chess_piece_types[sq(c.king_to)], chess_king);
        EXPECT_EQ(chess_piece_types[sq(c.rook_to)], chess_rook);
        EXPECT_EQ(chess_piece_colors[sq(c.rook_to)], c.side);
        EXPECT_EQ(chess_piece_types[sq(c.rook_from)], chess_empty);
        chess_take_back_move();
        EXPECT_TRUE(start.same()) << c.king_to;
    }
}

// There are no castling rights and the squares crossed are not tested;
// only the final position must leave the king safe.
TEST_F(chess_engine, CastlingByTheUser) {
    struct {
        const char* ranks;
        uint16_t state;
    } cases[] = {
        // f1 attacked by the rook on f8: accepted.
        {"....kr.." "........" "........" "........" "........" "........" "........" "....K..R", 0},
        // g1 attacked: castling into check.
        {"....k.r." "........" "........" "........" "........" "........" "........" "....K..R", 5},
        // A piece between: not a move.
        {"....k..." "........" "........" "........" "........" "........" "........" "....KN.R", 1},
        // A Black rook in the corner does not castle.
        {"....k..." "........" "........" "........" "........" "........" "........" "....K..r", 1},
    };
    for (const auto& c : cases) {
        set_position(c.ranks);
        user("e1", "g1");
        EXPECT_EQ(game.state, c.state) << c.ranks;
        if (c.state == 0) {
            EXPECT_EQ(chess_piece_types[sq("g1")], chess_king);
            EXPECT_EQ(chess_piece_types[sq("f1")], chess_rook);
        } else {
            EXPECT_EQ(chess_piece_types[sq("e1")], chess_king);
            // Castling into check is refused without a trace: the king is back on e1 and nothing
            // stays on the history.
            EXPECT_EQ(chess_history_top, 0u);
        }
    }
    // Even after the king has moved and come back.
    set_position("....k..." "........" "........" "........" "........" "........" "........" "....K..R");
    // Three White moves in a row are accepted, since Black replies only when chess_computer_move
    // is called. After them king and rook stand on their home squares again, and castling looks at
    // nothing else.
    user("e1", "f1");
    user("f1", "e1");
    user("e1", "g1");
    EXPECT_EQ(game.state, 0);
    EXPECT_EQ(chess_piece_types[sq("f1")], chess_rook);
}

TEST_F(chess_engine, NoEnPassant) {
    set_position(
        "....k..."
        "........"
        "........"
        "...pP..."
        "........"
        "........"
        "........"
        "....K...");
    // Square d6 is empty, and a pawn's diagonal step is accepted only as a capture of a piece on
    // the target square.
    user("e5", "d6");
    EXPECT_EQ(game.state, chess_state_illegal);
    EXPECT_EQ(chess_piece_types[sq("d5")], chess_pawn);
}

TEST_F(chess_engine, Promotions) {
    set_position(
        "....k..."
        "P......."
        "........"
        "........"
        "........"
        "........"
        ".......p"
        "....K...");
    chess_move moves[chess_move_buffer_size];
    uint32_t n = chess_generate_moves(chess_white, sq("a7"), 0, moves);
    // One step onto the last row is listed twice, first as a queen and then as a knight; there are
    // no rook or bishop promotions.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(moves[0].type, chess_move_promote_queen);
    EXPECT_EQ(moves[1].type, chess_move_promote_knight);
    n = chess_generate_moves(chess_black, sq("h2"), 0, moves);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(moves[1].type, chess_move_promote_knight);
    const chess_move knight = moves[1];
    // The move type decides which piece is set down, and the take-back has to put a pawn back on
    // h2, not the knight.
    chess_make_move(&knight, knight.type, chess_black);
    EXPECT_EQ(chess_piece_types[sq("h1")], chess_knight);
    chess_take_back_move();
    EXPECT_EQ(chess_piece_types[sq("h2")], chess_pawn);
    // The user's pawn always becomes a queen.
    user("a7", "a8");
    EXPECT_EQ(game.state, 0);
    EXPECT_EQ(chess_piece_types[sq("a8")], chess_queen);
    // The counts describe the board now in play. Taking one pawn off the eight of the new game
    // would give 7, whereas the position held a single White pawn and none is left.
    EXPECT_EQ(game.white_counts[chess_queen], 1);
    EXPECT_EQ(game.white_counts[chess_pawn], 0);
    chess_take_back_move();
    EXPECT_EQ(chess_piece_types[sq("a7")], chess_pawn);
}

TEST_F(chess_engine, UserMoveStates) {
    user("e2", "e5");  // not a move
    EXPECT_EQ(game.state, chess_state_illegal);
    user("e4", "e5");  // an empty square
    EXPECT_EQ(game.state, chess_state_illegal);
    EXPECT_EQ(chess_history_top, 0u);
    user("e2", "e4");
    EXPECT_EQ(game.state, chess_state_play);
    EXPECT_EQ(chess_history_top, 1u);
    EXPECT_EQ(chess_piece_types[sq("e4")], chess_pawn);

    // A pinned piece may not leave the king.
    set_position("....k..." "....r..." "........" "........" "........" "........" "....B..." "....K...");
    // The bishop on e2 shields its king on e1 from the rook on e7. The step to d3 is a proper
    // bishop's move, so the state must be the one for self-check and not the one for an illegal
    // move.
    board_copy before;
    before.take();
    user("e2", "d3");
    EXPECT_EQ(game.state, chess_state_self_check);
    EXPECT_TRUE(before.same());
    EXPECT_EQ(chess_history_top, 0u);
}

TEST_F(chess_engine, CheckAndMate) {
    // Fool's mate.
    for (auto [f, t] : {std::pair{"f2", "f3"}, {"e7", "e5"}, {"g2", "g4"}, {"d8", "h4"}}) {
        // Made directly because the line needs moves of both sides, while chess_user_move plays
        // White. The side is read from the moving piece before its square is emptied.
        chess_move m{sq(f), sq(t), chess_move_normal};
        chess_make_move(&m, m.type, chess_piece_colors[sq(f)]);
    }
    EXPECT_EQ(chess_king_status(sq("e1")), -10000);
    user("a2", "a3");
    // With no way out, any attempted move reports the mate and not a self-check. The history still
    // holds the four moves of the line and nothing of a2-a3.
    EXPECT_EQ(game.state, chess_state_white_mated);
    EXPECT_EQ(chess_history_top, 4u);

    // Check with a single way out.
    set_position("....k..." "........" "........" "........" "........" "........" "........" "r...K...");
    EXPECT_GT(chess_king_status(sq("e1")), -10000);
    set_position("....k..." "........" "........" "........" "........" "........" "...r...." "r...K...");
    // The rook on d2 covers e2 and f2, the one on a1 covers d1 and f1, and d2 itself is unguarded.
    // One legal move lies one above the -10000 of mate, hence -9999.
    EXPECT_EQ(chess_legal_move_count(sq("e1")), -9999);  // Kxd2 is the only way out
    EXPECT_EQ(chess_king_status(sq("e1")), chess_legal_move_count(sq("e1")));
    // Not attacked: 0 whatever the moves; no king: -10000.
    chess_new_game(&game);
    EXPECT_EQ(chess_king_status(sq("e1")), 0);
    EXPECT_EQ(chess_king_status(64), -10000);
}

TEST_F(chess_engine, FullMoveBufferKeeps149Moves) {
    set_position(
        "QQQQQQQQ"
        "........"
        "........"
        "...k...."
        "........"
        "........"
        "........"
        "QQQQQQQK");
    // Asked square by square, the generator stays far below the limit in each call, so the sum is
    // the true number of moves. The later call for all squares stops at 149 and prints one trace
    // for each move it drops.
    uint32_t total = 0;
    chess_move moves[chess_move_buffer_size];
    for (uint16_t s = 0; s < 64; ++s) total += chess_generate_moves(chess_white, s, 0, moves);
    ASSERT_GT(total, 149u);
    // Only the traces of the next call may be counted.
    console_text.clear();
    EXPECT_EQ(chess_generate_moves(chess_white, 64, 0, moves), 149u);
    size_t traces = 0;
    for (size_t at = console_text.find(" MAX_MOVEBUF_1 "); at != std::string::npos;
         at = console_text.find(" MAX_MOVEBUF_1 ", at + 1))
        ++traces;
    EXPECT_EQ(traces, total - 149);
}

TEST_F(chess_engine, DestinationOffTheBoardChangesNothing) {
    board_copy before;
    before.take();
    // 64 is the first number past h1.
    const chess_move bad{sq("e2"), 64, chess_move_normal};
    chess_make_move(&bad, bad.type, chess_white);
    // The exact match also shows that setting up the game printed nothing.
    EXPECT_EQ(console_text, " dest bug2");
    EXPECT_TRUE(before.same());
    EXPECT_EQ(chess_history_top, 0u);
}

TEST_F(chess_engine, EvaluationCountsEmptySquaresAndAttackedPieces) {
    EXPECT_EQ(chess_evaluate(chess_white), 32);  // nothing of Black's is attacked
    set_position("....k..." "........" "........" "...q...." "....P..." "........" "........" "....K...");
    // 60 empty squares; the pawn on e4 attacks the queen on d5.
    EXPECT_EQ(chess_evaluate(chess_white), 60 + 900);
    // The queen attacks e4 and the king on e1 is passed over.
    EXPECT_EQ(chess_evaluate(chess_black), 60 + 100);
}

TEST_F(chess_engine, BookAnswersTheListedLines) {
    EXPECT_EQ(chess_opening_book[0].depth, 1);
    // Entries of depth 1 are White's first moves. Each is followed by all the lines that begin
    // with it, so collecting them gives the openings in book order.
    std::vector<std::pair<uint16_t, uint16_t>> roots;
    for (const auto& e : chess_opening_book)
        if (e.depth == 1) roots.push_back({e.from, e.to});
    const std::vector<std::pair<uint16_t, uint16_t>> expected_roots = {
        {sq("d2"), sq("d4")}, {sq("e2"), sq("e4")}, {sq("g1"), sq("f3")}, {sq("c2"), sq("c4")},
        {sq("g2"), sq("g3")}, {sq("b2"), sq("b3")}, {sq("e2"), sq("e3")}, {sq("f2"), sq("f4")}};
    EXPECT_EQ(roots, expected_roots);
    // The list shows how branches are stored. After the entry of depth 8, f8-b4 at depth 6
    // replaces g8-f6 behind the same five moves, and e2-e3 at depth 5 then replaces b1-c3 behind
    // the first four.
    const struct { uint8_t depth; const char *from, *to; } first[] = {
        {1, "d2", "d4"}, {2, "d7", "d5"}, {3, "c2", "c4"}, {4, "e7", "e6"}, {5, "b1", "c3"},
        {6, "g8", "f6"}, {7, "c1", "g5"}, {8, "b8", "d7"}, {6, "f8", "b4"}, {5, "e2", "e3"}};
    for (size_t i = 0; i < std::size(first); ++i) {
        EXPECT_EQ(chess_opening_book[i].depth, first[i].depth) << i;
        EXPECT_EQ(chess_opening_book[i].from, sq(first[i].from)) << i;
        EXPECT_EQ(chess_opening_book[i].to, sq(first[i].to)) << i;
    }
    // Depth first: each entry is at most one deeper than the one before.
    uint8_t deepest = 0;
    for (size_t i = 1; i < chess_book_size; ++i) {
        // A jump of two levels would leave an entry without the move that leads to it. Going back
        // by any number of levels is allowed and starts another branch.
        EXPECT_LE(chess_opening_book[i].depth, chess_opening_book[i - 1].depth + 1) << i;
        deepest = std::max(deepest, chess_opening_book[i].depth);
    }
    EXPECT_EQ(deepest, 15);
}

// Every book entry is a legal move in the position its line reaches.
TEST_F(chess_engine, EveryBookLineIsLegal) {
    std::vector<chess_book_entry> path;
    for (size_t i = 0; i < chess_book_size; ++i) {
        const chess_book_entry e = chess_opening_book[i];
        // Keeps the moves that lead to this entry and drops the deeper rest of the previous
        // branch: after depth 8, an entry of depth 6 keeps five moves and becomes the sixth. This
        // relies on depth growing by at most one, or resize would fill the gap with empty entries.
        path.resize(e.depth - 1u);
        path.push_back(e);
        chess_new_game(&game);
        uint16_t side = chess_white;
        for (const auto& p : path) {
            chess_move moves[chess_move_buffer_size];
            const uint32_t n = chess_generate_moves(side, 64, 0, moves);
            bool made = false;
            for (uint32_t k = 0; k < n && !made; ++k) {
                if (moves[k].from != p.from || moves[k].to != p.to) continue;
                chess_make_move(&moves[k], moves[k].type, side);
                // Being listed by the generator is not enough: the move must also leave the own
                // king safe, otherwise it is undone and the line fails.
                made = king_safe(side);
                if (!made) chess_take_back_move();
            }
            ASSERT_TRUE(made) << "entry " << i << " depth " << int(p.depth);
            side = uint16_t(side ^ 1);
        }
    }
}

TEST_F(chess_engine, EngineFollowsTheBook) {
    const struct { const char *from, *to, *reply_from, *reply_to; uint16_t entry; } walk[] = {
        {"d2", "d4", "d7", "d5", 1}, {"c2", "c4", "e7", "e6", 3},
        {"b1", "c3", "g8", "f6", 5}, {"c1", "g5", "b8", "d7", 7}};
    for (const auto& w : walk) {
        user(w.from, w.to);
        ASSERT_EQ(game.state, 0);
        chess_computer_move(&game);
        EXPECT_EQ(game.state, 0);
        EXPECT_EQ(engine_from(), sq(w.reply_from)) << w.from;
        EXPECT_EQ(engine_to(), sq(w.reply_to)) << w.from;
        // The index of the book entry that was played: entry 1 is d7-d5, entry 3 is e7-e6. Index 0
        // can stand for no book reply, because entry 0 is White's d2-d4 and can never be an answer
        // by Black.
        EXPECT_EQ(game.book_entry, w.entry);
        EXPECT_EQ(game.score, 0);
        EXPECT_EQ(game.game_end, chess_history_top);
        EXPECT_EQ(game.replay_cursor, chess_history_top);
    }
    // The line ends there: the engine searches from now on.
    user("e2", "e3");
    chess_computer_move(&game);
    // The entry of depth 8 is followed by one of depth 6, so the book lists no White move after
    // b8-d7.
    EXPECT_EQ(game.book_entry, 0);
    EXPECT_EQ(chess_book_state.in_book, 0);
}

TEST_F(chess_engine, AMoveOutsideTheBookLeavesItForGood) {
    user("a2", "a3");
    chess_computer_move(&game);
    EXPECT_EQ(game.book_entry, 0);
    EXPECT_EQ(chess_book_state.in_book, 0);
    // Black has 20 possible replies to a2-a3, so a higher count shows that the search did more
    // than try each of them once.
    EXPECT_GT(game.moves_made, 20);
    // d2-d4 would have been answered from the book.
    user("d2", "d4");
    chess_computer_move(&game);
    EXPECT_EQ(game.book_entry, 0);
}

// A book line met by another move order only answers when its move is
// legal in the game.
TEST_F(chess_engine, BookMoveMustBeLegal) {
    user("d2", "d4");
    chess_computer_move(&game);  // d7-d5
    user("c2", "c4");
    // The reply of the book (e7-e6) is blocked.
    chess_piece_types[sq("e6")] = chess_knight;
    chess_piece_colors[sq("e6")] = chess_black;
    chess_piece_types[sq("g8")] = chess_empty;
    chess_piece_colors[sq("g8")] = chess_empty;
    chess_computer_move(&game);
    EXPECT_EQ(game.book_entry, 0);
    EXPECT_EQ(chess_book_state.in_book, 0);
    // The search takes over within the same call and finds a playable move.
    EXPECT_EQ(game.state, 0);
}

TEST_F(chess_engine, SearchTakesAHangingQueen) {
    set_position("....k..." "........" "....p..." "...Q...." "........" "........" "........" "....K...");
    // The reply has to come from the search, so the book is switched off by hand after the
    // position is set.
    chess_book_state.in_book = 0;
    chess_computer_move(&game);
    EXPECT_EQ(engine_from(), sq("e6"));
    EXPECT_EQ(engine_to(), sq("d5"));
    EXPECT_EQ(chess_piece_colors[sq("d5")], chess_black);
    EXPECT_EQ(game.black_counts[chess_pawn], 1);
    EXPECT_EQ(game.white_counts[chess_queen], 0);
    EXPECT_EQ(game.material_flag, 0);
}

TEST_F(chess_engine, SearchMatesInOne) {
    set_position("....k..." "........" "........" "........" "........" "........" "r....PPP" "......K.");
    chess_book_state.in_book = 0;
    chess_computer_move(&game);
    EXPECT_EQ(engine_from(), sq("a2"));
    EXPECT_EQ(engine_to(), sq("a1"));
    // The rook on a1 checks along the first rank while White's own pawns block f2, g2 and h2. The
    // mate is reported right after the engine's move, before the user tries another.
    EXPECT_EQ(game.state, chess_state_white_mated);
}

TEST_F(chess_engine, SearchAvoidsAMateInOne) {
    // White threatens Ra8 mate on the back rank.
    set_position("......k." ".....ppp" "........" "........" "........" "........" "........" "R.....K.");
    chess_book_state.in_book = 0;
    chess_computer_move(&game);
    EXPECT_EQ(game.state, 0);
    // Several defences are good enough, so the engine's choice is not fixed. Instead each legal
    // White reply is tried, and none may leave Black mated.
    chess_move replies[chess_move_buffer_size];
    const uint32_t n = chess_generate_moves(chess_white, 64, 0, replies);
    for (uint32_t i = 0; i < n; ++i) {
        chess_make_move(&replies[i], replies[i].type, chess_white);
        if (king_safe(chess_white)) {
            EXPECT_NE(chess_king_status(chess_find_piece(chess_black, chess_king)), -10000)
                << replies[i].from << "-" << replies[i].to;
        }
        chess_take_back_move();
    }
}

TEST_F(chess_engine, BlackWithoutAMove) {
    // The king on a8 is not attacked, but the queen on b6 covers a7, b7 and b8. Having no legal
    // move is enough for this state, and the moves tried must leave neither board nor history
    // changed.
    set_position("k......." "........" ".Q......" "........" "........" "........" "........" ".......K");
    chess_history_top = 0;
    chess_book_state.in_book = 0;
    board_copy before;
    before.take();
    chess_computer_move(&game);
    EXPECT_EQ(game.state, chess_state_black_mated);
    EXPECT_TRUE(before.same());
    EXPECT_EQ(chess_history_top, 0u);
}

TEST_F(chess_engine, StepHistoryBackAndForward) {
    user("e2", "e4");
    chess_computer_move(&game);  // e7-e5 from the book
    board_copy after;
    after.take();
    // A second argument of 0 steps back and 1 steps forward. The cursor is the number of moves
    // shown, from 2 down to 0 and up again, and the record takes the squares of the move just
    // stepped over, with rows counted from the top.
    chess_step_history(&game, 0);
    EXPECT_EQ(game.replay_cursor, 1);
    EXPECT_EQ(game.from_row * 8 + game.from_column, sq("e7"));
    EXPECT_EQ(chess_piece_types[sq("e7")], chess_pawn);
    chess_step_history(&game, 0);
    EXPECT_EQ(game.replay_cursor, 0);
    chess_step_history(&game, 1);
    chess_step_history(&game, 1);
    EXPECT_EQ(game.replay_cursor, 2);
    EXPECT_TRUE(after.same());
    EXPECT_EQ(game.to_row * 8 + game.to_column, sq("e5"));
}

// The history keeps room for what the search stacks on a user move.
TEST_F(chess_engine, FullHistoryRefusesTheMove) {
    // The limit itself still accepts a move and one above it does not. A refusal for lack of room
    // gives the same state as an illegal move and leaves the pawn on e2.
    chess_history_top = chess_history_size - chess_history_reserve + 1;
    user("e2", "e4");
    EXPECT_EQ(game.state, chess_state_illegal);
    EXPECT_EQ(chess_piece_types[sq("e2")], chess_pawn);
    chess_history_top = chess_history_size - chess_history_reserve;
    user("e2", "e4");
    EXPECT_EQ(game.state, 0);
}

}  // namespace
