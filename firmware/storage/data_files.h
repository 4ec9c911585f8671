// Recorded data files (*.vdq) and setup templates (*.set) opened from the
// computer's drives in place of the card.
//
// A data file is a header holding the setup image (15,360 bytes, or 11,776
// in the older layout) followed by 512-byte card sectors, 200 to a record
// block. Files keep the order of a big-endian machine's memory with the two
// bytes of every 16-bit unit exchanged. A template is the setup image alone.
// Templates are also written, from the working setup.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SETUP_IMAGE_BYTES = 14782;      // read as setup_block
inline constexpr uint32_t SETUP_IMAGE_BUFFER_BYTES = 15360;
inline constexpr uint32_t OLD_SETUP_IMAGE_BYTES = 13734;  // the old setup layout
inline constexpr uint32_t DATA_FILE_HEADER_BYTES = 15360;
inline constexpr uint32_t OLD_DATA_FILE_HEADER_BYTES = 11776;
inline constexpr uint32_t FILE_TABLE_ENTRIES = 256;
inline constexpr uint32_t FILE_NAME_CHARS = 39;  // names of at most 38 characters

#pragma pack(push, 1)
struct file_entry_type {
  char name[FILE_NAME_CHARS];
  uint16_t kind;  // 1 for files on a drive; card list: 0 setup, 1 data
  uint16_t date;  // FAT packing of the modification time (local)
  uint16_t time;
  uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(file_entry_type) == 49);

extern uint8_t setup_image[SETUP_IMAGE_BUFFER_BYTES];
extern file_entry_type file_table[FILE_TABLE_ENTRIES];
extern uint32_t file_count;
extern char file_drive;
extern uint32_t chosen_file_size;
extern char data_file_name[33];

// Open a template (is_data_file 0) or a data file (1) and install its setup
// as the working setup: 6 done, 2 the file cannot be opened or is not a
// setup file (too short, no version stamp, a setup field out of its range,
// or more records claimed than the file can hold); nothing changes then,
// and the console says why. A data file becomes the source of the records;
// a template leaves them the card's, with an emptied store, and carries no
// record counts.
uint16_t open_data_file(const char* path, uint16_t is_data_file);
uint16_t load_setup_template(const char* path);
uint16_t load_data_file(const char* path);

// Record reads go to the in-memory card again; the file stays open. 6.
uint16_t close_data_file_mode();

// kind 0 templates, 1 data files, 2 every file: a file chosen, 5; left or
// nothing found (or the file could not be loaded), 6.
uint8_t file_browser(uint16_t kind);

// Fill file_table from the directory of file_drive; the count.
uint32_t find_files(uint16_t kind);

// Rebuild the database counters of the open data file from its records.
void restore_database();

// An old setup image (13,734-byte layout) moved into the present layout
// in place: 1 converted, 0 not old.
uint16_t convert_old_setup(uint8_t* image);

// The CT-probe warning for images of versions 2.4 to 2.6.5.
void warn_old_setup();

uint16_t data_file_noop();

// Reverse every multi-byte field of a setup image after the 16-bit
// exchange (file order to program order, and back: it is its own inverse).
void fix_setup_byte_order(uint8_t* image);

// Save the working setup as the template "<template_name>.set" in the
// folder of drive C, where the template browser lists first: 6 saved, 2 the
// name cannot name a file there or the file cannot be written. At most
// SETUP_TEMPLATE_NAME_CHARS characters of the name are used.
inline constexpr size_t SETUP_TEMPLATE_NAME_CHARS = 32;
uint16_t card_save_setup_template(const char* template_name);

// Removes from drive C's folder the temporaries that template saves of
// processes since ended (killed mid-save) left behind, never one of a
// process still running or of another user; the count removed.
uint32_t remove_stale_template_temporaries();

// The directory a drive letter stands for ("." for C), or null.
const char* drive_directory(char drive);

// Test seam: the directory used for a drive letter (null restores it).
void set_drive_directory(char drive, const char* directory);
