#pragma once

// The chess game of the touch-test screen: the user plays White by touching
// a piece and then its destination, the engine answers as Black, and a menu
// key opens a replay of the game. Acquisition is off while the game is open.
#include <array>
#include <cstdint>

#include "chess/chess_engine.h"

struct draw_context_type;

// Runs the game until the user quits it in the replay menu.
void chess_screen();

// Piece pictures: per type 0..5 a body and an outline mask of 24 x 24
// pixels, 1 bit a pixel, 3 bytes a row, first stored row at the bottom,
// most significant bit leftmost.
constexpr uint32_t chess_picture_size = 24;
using chess_picture_type = std::array<uint8_t, chess_picture_size * 3>;
extern const chess_picture_type chess_piece_bodies[6];
extern const chess_picture_type chess_piece_outlines[6];

// Touch-zone id of a cell: 7 + square.
constexpr int32_t chess_cell_zone_base = 7;

// The screen's parts, drawn in the game's own drawing context.
void chess_draw_board(uint16_t with_zones);
void chess_draw_panels();
void chess_draw_pieces(const chess_game_type* game);
void chess_draw_piece(uint32_t x, uint32_t y, uint16_t type, uint16_t color);
void chess_draw_captured(const chess_game_type* game);
void chess_draw_status(const chess_game_type* game);
// Frames a cell given as row from the top and column.
void chess_draw_move_frame(uint16_t row, uint16_t column);
// 5: play on from the position shown; 6: quit.
uint8_t chess_replay_menu(chess_game_type* game);
