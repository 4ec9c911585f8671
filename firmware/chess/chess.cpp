#include "chess/chess.h"

void chess_screen() {}
