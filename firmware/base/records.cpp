/*
 * Holds the instrument's global working state in RAM and the small routines that copy, default,
 * stamp and compare it. Most of them work directly on the shared setup and identity blocks, so the
 * instrument type has to be in place before the defaults that depend on it are filled in. Version
 * checking compares the setup block with the running firmware and changes nothing; a separate call
 * records the new stamp. The identity and calibration flash writes are simulated and share one
 * countdown of forced failures.
 */
#include "base/records.h"

#include <cstring>

#include "base/console.h"
#include "base/lang_catalogue.h"

uint32_t language_index = 0;

const char* lang(const lang_text& t) { return lang_text_in(t, language_index); }

alignas(8) run_state_block run_state = {};
alignas(8) setup_block_type setup_block = {};

// Covers only the run state and the setup block; system settings, identity and the selected
// language are not part of the copy.
void save_working_state(working_state_type* copy) {
    std::memcpy(&copy->run_state, &run_state, sizeof run_state);
    std::memcpy(&copy->setup, &setup_block, sizeof setup_block);
}

void restore_working_state(const working_state_type* copy) {
    std::memcpy(&run_state, &copy->run_state, sizeof run_state);
    std::memcpy(&setup_block, &copy->setup, sizeof setup_block);
}

alignas(8) system_settings_block nv_settings_block = {};
uint8_t nv_spare_block[200] = {};
alignas(8) instrument_identity_type instrument_identity = {};
const nv_block_entry nv_blocks[3] = {
    {&nv_settings_block, sizeof nv_settings_block},
    {nv_spare_block, sizeof nv_spare_block},
    {&instrument_identity, sizeof instrument_identity},
};
alignas(8) setup_block_type stored_setup_image = {};

alignas(8) system_settings_block system_settings = {};
// An alias into system_settings, not a copy: a change through either name shows in the other.
system_setup_type& system_setup_record = system_settings.record;

uint16_t new_version_flag = 0;
uint16_t first_setup_flag = 0;
uint16_t service_features_word = 0;

// The array's unused tail is zero, and the version check compares all 64 bytes, tail included.
const char firmware_banner[64] = "Power Quorvane PQ Firmware V2.7.0 Simulator Build 2026-12-21";
const char sim_serial_number[] = "QT9_SIM0000";

namespace {

// Default site names by instrument type; 8 and above take type 0's.
const char* const default_site_names[8] = {
    "Meridane Site",   "Power Quorvane Site", "QT9 QT7 Site", "Sitio de Meridana",
    "Solvantis Site",  "Solvantis Site",      "HN5170 Site",  "HN5172 Site",
};

const uint16_t default_channel_colors[11] = {26, 146, 46, 88, 18, 137, 40, 14, 26, 146, 46};

}  // namespace

void load_setup_image() { std::memcpy(&setup_block, &stored_setup_image, sizeof(setup_block_type)); }

void save_setup_image(uint16_t) {}

// Answers 1 for equal, the reverse of memcmp's zero. The comparison is bytewise, so any padding in
// the structure counts too.
uint16_t compare_setup_image() {
    return std::memcmp(&setup_block, &stored_setup_image, sizeof(setup_block_type)) == 0 ? 1 : 0;
}

// Either test alone is enough: a build with the same letter, major and minor but another banner
// still answers 1.
uint16_t check_new_version() {
    uint16_t result = 0;
    version_stamp_type stamp = setup_block.version_stamp;
    if (stamp.letter != firmware_version.letter || stamp.major != firmware_version.major ||
        stamp.minor != firmware_version.minor)
        result = 1;
    if (std::memcmp(setup_block.version_banner, firmware_banner, sizeof firmware_banner) != 0) result = 1;
    return result;
}

// Call this after check_new_version; once it has run, that check finds no difference.
void write_version_stamp() {
    setup_block.version_stamp = firmware_version;
    std::memcpy(setup_block.version_banner, firmware_banner, sizeof firmware_banner);
}

