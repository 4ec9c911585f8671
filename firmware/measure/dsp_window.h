#pragma once
// Window control of the processor program: notes the start of each 10/12-cycle
// window that the host flags, and finishes pending windows between panel polls.

#include <cstdint>

void dsp_window_control();
void dsp_window_process();
uint16_t dsp_harmonic_window();
