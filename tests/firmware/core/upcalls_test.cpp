#include <gtest/gtest.h>

#include "chess/chess.h"
#include "core/upcalls.h"
#include "screens/reports/report_screens.h"
#include "screens/setup/setup_screens.h"
#include "screens/views/view_screens.h"

// The layers above fill the table while the program starts: every entry
// is there before main and points at the screen it stands for, so a lower
// layer never meets a null entry or the wrong screen.
TEST(Upcalls, EveryEntryIsFilledWithItsScreenBeforeMain) {
    EXPECT_EQ(upcalls.chess_screen, &chess_screen);
    EXPECT_EQ(upcalls.init_event_display, &init_event_display);
    EXPECT_EQ(upcalls.trend_reset_params, &trend_reset_params);
    EXPECT_EQ(upcalls.show_characterized_event, &show_characterized_event);
    EXPECT_EQ(upcalls.enter_site_name, &enter_site_name);
    EXPECT_EQ(upcalls.status_panel_init, &status_panel_init);
    EXPECT_EQ(upcalls.status_panel_restart, &status_panel_restart);
}
