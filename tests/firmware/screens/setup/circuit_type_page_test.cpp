// The circuit-type page checks the wiring between touches: a touch that
// comes while a check waits for its cycle is the page's like any other.
#include <gtest/gtest.h>

#include "screens/setup/circuit_type_page.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

class CircuitTypePage : public SetupScreens {};

TEST_F(CircuitTypePage, NoTouchIsDroppedWhileTheWiringIsChecked) {
    // "11=Ckt" steps to the next type, then Finish, and Yes to the mismatch
    // question; each round touches after a different number of polls, so
    // some touches land while a check waits.
    for (int pause = 1; pause <= 24; ++pause) {
        SCOPED_TRACE(pause);
        uint16_t circuit = 3;  // 3 Phase Wye
        keys({-pause, 11, 5, 5});
        EXPECT_EQ(circuit_type_screen(&circuit, 0), 5);
        EXPECT_EQ(circuit, 4) << "the step to the next type was lost";
        clear_touch_zones();
    }
    picture("circuit_type_page");
}

}  // namespace
