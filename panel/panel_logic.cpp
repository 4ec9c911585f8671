/*
 * Pure arithmetic and table work behind the panel: pointer positions become packed touch words or
 * window moves, and payload bytes become pixels. Nothing here calls the window system; what
 * changes between calls lives in the drag_state and color_table that the caller passes in. For a
 * picture, check_image has to accept the payload first, color_table_pixels turns the current table
 * into pixel values, and convert_image or convert_image_rows then looks up one value per index
 * byte. A new palette changes only the table, so the pixel values must be computed again before it
 * shows.
 */
#include "panel/panel_logic.h"

#include <array>
#include <bit>
#include <cstring>

// ---- Touch words ----

int32_t touch_column(int32_t client_x) {
    // The ranges do not join up on the right: 480 still maps to 325, while 481 and beyond collapse
    // to 321, so a larger result does not mean further right.
    if (client_x < display_left) return touch_x_left_of_display;
    if (client_x > display_left + display_width + 5) return display_width + 1;
    return client_x - display_left;
}

int32_t touch_row(int32_t client_y) {
    int32_t down;  // rows below the top edge of the display, 0..241
    if (client_y <= display_top) {
        down = 0;
    } else if (client_y > display_top + display_height + 5) {
        down = display_height + 1;
    } else {
        down = client_y - display_top;
    }
    // Flips the count so that rows grow upwards: client y 171 is one row down and gives 239, 410
    // gives 0 and 412 gives -2.
    return display_height - down;
}

