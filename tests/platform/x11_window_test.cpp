// The X11 layer against a real X server (the test command gives it a
// virtual one): what it says it has taken, the server has taken.
#include "platform/x11_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

TEST(X11Window, AnImageIsTakenOnlyWhenTheServerTookIt) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    platform::x11_window_spec spec = {};
    spec.title = "x11 layer test";
    spec.wm_class = "x11 layer test";
    spec.width = 400, spec.height = 300;
    char why[160] = {};
    platform::x11_window* w = platform::x11_open(spec, why, sizeof why);
    ASSERT_NE(w, nullptr) << why;
    const struct {
        int32_t width, height;
        bool taken;
    } cases[] = {
        {320, 240, true},
        {65535, 1, false},  // beyond what the server makes a pixmap of
        {1, 65535, false},
        {320, 240, true},   // and the window goes on taking what it can
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height, 0x00FF00u);
        EXPECT_EQ(platform::x11_set_image(w, pixels.data(), c.width, c.height), c.taken) << c.width << "x" << c.height;
    }
    platform::x11_close(w);
}

}  // namespace
