#pragma once
// PNG files of test frames, so that a person can look at what a screen drew.
#include <cstdint>
#include <string>

// Writes width x height 8-bit RGB pixels (3 bytes each, top row first) as a
// PNG file. False when the file cannot be written or the size is 0.
bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
