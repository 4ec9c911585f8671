#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "screen_text.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/transient_limits.h"
#include "setup_fixture.h"

using namespace setup_test;
using spine_test::val;

namespace {

class TransientLimits : public SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        instrument_identity.instrument_type = 2;
        setup_block.monitoring_mode = 0;
        setup_block.currents_enabled = 1;
        setup_block.circuit_type = circuit_wye;
        setup_block.nominal_volts = 120.0f;
        setup_block.nominal_amps = 10.0f;
        for (int s = 0; s < 8; ++s) {
            setup_block.lf_channel_scale[s] = 0.05f;
            setup_block.hf_channel_scale[s] = 0.05f;
        }
        std::memset(setup_block.trigger_limits, 0, sizeof setup_block.trigger_limits);
        for (int t = 0; t < 11; ++t) setup_block.trigger_limits[t].value[trig_rms_high] = 132.0f;
    }
    // Monitoring menu, trigger menu "1 Transients", the pages' keys, then
    // "6=Exit" twice.
    void through_menus(std::vector<int> page_keys) {
        keys({10, 8});
        for (int k : page_keys) script().keys.push_back(k);
        keys({6, 6});
        EXPECT_EQ(monitoring_menu(), 6);
    }
    static float limit(int channel, int field) { return val(setup_block.trigger_limits[channel].value[field]); }
};

}  // namespace

TEST_F(TransientLimits, GroupedPeakIsWrittenToThreeChannelsOnFinish) {
    frame_catcher frames;
    frames.want("peak", [] { return has_zone(57) && has_zone(8) && has_zone(16) && !has_zone(4); });
    frames.want("cycles", [] { return has_zone(8) && has_zone(9) && has_zone(4) && !has_zone(57); });
    std::vector<int> k = {16, 57, 8};  // Group A B C, Enable, the peak field
    for (int d : digits("300")) k.push_back(d);
    k.insert(k.end(), {5, 5, 5, 5, 5});  // pages 1, 2, 3, the cycle page, Finish
    through_menus(k);
    for (int t = 0; t < 3; ++t) EXPECT_FLOAT_EQ(limit(t, trig_peak_abs), 300.0f) << t;
    EXPECT_FLOAT_EQ(limit(3, trig_peak_abs), 0.0f);
    EXPECT_FLOAT_EQ(limit(0, trig_rms_high), 132.0f);  // other floats kept
    ASSERT_TRUE(frames.show("peak"));
    EXPECT_TRUE(shows_text(172, 99, font_large, "ABC", color_ink));
    picture("transient_peak");
    ASSERT_TRUE(frames.show("cycles"));
    picture("transient_cycles");
}

// A page switched off is written as 0, whatever its field still holds.
TEST_F(TransientLimits, DisabledPagesAreWrittenAsZero) {
    setup_block.trigger_limits[0].value[trig_waveshape_magnitude] = 24.0f;
    setup_block.trigger_limits[0].value[trig_waveshape_duration] = 15.0f;
    setup_block.trigger_limits[1].value[trig_rms_distortion] = 20.0f;
    frame_catcher frames;
    frames.want("waveshape", [] { return has_zone(9) && has_zone(57) && has_zone(4); });
    frames.want("distortion", [] { return has_zone(57) && has_zone(8) && !has_zone(9) && has_zone(4); });
    // Page 2: Enable off for A; page 3: tab B, Enable off.
    through_menus({5, 5, 57, 5, 61, 57, 5, 5});
    EXPECT_FLOAT_EQ(limit(0, trig_waveshape_magnitude), 0.0f);
    EXPECT_FLOAT_EQ(limit(0, trig_waveshape_duration), 0.0f);
    EXPECT_FLOAT_EQ(limit(1, trig_rms_distortion), 0.0f);
    ASSERT_TRUE(frames.show("waveshape"));
    picture("transient_waveshape");
    ASSERT_TRUE(frames.show("distortion"));
    picture("transient_rms_distortion");
}

TEST_F(TransientLimits, WithoutHighFrequencyPageOneIsSkipped) {
    instrument_identity.instrument_type = 3;
    frame_catcher frames;
    frames.want("page2", [] { return has_zone(9) && has_zone(4); });
    // Next lands on the waveshape page (its duration field 9), Prev back on
    // page 0 (no Prev key), Cancel.
    through_menus({5, 57, 4, 6});
    ASSERT_TRUE(frames.show("page2"));
    EXPECT_TRUE(shows_text(172, 192, font_bold, "Cycle-to-cycle Waveshape", color_ink));
    EXPECT_FLOAT_EQ(limit(0, trig_waveshape_magnitude), 0.0f);  // cancelled
}

TEST_F(TransientLimits, DeltaRowsAreTheLineToLineChannels) {
    setup_block.circuit_type = circuit_delta;
    setup_block.trigger_limits[8].value[trig_peak_abs] = 250.0f;
    std::vector<int> k = {61, 8};  // Chan B-C, its peak (enabled: loaded from VBC)
    std::vector<int> k2 = {61, 57, 8};
    for (int d : digits("260")) k2.push_back(d);
    k2.insert(k2.end(), {5, 5, 5, 5, 5});
    through_menus(k2);
    EXPECT_FLOAT_EQ(limit(8, trig_peak_abs), 250.0f);  // A-B kept as loaded
    EXPECT_FLOAT_EQ(limit(9, trig_peak_abs), 260.0f);
    EXPECT_FLOAT_EQ(limit(1, trig_peak_abs), 0.0f);  // VB untouched
    (void)k;
}

TEST_F(TransientLimits, NoAmpsKeyWithoutCurrentsAndSnapshotCyclesShown) {
    setup_block.currents_enabled = 0;
    setup_block.capture_setup.wave_pre_cycles = 12;
    setup_block.capture_setup.wave_post_cycles = 24;
    setup_block.capture_setup.transient_same_as_rms = 0;
    frame_catcher frames;
    frames.want("peak", [] { return has_zone(57) && has_zone(16) && !has_zone(4); });
    frames.want("cycles", [] { return has_zone(8) && has_zone(9) && has_zone(4) && !has_zone(57); });
    through_menus({1, 5, 5, 5, 5, 9, 5});  // "1=Amps" is not there: skipped
    script().skipped = 0;
    EXPECT_EQ(val(setup_block.capture_setup.transient_same_as_rms), 1);
    ASSERT_TRUE(frames.show("peak"));
    ASSERT_TRUE(frames.show("cycles"));
    EXPECT_TRUE(shows_text(292, 60, font_bold, "12", color_ink));
    EXPECT_TRUE(shows_text(292, 40, font_bold, "24", color_ink));
    picture("transient_cycles_snapshot");
}

// An inverted channel has a negated high-frequency scale; its lower limit
// is still the positive 1500 counts.
TEST_F(TransientLimits, HighFrequencyLowerLimitOfAnInvertedChannel) {
    setup_block.hf_channel_scale[0] = -0.05f;  // 75 V at 1500 counts
    std::vector<int> k = {5, 57, 8};           // page 1, Enable, the field
    for (int d : digits("10")) k.push_back(d);
    k.insert(k.end(), {5, 6, 8});  // refused: the range message, cancel the keypad; again
    for (int d : digits("80")) k.push_back(d);
    k.insert(k.end(), {5, 5, 5, 5});
    through_menus(k);
    EXPECT_FLOAT_EQ(limit(0, trig_high_frequency), 80.0f);
}
