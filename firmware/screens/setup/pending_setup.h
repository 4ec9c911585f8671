#pragma once

// Screens and card calls that the setup menus open but that live in other
// modules still being built. Until each arrives its stand-in answers as if
// the user had left it at once (or as the card hook answers on this
// platform).
#include <cstdint>

// Trigger, journal and EN 50160 setup screens: the key that ended them.
uint8_t rms_variation_setup();
