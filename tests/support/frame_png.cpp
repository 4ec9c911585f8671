/*
 * Turns a bottom-up frame of palette indices into an RGB PNG with libpng, and picks the folder
 * such pictures go to. write_frame_png expands one row at a time, and its failure paths after the
 * open release the libpng structs and close the file.
 */
#include "frame_png.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

bool write_frame_png(const std::string& path, const uint8_t* frame, const palette_entry_type* palette,
                     uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    std::vector<uint8_t> rgb(size_t{width} * 3);
    // With no error handlers given, libpng reports a failure by jumping back here, so rgb is
    // constructed before this point and the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The image's first row is the top of the display.
    for (uint32_t r = 0; r < height; ++r) {
        // In a frame of 240 rows, r = 0 reads row 239.
        const uint8_t* row = frame + size_t{height - 1 - r} * width;
        for (uint32_t x = 0; x < width; ++x) {
            const palette_entry_type& c = palette[row[x]];
            rgb[3 * x] = c.red;
            rgb[3 * x + 1] = c.green;
            rgb[3 * x + 2] = c.blue;
        }
        png_write_row(png, rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last buffered bytes, so a full disk may first show up here.
    return std::fclose(file) == 0;
}

std::string test_output_dir_from(const char* bin_dir) {
    std::string dir;
    if (const char* env = std::getenv("PQ_TEST_OUTPUT_DIR"); env != nullptr && *env != '\0') {
        dir = env;
    } else if (bin_dir != nullptr) {
        dir = std::string(bin_dir) + "/../test-output";
    } else {
        dir = "test-output";
    }
    // With an error_code a failure does not throw, and the path is returned either way.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}
