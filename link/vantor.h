#pragma once

// The panel link: the five calls through which the firmware reaches the
// front panel: the one whose socket $VANTOR_PANEL_SOCKET names (the panel
// that started this firmware sets it), else the one that holds the
// rendezvous name "Facemon".
//
//   Init4Win()                 0 panel found, -1 not found; searches again on every call
//   CheckInput()               the next touch word (0 none); -1 no panel
//   SimpleBeep()               the panel beeps; its answer (0); -1 no panel
//   BW_DisplayImage(d, n)      palette payload; 1 taken, 0 refused
//   Clr256_DisplayImage(d, n)  image payload; 1 taken, 0 refused
//
// The two copy-data calls answer -1 without a panel and then -2 for a null
// data pointer or a size of 0 or less. The payload goes as passed; the
// panel uses what its header describes. A panel that went away after it
// was found answers 0 to everything until the next Init4Win.
extern "C" {
int Init4Win();
int CheckInput();
int SimpleBeep();
int BW_DisplayImage(const void* data, int size);
int Clr256_DisplayImage(const void* data, int size);
}
