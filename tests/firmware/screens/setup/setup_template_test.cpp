// A setup saved as a template from the Monitoring Menu and loaded back from
// the Start Menu after the firmware started again in the same folder; the
// file is checked against the template layout independently of the loader.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/records.h"
#include "display/text.h"
#include "screens/setup/monitoring_menu.h"
#include "screens/setup/setup_screens.h"
#include "setup_fixture.h"
#include "storage/data_files.h"

namespace {

using setup_test::script;

std::string& shown_text() {
    static std::string s;
    return s;
}
void observe_text(uint8_t ch) { shown_text().push_back(static_cast<char>(ch)); }

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A field as the file holds it: every 16-bit unit has its two bytes
// exchanged against a big-endian image.
uint32_t file_be32(const std::vector<uint8_t>& f, size_t at) {
    const uint8_t b[4] = {f.at(at + 1), f.at(at), f.at(at + 3), f.at(at + 2)};
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
uint16_t file_be16(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f.at(at + 1) << 8 | f.at(at)); }
float file_f32(const std::vector<uint8_t>& f, size_t at) {
    const uint32_t v = file_be32(f, at);
    float out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

class SetupTemplate : public setup_test::SetupScreens {
 protected:
    void SetUp() override {
        SetupScreens::SetUp();
        shown_text().clear();
        set_text_observer(observe_text);
    }
    void TearDown() override {
        set_text_observer(nullptr);
        set_drive_directory('C', nullptr);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".set") std::filesystem::remove(entry.path());
        SetupScreens::TearDown();
    }
    // The changes a user makes before saving, each of another width.
    static void change_setup() {
        std::strcpy(setup_block.site_name, "PUMP ROOM 2");
        setup_block.circuit_type = 5;
        setup_block.nominal_volts = 230.0f;
        setup_block.trigger_limits[2].value[1] = 253.5f;
        setup_block.journal_intervals[4] = 900;
        setup_block.probe_scale[1] = 0.25f;
    }
    static void expect_changed_setup() {
        EXPECT_STREQ(setup_block.site_name, "PUMP ROOM 2");
        EXPECT_EQ(+setup_block.circuit_type, 5);
        EXPECT_EQ(setup_block.nominal_volts, 230.0f);
        EXPECT_EQ(setup_block.trigger_limits[2].value[1], 253.5f);
        EXPECT_EQ(+setup_block.journal_intervals[4], 900);
        EXPECT_EQ(setup_block.probe_scale[1], 0.25f);
    }
};

TEST_F(SetupTemplate, SavedSetupComesBackAfterARestart) {
    change_setup();
    // 5 Save Setup Template, the name keyboard's OK on the site name, the
    // message's OK, Exit.
    keys({12, 5, 5, 6});
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_NE(shown_text().find("Setup Template Saved"), std::string::npos) << shown_text();

    const std::string path = folder.path() + "/PUMP ROOM 2.set";
    const std::vector<uint8_t> file = file_bytes(path);
    ASSERT_EQ(file.size(), SETUP_IMAGE_BYTES) << path;
    EXPECT_EQ(file_f32(file, 0x2de0), 230.0f) << "nominal volts";
    EXPECT_EQ(file_be16(file, 0x2dd2), 5) << "circuit type";
    EXPECT_EQ(file_be16(file, 0x2d82 + 2 * 4), 900) << "journal interval";
    EXPECT_EQ(file_f32(file, 0x0270 + 4), 0.25f) << "probe scale";
    // Texts and the version stamp read right once the units are exchanged.
    EXPECT_EQ(file.at(0x4b), 'P');
    EXPECT_EQ(file.at(0x4a), 'U');
    EXPECT_EQ(file.at(0x47), firmware_version.letter);

    // A new start builds the setup from defaults ...
    system_init();
    ASSERT_STRNE(setup_block.site_name, "PUMP ROOM 2");
    ASSERT_NE(+setup_block.circuit_type, 5);
    // ... and Load Setup Template, its only file, OK, the loaded message's
    // OK, then the Monitoring Menu's Exit.
    shown_text().clear();
    setup_block.start_menu_word = 0;
    keys({11, 5, 5, 6});
    EXPECT_EQ(start_menu(), 6);
    EXPECT_NE(shown_text().find("Setup Template Loaded"), std::string::npos) << shown_text();
    expect_changed_setup();
    EXPECT_EQ(+setup_block.monitoring_on, 0);
    close_data_file_mode();
}

TEST_F(SetupTemplate, AFolderThatCannotBeWrittenSaysSo) {
    // The drive keeps the pointer: the name lives as long as the test.
    const std::string missing = folder.path() + "/missing";
    set_drive_directory('C', missing.c_str());
    keys({12, 5, 5, 6});
    EXPECT_EQ(monitoring_menu(), 6);
    EXPECT_NE(shown_text().find("Card Write Error!"), std::string::npos) << shown_text();
    EXPECT_EQ(shown_text().find("Setup Template Saved"), std::string::npos) << shown_text();
}

TEST_F(SetupTemplate, NamesThatWouldLeaveTheFolderAreRefused) {
    const char* refused[] = {"", ".hidden", "..", "a/b", "../up", "   ", "tab\there"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(card_save_setup_template(name), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/../up.set"));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "only the two input files";
    // A second save over the same name replaces the template.
    EXPECT_EQ(card_save_setup_template("same"), 6);
    setup_block.nominal_volts = 99.0f;
    EXPECT_EQ(card_save_setup_template("same"), 6);
    EXPECT_EQ(file_f32(file_bytes(folder.path() + "/same.set"), 0x2de0), 99.0f);
}

}  // namespace

namespace {

// A template save killed halfway leaves its temporary behind; the next start
// removes those of processes that have ended, and nothing else.
TEST(SetupTemplateLeftovers, TemporariesOfEndedProcessesAreRemovedAndNothingElse) {
    char templ[] = "/tmp/template-leftovers-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(getppid());
    const std::string own = std::to_string(getpid());
    const std::vector<std::pair<std::string, bool>> files = {
        {".pump room.set." + dead + ".a1B2c3", true},
        {".x.set." + dead + ".ZZZZZZ", true},
        {".x.set." + live + ".a1B2c3", false},  // a save under way elsewhere
        {".x.set." + own + ".a1B2c3", false},   // this process's own
        {".x.set." + dead + ".a1B2", false},    // not a temporary's name
        {".x.vdq." + dead + ".a1B2c3", false},
        {"x.set." + dead + ".a1B2c3", false},
        {"kept.set", false},
    };
    for (const auto& [name, gone] : files) {
        std::ofstream(dir + "/" + name) << "x";
    }
    // A folder and a link of the same name stay too.
    std::filesystem::create_directory(dir + "/.dir.set." + dead + ".a1B2c3");
    std::filesystem::create_symlink(dir + "/kept.set", dir + "/.link.set." + dead + ".a1B2c3");
    set_drive_directory('C', dir.c_str());
    EXPECT_EQ(remove_stale_template_temporaries(), 2u);
    set_drive_directory('C', nullptr);
    for (const auto& [name, gone] : files) EXPECT_EQ(std::filesystem::exists(dir + "/" + name), !gone) << name;
    EXPECT_TRUE(std::filesystem::exists(dir + "/.dir.set." + dead + ".a1B2c3"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/.link.set." + dead + ".a1B2c3"));
    std::filesystem::remove_all(dir);
}

}  // namespace
