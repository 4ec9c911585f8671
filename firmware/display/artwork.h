#pragma once

// The toolkit's pictures: the four soft-key skins, the two magnifier
// bitmaps of the zoom keys and the ten icons of the home screen. All are
// palette indices (1 bit for the magnifiers), first stored row at the
// bottom; 255 is white, and above 250 transparent where a picture is drawn
// transparently.
#include <cstdint>

enum softkey_skin_id : uint32_t {
    skin_peach = 0,
    skin_light_blue = 1,
    skin_amber = 2,
    skin_red = 3,
};
constexpr uint32_t softkey_skin_count = 4;
constexpr uint32_t softkey_skin_bytes = 53 * 20;
extern const uint8_t (&softkey_skin_images)[softkey_skin_count][softkey_skin_bytes];

// 16 x 10, 2 bytes a row, most significant bit leftmost.
extern const uint8_t magnifier_plus_bits[20];
extern const uint8_t magnifier_minus_bits[20];

// The home icons in their table order.
enum home_icon_id : uint32_t {
    icon_scope = 0,
    icon_meter,
    icon_trend,
    icon_preferences,
    icon_phasor,
    icon_harmonics,
    icon_events,
    icon_en50160,
    icon_reports,
    icon_status,
};
constexpr uint32_t home_icon_count = 10;
constexpr uint32_t home_icon_size = 48;
constexpr uint32_t home_icon_bytes = home_icon_size * home_icon_size;  // 2,304
extern const uint8_t (&home_icons)[home_icon_count][home_icon_bytes];