uint32_t touch_word(int32_t client_x, int32_t client_y, touch_kind kind, panel_point* mapped) {
    const int32_t x = touch_column(client_x);
    const int32_t y = touch_row(client_y);
    if (mapped) *mapped = {x, y};
    // Row in the upper half, column in the lower: client (165, 180) is column 10, row 230, so a
    // move there reads 0x00E6000A.
    uint32_t word = (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
    // Press and release share one encoding, 0x80E6000A for the same point; the word does not tell
    // them apart.
    if (kind != touch_kind::move) word |= 0x80000000u;
    return word;
}

// ---- Dragging ----

bool inside_drag_exclusion(int32_t client_x, int32_t client_y) {
    return client_x > drag_exclusion.left && client_x < drag_exclusion.right &&
           client_y > drag_exclusion.top && client_y < drag_exclusion.bottom;
}

namespace {

// Adds the pointer's travel since the last call to the window origin. With origin (100, 50), last
// point (300, 200) and pointer (310, 195) the origin becomes (110, 45). Screen coordinates are
// needed because client ones shift as the window itself moves. last_point must be updated last, or
// the travel would come out as zero.
void follow(drag_state* state, panel_point screen) {
    state->window_origin.x += screen.x - state->last_point.x;
    state->window_origin.y += screen.y - state->last_point.y;
    state->last_point = screen;
}

}  // namespace

drag_step drag_press(drag_state* state, panel_point client, panel_point screen,
                     panel_point window_origin) {
    // A second press during a drag is ignored, so it cannot reset the origin and last point
    // halfway.
    if (state->dragging || inside_drag_exclusion(client.x, client.y)) return {};
    state->dragging = true;
    state->window_origin = window_origin;
    state->last_point = screen;
    return {drag_action::begin, window_origin};
}

drag_step drag_move(drag_state* state, panel_point client, panel_point screen) {
    // A move skipped here leaves last_point alone, so the next accepted move covers the whole
    // distance and the window catches up.
    if (!state->dragging || inside_drag_exclusion(client.x, client.y)) return {};
    follow(state, screen);
    return {drag_action::move, state->window_origin};
}

drag_step drag_release(drag_state* state, panel_point screen) {
    if (!state->dragging) return {};
    state->dragging = false;
    // Takes in the travel since the last accepted move, so the window ends where the pointer was
    // released, even inside the exclusion rectangle.
    follow(state, screen);
    return {drag_action::end, state->window_origin};
}

// ---- Colour table ----

namespace {

// The layout of the classic 256-colour default palette: 16 standard
// colours, a grey ramp, nine circles of 24 hues, black, white.
constexpr std::array<rgb_color, color_table_entries> make_builtin_table() {
    std::array<rgb_color, color_table_entries> t{};
    const rgb_color standard[16] = {
        {0, 0, 0},       {0, 0, 160},    {0, 160, 0},    {0, 160, 160},
        {160, 0, 0},     {160, 0, 160},  {160, 80, 0},   {160, 160, 160},
        {80, 80, 80},    {80, 80, 240},  {80, 240, 80},  {80, 240, 240},
        {240, 80, 80},   {240, 80, 240}, {240, 240, 80}, {240, 240, 240},
    };
    for (int i = 0; i < 16; ++i) t[i] = standard[i];
    for (int i = 0; i < 16; ++i) {
        // The ramp runs from 0 to 240 in steps of 16; full white comes only from entry 255.
        const uint8_t g = static_cast<uint8_t>(i * 16);
        t[16 + i] = {g, g, g};
    }
    // One circle: blue, to magenta, red, yellow, green, cyan, back to blue,
    // four steps between neighbours. A component is at its low level (the
    // saturation), its high level (the intensity) or a quarter step between.
    const int high[3] = {240, 112, 64};
    int index = 32;
    for (int h = 0; h < 3; ++h) {
        const int hi = high[h];
        // Integer division rounds down: for 240 the low levels are 0, 120 and 171, for 64 they are
        // 0, 32 and 45.
        const int lows[3] = {0, hi / 2, hi * 45 / 63};
        for (int s = 0; s < 3; ++s) {
            const int lo = lows[s];
            // With lo 120 and hi 240 the quarters 0 to 4 give 120, 150, 180, 210 and 240.
            auto level = [&](int quarter) { return lo + (hi - lo) * quarter / 4; };
            for (int hue = 0; hue < 24; ++hue) {
                const int sector = hue / 4;  // 0 blue->magenta ... 5 cyan->blue
                const int step = hue % 4;
                int r = 0, g = 0, b = 0;
                // In each sector one component stays high, one stays low and the third moves.
                // Falling ones use 4 - step, so they start at the full high level and join the
                // previous sector without a jump: sector 1 opens with red and blue both high,
                // which is magenta.
                switch (sector) {
                    case 0: r = level(step); g = lo; b = hi; break;
                    case 1: r = hi; g = lo; b = level(4 - step); break;
                    case 2: r = hi; g = level(step); b = lo; break;
                    case 3: r = level(4 - step); g = hi; b = lo; break;
                    case 4: r = lo; g = hi; b = level(step); break;
                    default: r = lo; g = level(4 - step); b = hi; break;
                }
                // Nine circles of 24 fill entries 32 to 247, leaving 248 to 254 for the black
                // padding below.
                t[index++] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
            }
        }
    }
    while (index < 255) t[index++] = {0, 0, 0};
    t[255] = {255, 255, 255};
    return t;
}

constexpr std::array<rgb_color, color_table_entries> builtin_table = make_builtin_table();

}  // namespace

// A built-in array cannot be initialised from a std::array, so the macros spell out all 256
// elements. Each one is a constant expression, which makes the table ready before any dynamic
// initialisation runs.
const rgb_color builtin_color_table[color_table_entries] = {
#define PQ_C(i) builtin_table[i]
#define PQ_C4(i) PQ_C(i), PQ_C(i + 1), PQ_C(i + 2), PQ_C(i + 3)
#define PQ_C16(i) PQ_C4(i), PQ_C4(i + 4), PQ_C4(i + 8), PQ_C4(i + 12)
#define PQ_C64(i) PQ_C16(i), PQ_C16(i + 16), PQ_C16(i + 32), PQ_C16(i + 48)
    PQ_C64(0), PQ_C64(64), PQ_C64(128), PQ_C64(192)
#undef PQ_C64
#undef PQ_C16
#undef PQ_C4
#undef PQ_C
};

void load_builtin_colors(color_table* table) {
    for (size_t i = 0; i < color_table_entries; ++i) {
        table->entries[i][0] = builtin_color_table[i].blue;
        table->entries[i][1] = builtin_color_table[i].green;
        table->entries[i][2] = builtin_color_table[i].red;
        table->entries[i][3] = 0;
    }
}

int32_t apply_palette(color_table* table, const uint8_t* data, uint32_t size) {
    if (!data || size < palette_header_bytes) return 0;
    const uint16_t selector = static_cast<uint16_t>(data[0] | data[1] << 8);
    // Restoring the built-in table needs no entries, so the 4-byte header alone is enough here.
    if (selector != palette_selector_load) {
        load_builtin_colors(table);
        return 1;
    }
    // A load needs 4 + 1024 = 1028 bytes; this test must come before the copy, which would
    // otherwise read past the payload.
    if (size < palette_header_bytes + palette_entries_bytes) return 0;
    std::memcpy(table->entries, data + palette_header_bytes, palette_entries_bytes);
    return 1;
}

// ---- Images ----

uint64_t image_bytes_needed(uint16_t width, uint16_t height) {
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: a 5 x 3 image has rows
    // of 8 bytes and needs 4 + 24 = 28.
    const uint64_t row = (static_cast<uint64_t>(width) + 3u) & ~static_cast<uint64_t>(3u);
    return image_header_bytes + row * height;
}

// Width and height are little-endian 16-bit values at the start of the payload. A payload longer
// than needed is accepted. *out is written for ok and empty only, so a caller must not use it
// after refused.
image_check check_image(const uint8_t* data, uint32_t size, image_size* out) {
    if (!data || size < image_header_bytes) return image_check::refused;
    const image_size s = {static_cast<uint16_t>(data[0] | data[1] << 8),
                          static_cast<uint16_t>(data[2] | data[3] << 8)};
    if (size < image_bytes_needed(s.width, s.height)) return image_check::refused;
    // The display opening holds no more: a larger image would be drawn over
    // the panel's body and buttons.
    if (s.width > display_width || s.height > display_height) return image_check::refused;
    if (out) *out = s;
    return (s.width == 0 || s.height == 0) ? image_check::empty : image_check::ok;
}

namespace {

// Places an 8-bit component into the bits of a mask (any width, any shift).
uint32_t place(uint32_t mask, uint8_t value) {
    // Without this return the search for the lowest set bit would never find one and would shift
    // past the word's width.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    // Counts the unbroken run of set bits; the bound of 32 keeps the shift valid for a mask that
    // reaches the top bit.
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
    uint32_t v = value;
    // A narrow field keeps the value's top bits, a wide one gets zeros below it. For mask 0xF800
    // shift is 11 and bits is 5, so 200 becomes 25 and the result is 0xC800.
    v = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
    return (v << shift) & mask;
}

}  // namespace

uint32_t rgb_to_pixel(const pixel_format& format, uint8_t red, uint8_t green, uint8_t blue) {
    return place(format.red_mask, red) | place(format.green_mask, green) | place(format.blue_mask, blue);
}

void color_table_pixels(const color_table& table, const pixel_format& format,
                        uint32_t pixels[color_table_entries]) {
    for (size_t i = 0; i < color_table_entries; ++i) {
        // Entries are stored blue first, hence the indices 2, 1, 0 for red, green, blue.
        pixels[i] = rgb_to_pixel(format, table.entries[i][2], table.entries[i][1], table.entries[i][0]);
    }
}

// Expects a payload that check_image has found ok, with the bytes of the requested rows already
// present: only end_row is limited here. Separate row ranges write separate parts of out, so a
// picture can be converted in pieces as it arrives.
void convert_image_rows(const uint8_t* data, image_size size, const uint32_t pixels[color_table_entries],
                        uint32_t* out, uint32_t first_row, uint32_t end_row) {
    // Source rows are padded but rows in out are not: at width 5 src advances by 8 bytes and dst
    // by 5 pixels.
    const size_t stride = (static_cast<size_t>(size.width) + 3u) & ~static_cast<size_t>(3u);
    const uint8_t* rows = data + image_header_bytes;
    if (end_row > size.height) end_row = size.height;
    for (size_t r = first_row; r < end_row; ++r) {
        const uint8_t* src = rows + r * stride;  // payload row r is picture row h-1-r
        uint32_t* dst = out + (size.height - 1 - r) * static_cast<size_t>(size.width);
        // Eight indices per load: the table lookups, not the loads of the
        // bytes, are what a frame costs.
        size_t c = 0;
        for (; c + 8 <= size.width; c += 8) {
            uint64_t v;
            std::memcpy(&v, src + c, sizeof v);
            // Puts the first index into the lowest byte on big-endian machines too, as the shifts
            // below expect.
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
            dst[c + 0] = pixels[v & 0xFFu];
            dst[c + 1] = pixels[(v >> 8) & 0xFFu];
            dst[c + 2] = pixels[(v >> 16) & 0xFFu];
            dst[c + 3] = pixels[(v >> 24) & 0xFFu];
            dst[c + 4] = pixels[(v >> 32) & 0xFFu];
            dst[c + 5] = pixels[(v >> 40) & 0xFFu];
            dst[c + 6] = pixels[(v >> 48) & 0xFFu];
            dst[c + 7] = pixels[v >> 56];
        }
        // Finishes widths that are not a multiple of 8: at width 13 the loop above does columns 0
        // to 7 and this one 8 to 12, without reading beyond the row.
        for (; c < size.width; ++c) dst[c] = pixels[src[c]];
    }
}

void convert_image(const uint8_t* data, image_size size, const uint32_t pixels[color_table_entries],
                   uint32_t* out) {
    convert_image_rows(data, size, pixels, out, 0, size.height);
}
