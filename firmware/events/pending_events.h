#pragma once

// Touch-zone and soft-key services of the user-interface toolkit that the
// capture-registers screen uses. Until the toolkit's touch zones arrive they
// are weak stand-ins with no effect; the toolkit's own definitions replace
// them.
void clear_touch_zones();
void draw_softkeys(const char* keys);
