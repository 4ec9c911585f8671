#pragma once

// The chess game of the touch-test screen. Until it is built the game
// returns at once.
void chess_screen();
