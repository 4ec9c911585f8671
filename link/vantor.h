#pragma once

// The panel link: the five calls through which the firmware reaches the
// front panel. Results: -1 no panel, -2 bad arguments, else the panel's answer.
extern "C" {
int Init4Win();
int CheckInput();
int SimpleBeep();
int BW_DisplayImage(const void* data, int size);
int Clr256_DisplayImage(const void* data, int size);
}
