/*
 * Drives the journal limit pages from the monitoring menu and checks the threshold records they
 * write. A test queues touches for the limits menu and its pages, through_menus runs them, and the
 * records in setup_block.journal_limits and harmonic_list are then compared. Finish (5) on the
 * limits menu keeps the edits and Cancel (6) puts the old block back, so a key list has to end
 * with the right one.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "measure/limits.h"
#include "screen_text.h"
#include "screens/setup/journal_limits.h"
#include "screens/setup/monitoring_menu.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class JournalLimits : public SetupScreens {
 protected:
    // Limit records and the user frequency list start empty, so a flag or limit that is nonzero
    // afterwards was put there by the pages, unless the test set it itself.
    void SetUp() override {
        SetupScreens::SetUp();
        instrument_identity.instrument_type = 2;
        setup_block.monitoring_mode = 0;
        setup_block.metering_mode = 0;
        setup_block.currents_enabled = 1;
        std::memset(&setup_block.journal_limits, 0, sizeof setup_block.journal_limits);
        setup_block.harmonic_list_count = 0;
    }
    // Monitoring menu, "3 Modify Trigger Parameters...", "5 Journal Limit",
    // the menu's keys, then "6=Exit" twice.
    void through_menus(std::vector<int> menu_keys) {
        // Only the way in and the way out are added here; menu_keys must itself leave the limits
        // menu, or the two closing 6 keys would be used up there.
        keys({10, 12});
        for (int k : menu_keys) script().keys.push_back(k);
        keys({6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
    // Returns a copy of the record as it is now. It does not follow later edits, so call it again
    // after each run of the menus.
    static threshold_record_type volts(int i) {
        threshold_record_type r;
        std::memcpy(&r, &setup_block.journal_limits.volts[i], sizeof r);
        return r;
    }
};

}  // namespace

TEST_F(JournalLimits, GroupedVeryHighIsWrittenToTheThreeChannels) {
    frame_catcher frames;
    frames.want("limits", [] { return has_zone(18) && has_zone(70) && has_zone(16); });
    // digits brings the keypad's own OK with it, so the key queued after it already goes to the
    // page.
    std::vector<int> k = {8, 2, 16, 18};  // Standard List, Enable, Group ABC, Very High
    for (int d : digits("130")) k.push_back(d);
    // Grouping leaves three tabs, A B C, D and the phase pairs, so 71 is D here; without grouping
    // the same key is B.
    k.insert(k.end(), {71, 2, 18});  // the "D" tab: only D
    for (int d : digits("140")) k.push_back(d);
    k.insert(k.end(), {6, 5});  // Exit, Finish
    through_menus(k);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(volts(i).limit_very_high, 130.0f) << i;
        // Compared as a whole word: enabling and entering a value set these two bits and no
        // others.
        EXPECT_EQ(volts(i).limit_flags, limit_journalled | limit_very_high_on) << i;
    }
    EXPECT_FLOAT_EQ(volts(3).limit_very_high, 140.0f);
    EXPECT_EQ(volts(3).limit_flags, limit_journalled | limit_very_high_on);
    // Record 4 is A-B, in the third group, which was not edited.
    EXPECT_FLOAT_EQ(volts(4).limit_very_high, 0.0f);
    ASSERT_TRUE(frames.show("limits"));
    EXPECT_TRUE(shows_text(6, 206, font_bold, "RMS Voltage", color_ink));
    EXPECT_TRUE(shows_text(208, 181, font_bold, "Very\nHigh", color_ink));
    picture("journal_limits_grouped");
}

// The demand currents are list entries: each channel tab is its own
// registry parameter.
TEST_F(JournalLimits, DemandCurrentChannelsAreTheirOwnRecords) {
    // Key 63 is column 3 and key 11 its entry 3, whose rows are separate parameters. Tabs B and C
    // therefore land in dmd[5] and dmd[6], while A in dmd[4] stays off.
    through_menus({8, 63, 11, 71, 2, 72, 2, 6, 5});  // Demand, RMS Current Demand, tab B on, tab C on
    EXPECT_EQ(val(setup_block.journal_limits.dmd[4].limit_flags), 0u);
    EXPECT_EQ(val(setup_block.journal_limits.dmd[5].limit_flags), limit_journalled);
    EXPECT_EQ(val(setup_block.journal_limits.dmd[6].limit_flags), limit_journalled);
}

TEST_F(JournalLimits, CyclicRmsCurrentAndBackToOneSecond) {
    frame_catcher frames;
    frames.want("cyclic", [] { return has_zone(57) && has_zone(18); });
    through_menus({8, 9, 57, 2, 8, 2, 6, 5});  // RMS Current, Cyclic, Enable; RMS Voltage (1-Sec), Enable
    // Cyclic values have their own records: current channel A is amps[8] for cyclic and amps[0]
    // for one second.
    EXPECT_EQ(val(setup_block.journal_limits.amps[8].limit_flags), limit_journalled);
    EXPECT_EQ(val(setup_block.journal_limits.amps[0].limit_flags), 0u);
    EXPECT_EQ(volts(0).limit_flags, limit_journalled);
    // The cyclic choice made for the current does not carry over, so the voltage goes to record 0
    // and not to 14.
    EXPECT_EQ(volts(14).limit_flags, 0u);
}

TEST_F(JournalLimits, CancelRestoresEverythingAndDisableKeepsTheUserFrequencies) {
    // Nonzero starting values let the test tell a restored block from a cleared one.
    setup_block.journal_limits.volts[0].limit_high = 5.0f;
    setup_block.journal_limits.volts[0].limit_flags = 0x82;
    setup_block.journal_intervals[0] = 600;
    setup_block.harmonic_list_count = 1;
    setup_block.harmonic_list[0].parameter = 0;
    setup_block.harmonic_list[0].frequency = 300;
    // The copy is taken after the setup above and before any key, and covers the whole block, so a
    // stray change outside the limits would show up too.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&setup_block),
                                reinterpret_cast<uint8_t*>(&setup_block) + sizeof setup_block);
    // Edits in two tabs and the user frequencies, then Cancel.
    std::vector<int> k = {8, 2, 6, 9, 2, 6, 10, 27};
    for (int d : digits("500")) k.push_back(d);
    // The first 6 leaves the user frequency page, the second cancels the limits menu and with it
    // the edits on all three pages.
    k.insert(k.end(), {6, 6});
    through_menus(k);
    EXPECT_EQ(std::memcmp(before.data(), &setup_block, sizeof setup_block), 0);

    // "1=Disable", "5=Yes": every limit record cleared, the list kept.
    through_menus({1, 5, 5});
    EXPECT_EQ(volts(0).limit_flags, 0u);
    EXPECT_FLOAT_EQ(volts(0).limit_high, 0.0f);
    EXPECT_EQ(val(setup_block.harmonic_list_count), 1u);
    EXPECT_EQ(val(setup_block.harmonic_list[0].frequency), 300);
}

TEST_F(JournalLimits, UserFrequencyMustBeAMultipleOfFiveHertz) {
    frame_catcher frames;
    // Matches the message box alone: its OK is there while the frequency field and the menu items
    // are not.
    frames.want("refused", [] { return has_zone(5) && !has_zone(27) && !has_zone(8); });
    frames.want("user", [] { return has_zone(27) && has_zone(60); });
    std::vector<int> k = {10, 27};  // User Spec'd Freq., the frequency field
    // 183 is no multiple of 5 and is refused; 185 is 37 times 5 and is taken.
    for (int d : digits("183")) k.push_back(d);
    k.push_back(5);  // the message's OK; the keypad comes again
    for (int d : digits("185")) k.push_back(d);
    k.insert(k.end(), {2, 6, 5});  // Enable, Exit, Finish
    through_menus(k);
    // Asserted, because the checks below read entry 0, which exists once the count has gone from 0
    // to 1.
    ASSERT_EQ(val(setup_block.harmonic_list_count), 1u);
    EXPECT_EQ(val(setup_block.harmonic_list[0].frequency), 185);
    EXPECT_EQ(val(setup_block.harmonic_list[0].parameter), 0);
    EXPECT_EQ(val(setup_block.harmonic_list[0].limits.limit_flags), limit_journalled);
    ASSERT_TRUE(frames.show("user"));
    picture("journal_limits_user_frequency");
}

