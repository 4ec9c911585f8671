// The Communications and IP Address Settings screens through the
// Instrument Settings menu.
#include <gtest/gtest.h>

#include <cstring>

#include "base/records.h"
#include "prefs_fixture.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/setup_screens.h"

using namespace prefs_test;
using spine_test::val;

namespace {

class Communications : public PrefsScreens {
 protected:
    void expect_address(const network_address_type& a, uint8_t o0, uint8_t o1, uint8_t o2, uint8_t o3) {
        const network_address_type copy = a;
        EXPECT_EQ(copy.octets[0], o0);
        EXPECT_EQ(copy.octets[1], o1);
        EXPECT_EQ(copy.octets[2], o2);
        EXPECT_EQ(copy.octets[3], o3);
        EXPECT_EQ(copy.value, uint32_t(o0) << 24 | uint32_t(o1) << 16 | uint32_t(o2) << 8 | o3);
    }
    // The Cancel key of the progress box (over the 15 zones of the IP
    // screen) ends each of the 65 pauses early.
    void sending() { keys({while_zones(16, 6)}); }
};

TEST_F(Communications, OnlyTheModemStringOutlastsTheScreen) {
    std::strcpy(system_setup_record.modem_init, "at&f;s0=2");
    const uint32_t baud = system_setup_record.baud_rate;
    // 9600, external modem, enable off, device address 12, then the modem
    // string "at" on the keyboard; Cancel leaves.
    keys({12, 11, 18, 9, 10, 8, 9, 5, 2, 3, 28, 22, 5, 6, 6});
    instrument_settings_menu();
    EXPECT_STREQ(system_setup_record.modem_init, "at");
    EXPECT_EQ(val(system_setup_record.baud_rate), baud);
    // Shot 13 is the screen when Cancel was pressed.
    EXPECT_TRUE(shows(13, "Communications Settings", font_regular));
    EXPECT_TRUE(shows(13, "Baud Rate (bps)"));
    EXPECT_TRUE(shows(13, "115200"));
    EXPECT_TRUE(shows(13, "External modem connected"));
    EXPECT_TRUE(shows(13, "12"));
    EXPECT_TRUE(shows(1, "at&f;s0=2"));
    EXPECT_TRUE(shows(9, "Clear All"));  // the keyboard
    shot_picture(13, "communications");
}

TEST_F(Communications, IpAddressesAreStoredOnOkAndStartFromDefaultsEachTime) {
    // IP octet 3 := 2; the mask's octet 3 keypad cancelled; OK.
    keys({12, 1, 10, 9, 5, 14, 6, 5, 6, 6});
    instrument_settings_menu();
    expect_address(system_setup_record.ip_address, 192, 168, 1, 2);
    expect_address(system_setup_record.ip_mask, 255, 255, 255, 0);
    expect_address(system_setup_record.ip_gateway, 0, 0, 0, 0);
    EXPECT_TRUE(shows(7, "IP Address Settings", font_regular));
    EXPECT_TRUE(shows(7, "Subnet Mask"));
    EXPECT_TRUE(shows(7, "255"));
    shot_picture(7, "ip_address_settings");

    // Opened again: the defaults, not what was stored.
    keys({12, 1, 6, 6, 6});
    instrument_settings_menu();
    EXPECT_TRUE(shows(12, "192"));
    EXPECT_FALSE(screen_text::shows("168.1.2"));
}

TEST_F(Communications, CompletedSendStoresEvenWhenTheScreenIsCancelled) {
    system_setup_record.ip_gateway = network_address_type{{9, 9, 9, 9}, 0x09090909};
    // Gateway octet 0 := 10, then Send through every step, then Cancel.
    keys({12, 1, 15, 8, 7, 5, 1, 5, 5, 5});
    sending();
    keys({5, 5, 5, 6, 6, 6});
    instrument_settings_menu();
    expect_address(system_setup_record.ip_gateway, 10, 0, 0, 0);
    expect_address(system_setup_record.ip_address, 192, 168, 1, 1);
    // The steps' texts start bold and turn regular at their first "\b".
    EXPECT_TRUE(shows(7, "Unplug the power to the", font_regular));
    EXPECT_TRUE(shows(9, "Plug the power back into", font_regular));
    EXPECT_TRUE(shows(10, "Sending settings."));
    EXPECT_TRUE(shows(12, "OFF"));
    EXPECT_TRUE(shows(13, "Plug the power back into", font_regular));
    shot_picture(7, "adapter_step");
    shot_picture(10, "adapter_sending");
}

TEST_F(Communications, CancelledAdapterStepStoresNothing) {
    system_setup_record.ip_gateway = network_address_type{{9, 9, 9, 9}, 0x09090909};
    keys({12, 1, 15, 8, 7, 5, 1, 5, 6, 6, 6, 6});
    instrument_settings_menu();
    expect_address(system_setup_record.ip_gateway, 9, 9, 9, 9);
}

}  // namespace
