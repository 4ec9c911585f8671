#pragma once
// The panel's artwork, drawn at build time by tools/panel_art: the picture
// of the instrument's front, its outline (declared with the geometry in
// panel_logic.h) and the window icons.
#include <cstddef>
#include <cstdint>

#include "panel/panel_logic.h"

inline constexpr size_t panel_picture_bytes =
    static_cast<size_t>(panel_picture_width) * panel_picture_height * 3;
// Top row first, 3 bytes a pixel: red, green, blue.
extern const unsigned char panel_picture_rgb[panel_picture_bytes + 1];

// 32 x 32 and 16 x 16 icons, one 0xAARRGGBB word a pixel, top row first.
inline constexpr int panel_icon_large = 32;
inline constexpr int panel_icon_small = 16;
extern const uint32_t panel_icon_32[panel_icon_large * panel_icon_large];
extern const uint32_t panel_icon_16[panel_icon_small * panel_icon_small];
