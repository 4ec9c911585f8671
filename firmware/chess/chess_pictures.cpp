/*
 * Builds two 1-bit masks for each of the six chess pieces, one of the filled body and one of its
 * rim. Each drawing goes through make_mask twice, and every pixel read goes through art_pixel,
 * which hides whether the drawing is a full picture or a left half. The two tables at the end hold
 * the results in the same piece order, so one index picks a matching body and outline.
 */
#include "chess/chess.h"

#include <array>
#include <cstddef>

// The piece pictures are drawn here as text, one character a pixel, top row
// first; the compiler turns them into the 1-bit masks the screen draws
// (3 bytes a row, first stored row at the bottom, most significant bit
// leftmost). The symmetric pieces are written as their left half. The
// outline is every body pixel beside a pixel outside the body.
namespace {

using art_type = std::array<const char*, chess_picture_size>;

// Coordinates outside the picture read as unset, so the neighbour tests in make_mask need no
// bounds checks and a body pixel on the picture's edge counts as outline. With mirrored set, the
// right half reflects the left: column 12 reads character 11 and column 23 reads character 0.
// Half-width drawings must be passed with mirrored true, or columns past 12 would index beyond the
// string's terminator.
constexpr bool art_pixel(const art_type& art, bool mirrored, int x, int y) {
    if (x < 0 || y < 0 || x >= int(chess_picture_size) || y >= int(chess_picture_size)) return false;
    const int half = int(chess_picture_size) / 2;
    const int column = mirrored && x >= half ? int(chess_picture_size) - 1 - x : x;
    return art[std::size_t(y)][column] == '#';
}

constexpr chess_picture_type make_mask(const art_type& art, bool mirrored, bool outline) {
    chess_picture_type mask{};
    for (int y = 0; y < int(chess_picture_size); ++y) {
        const int stored_row = int(chess_picture_size) - 1 - y;
        for (int x = 0; x < int(chess_picture_size); ++x) {
            bool set = art_pixel(art, mirrored, x, y);
            // Only the four direct neighbours count, not the diagonals, and the outline stays a
            // subset of the body. In the pawn, pixel (10, 3) is kept because (9, 3) is unset,
            // while (11, 4) is dropped because all four neighbours are set.
            if (set && outline)
                set = !art_pixel(art, mirrored, x - 1, y) || !art_pixel(art, mirrored, x + 1, y) ||
                      !art_pixel(art, mirrored, x, y - 1) || !art_pixel(art, mirrored, x, y + 1);
            // Bits are ORed into a mask that starts zeroed. Pixel x = 10, y = 3 goes to stored row
            // 20, byte 20 * 3 + 1 = 61, bit 0x80 >> 2 = 0x20.
            if (set) mask[std::size_t(stored_row * 3 + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return mask;
}

// The last three rows are blank in every drawing, so all pieces stand on the same base row, y =
// 20.
constexpr art_type pawn_art = {
    "............", "............", "............", "..........##", ".........###", "........####",
    "........####", ".........###", "..........##", "........####", ".........###", "..........##",
    ".........###", ".........###", "........####", ".......#####", "......######", ".....#######",
    "....########", "....########", "....########", "............", "............", "............",
};

// Not symmetric, so it is drawn at the full 24 columns and needs mirrored false. The gap at column
// 9 of row 6 is outside the body, so the pixels around it join the outline.
constexpr art_type knight_art = {
    "........................", "..........##.##.........", ".........#########......",
    "........###########.....", ".......#############....", "......###############...",
    ".....####.###########...", "....#################...", "...##################...",
    "...######...#########...", "....###....##########...", "..........##########....",
    ".........##########.....", "........##########......", "........##########......",
    ".......###########......", ".......############.....", "......#############.....",
    ".....###############....", "....################....", "....################....",
    "........................", "........................", "........................",
};

// The last character of a half row sits beside the mirror axis, so a lone '#' there becomes two
// pixels, columns 11 and 12.
constexpr art_type bishop_art = {
    "............", "...........#", "..........##", "...........#", "..........##", ".........###",
    "........####", ".......#####", ".......#####", ".......#####", "........####", ".........###",
    "........####", ".........###", ".........###", "........####", ".......#####", "......######",
    ".....#######", "....########", "....########", "............", "............", "............",
};

constexpr art_type rook_art = {
    "............", "............", "....##..##..", "....##..##..", "....########", "....########",
    ".....#######", "......######", "......######", "......######", "......######", "......######",
    "......######", "......######", "......######", ".....#######", "....########", "...#########",
    "...#########", "..##########", "..##########", "............", "............", "............",
};

constexpr art_type queen_art = {
    "............", "...##.....##", "..####...###", "...##.....##", "...##.....##", "...###...###",
    "...####.####", "....########", "....########", ".....#######", ".....#######", "......######",
    "......######", ".....#######", "......######", "......######", ".....#######", "....########",
    "...#########", "..##########", "..##########", "............", "............", "............",
};

constexpr art_type king_art = {
    "............", "...........#", ".........###", "...........#", "..........##", "....###..###",
    "...#####.###", "..##########", "..##########", "..##########", "...#########", "....########",
    ".....#######", "......######", ".....#######", "......######", "......######", ".....#######",
    "....########", "...#########", "...#########", "............", "............", "............",
};

}  // namespace

// Indexed by chess_piece, pawn 0 to king 5; chess_empty (6) has no entry and must be excluded
// before indexing.
const chess_picture_type chess_piece_bodies[6] = {
    make_mask(pawn_art, true, false),  make_mask(knight_art, false, false), make_mask(bishop_art, true, false),
    make_mask(rook_art, true, false),  make_mask(queen_art, true, false),   make_mask(king_art, true, false),
};

// Order and mirrored flags must match chess_piece_bodies, or a piece would get another shape's
// rim.
const chess_picture_type chess_piece_outlines[6] = {
    make_mask(pawn_art, true, true), make_mask(knight_art, false, true), make_mask(bishop_art, true, true),
    make_mask(rook_art, true, true), make_mask(queen_art, true, true),   make_mask(king_art, true, true),
};
