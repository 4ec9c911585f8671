#pragma once

// The channel pickers of the live scopes and the event views.
#include <cstdint>

// Eight channels in slot order (bit 2p voltage, 2p + 1 current of phase p);
// returns the new mask on "5=OK".
uint16_t select_channels_vi(uint16_t mask, uint16_t allowed, uint16_t currents_on);
// Eleven trigger channels (voltages, currents, line-to-line); returns the
// new mask on "5=OK", the mask passed in on "6=Cancel". `single` makes it a
// one-channel picker.
uint16_t select_channels_ll(uint16_t mask, uint16_t available, uint16_t single);