void set_default_site_name(setup_block_type& setup) {
    uint16_t type = instrument_identity.instrument_type;
    const char* name = default_site_names[type < 8 ? type : 0];
    // The copy below stops one byte short, so this zero fill guarantees a terminator even for a
    // name that has to be cut.
    std::memset(setup.site_name, 0, sizeof setup.site_name);
    std::strncpy(setup.site_name, name, sizeof setup.site_name - 1);
}

void set_sim_serial_number(setup_block_type& setup) {
    std::memset(instrument_identity.serial_number, 0, sizeof instrument_identity.serial_number);
    // The size includes the terminator: 11 characters and a zero, 12 bytes.
    std::memcpy(instrument_identity.serial_number, sim_serial_number, sizeof sim_serial_number);
    // The whole identity is copied, not just the serial number, so the setup's copy matches the
    // global one in every field.
    std::memcpy(&setup.identity_copy, &instrument_identity, sizeof(instrument_identity_type));
}


// Fields not assigned here keep what the caller's record already held.
void default_system_settings(system_setup_type* record) {
    record->clock_style = 2;
    record->date_order = 1;
    record->backlight = 2;
    record->beeper = 1;
    record->contrast = 40;
    record->saved_language = 0;
    for (int i = 0; i < 11; ++i) record->channel_colors[i] = default_channel_colors[i];
    record->event_marker_color = 188;
    record->reserved_4a = 1;
    record->reserved_4c = 0;
    record->reserved_54 = 0;
    record->reserved_6e = 0;
    record->reserved_82 = 1;
    record->baud_rate = 115200;
    std::memset(record->modem_init, 0, sizeof record->modem_init);
    std::strcpy(record->modem_init, "at&f;s0=2");
    // Must follow the general clock_style assignment above, which would otherwise overwrite it.
    if (instrument_identity.instrument_type == 2) record->clock_style = 1;
    record->resume_lock_on = 0;
    std::memset(record->resume_password_digest, 0, sizeof record->resume_password_digest);
}

void set_new_version_flag() { new_version_flag = 1; }
void set_first_setup_flag(uint16_t flag) { first_setup_flag = flag; }
uint16_t get_first_setup_flag() { return first_setup_flag; }


// Types 3 and 4 ignore the saved language. Types 6 and 7 accept only 0, 3 or 4, so a saved 2 gives
// French; the other types accept 0 to 10, so a saved 11 gives 0.
uint32_t language_for_instrument(uint16_t instrument_type, uint32_t saved_language) {
    switch (instrument_type) {
    case 3: return lang_spanish;
    case 4: return lang_japanese;
    case 6:
    case 7:
        return (saved_language == 0 || saved_language == 3 || saved_language == 4) ? saved_language : lang_french;
    default: return saved_language >= 11 ? 0 : saved_language;
    }
}

uint16_t read_calibration_flash(void*) { return 0; }
namespace {
instrument_identity_type identity_written = {};
uint32_t identity_writes = 0;
uint32_t failing_writes = 0;

// Each call uses up one forced failure, whichever write asks: with a count of 2, a calibration
// write and then an identity write both fail, and the third succeeds.
bool write_fails() {
    if (failing_writes == 0) return false;
    --failing_writes;
    return true;
}
}  // namespace

// Replaces any remaining count rather than adding to it; 0 cancels pending failures.
void fail_next_flash_writes(uint32_t count) { failing_writes = count; }

uint16_t write_calibration_flash(const void*) { return write_fails() ? 0 : 1; }

uint16_t write_identity_flash(const instrument_identity_type* record) {
    // A failed write leaves both the recorded identity and the write count as they were.
    if (write_fails()) return 0;
    identity_written = *record;
    ++identity_writes;
    return 1;
}
// Before the first successful write, the record handed back is all zeros and the count is 0; pass
// null to get the count alone.
uint32_t identity_flash_writes(instrument_identity_type* last) {
    if (last != nullptr) *last = identity_written;
    return identity_writes;
}
uint16_t write_settings_flash(const system_settings_block*) { return 1; }
uint16_t save_system_settings(const system_setup_type*) { return 0; }
