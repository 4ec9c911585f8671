#include "link/vantor.h"

// Placeholder until the transport lands: no panel is ever found.
extern "C" {
int Init4Win() { return -1; }
int CheckInput() { return -1; }
int SimpleBeep() { return -1; }
int BW_DisplayImage(const void*, int) { return -1; }
int Clr256_DisplayImage(const void*, int) { return -1; }
}
