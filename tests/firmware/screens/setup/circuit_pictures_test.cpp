#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/records.h"
#include "display/fonts.h"
#include "display/text.h"
#include "screen_text.h"
#include "screens/setup/circuit_type_page.h"
#include "screens/setup/setup_summary.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

class CircuitPictures : public SetupScreens {
 protected:
    // The picture of a type as drawn at (48, 20), and its bits.
    std::vector<uint8_t> draw(uint16_t type, bool currents) {
        setup_block.currents_enabled = currents ? 1 : 0;
        draw_context_type c;
        init_draw_context(context_display, &c);
        clear_display(&c);
        set_draw_color(color_ink, &c);
        draw_circuit_diagram(48, 20, type, &c);
        std::vector<uint8_t> bits;
        for (uint32_t y = 20; y < 130; ++y)
            for (uint32_t x = 48; x < 272; ++x) bits.push_back(pixel(x, y) == color_ink);
        return bits;
    }
    // The top of the probe ring on conductor `slot`, in screen rows.
    static bool ring_on(uint32_t slot) {
        const uint32_t top_down = 12 + 18 * slot - 5;
        return pixel(48 + 88, 20 + 109 - top_down) == color_ink;
    }
};

}  // namespace

// Thirteen different line drawings: the probe rings appear with the currents
// on, and the three wirings that need currents always show theirs.
TEST_F(CircuitPictures, EachWiringHasItsOwnDrawing) {
    struct row {
        uint16_t type;
        uint32_t rings;  // conductors with a probe ring when currents are on
        bool always;     // drawn with its rings also without currents
    };
    const row rows[] = {{0, 0x1, false}, {1, 0x5, false}, {2, 0x7, false}, {3, 0x7, false},
                        {4, 0x5, true},  {5, 0xF, false}, {6, 0x7, true},  {7, 0x7, true}};
    std::set<std::vector<uint8_t>> seen;
    for (const row& r : rows) {
        for (bool currents : {true, false}) {
            const std::vector<uint8_t> bits = draw(r.type, currents);
            seen.insert(bits);
            for (uint32_t s = 0; s < 4; ++s)
                EXPECT_EQ(ring_on(s), ((r.rings >> s) & 1) != 0 && (currents || r.always))
                    << "type " << r.type << " conductor " << s << (currents ? " with" : " without") << " currents";
            EXPECT_TRUE(shows_text(314 - string_width(circuit_type_name(r.type), font_regular), 222, font_regular,
                                   circuit_type_name(r.type), color_ink));
            picture("circuit_" + std::to_string(r.type) + (currents ? "_probes" : "_volts"));
        }
    }
    EXPECT_EQ(seen.size(), 13u);
}
