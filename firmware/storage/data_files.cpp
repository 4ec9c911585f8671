#include "storage/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/regular_file.h"
#include "base/upcalls.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "events/event_index.h"
#include "measure/dsp_memory.h"
#include "storage/store_env.h"

uint8_t setup_image[SETUP_IMAGE_BUFFER_BYTES];
file_entry_type file_table[FILE_TABLE_ENTRIES];
uint32_t file_count;
char file_drive = 'C';
uint32_t chosen_file_size;
char data_file_name[33];

namespace {

#define SAME_TEXT(s) lang_text{{s, s, s, s, s, s, s, s, s, s, s}}

const lang_text text_restore_question = SAME_TEXT(
    "This file contains data that was improperly terminated. Do you want to restore the database from the card?");
const lang_text text_reconstructing = SAME_TEXT("Reconstructing database. Please wait...");
const lang_text text_old_setup = {{"Detected old setup file. Please verify/update CT probes.", "", "", "", "", "", "",
                                   "", "", "", ""}};

constexpr uint32_t STAMP_OFFSET = 0x46;
constexpr uint32_t BANNER_BYTES = 64;
constexpr uint32_t OLD_SPLIT = 8320;    // old bytes 8,320.. move 672 further on
constexpr uint32_t OLD_SHIFT = 672;     // room for 21 harmonic threshold records
constexpr uint32_t MEBIBYTE = 1048576;

// Multi-byte fields of the setup image: `count` fields of `width` bytes,
// `stride` apart, from `offset`.
struct field_run {
  uint16_t offset;
  uint8_t width;
  uint16_t count;
  uint16_t stride;
};

// Every multi-byte field of the working setup's layout; texts, single bytes
// and the version banner and stamp are right after the 16-bit exchange.
constexpr field_run setup_fields[] = {
    {0x006c, 2, 2, 2},       // capture: rms and wave pre-trigger cycles
    {0x0070, 4, 3, 4},       // capture: post-trigger cycles
    {0x007c, 2, 1, 2},       // capture: transient same as rms
    {0x007e, 2, 11, 2},      // capture: trigger channel masks
    {0x0094, 2, 3, 2},       // capture: snapshot interval and two words
    {0x009a, 4, 2, 4},       // start and stop time
    {0x00a2, 2, 1, 2},       // monitoring_on
    {0x00a8, 4, 110, 4},     // trigger_limits
    {0x0260, 4, 4, 4},       // probe_index
    {0x0270, 4, 4, 4},       // probe_scale
    {0x0280, 4, 344 * 8, 4}, // journal_limits: 7 f32 and the flags a record
    {0x2d80, 2, 21, 2},      // demand_subintervals, journal intervals, enabled
    {0x2daa, 4, 10, 4},      // journal_counters
    {0x2dd2, 2, 7, 2},       // circuit .. the word after rotation
    {0x2de0, 4, 3, 4},       // nominal volts, amps, frequency
    {0x2dec, 4, 40, 4},      // scale factors, derived scales, scale pairs
    {0x2e8c, 2, 16, 2},      // channel_invert, channel_input
    {0x2eac, 4, 5, 4},       // last index, counts, first record seconds, us
    {0x2ec0, 2, 1, 2},       // first record cycle tag
    {0x2ec2, 4, 2, 4},       // last record seconds, microseconds
    {0x2eca, 2, 5, 2},       // cycle tag, sync, tracking, en50160 options, level
    {0x2ed4, 4, 5, 4},       // signalling_frequencies
    {0x2ee8, 2, 2, 2},       // characterizer_mode, start menu word
    {0x2ef4, 2, 2, 2},       // metering_mode, fast_board_word
    {0x2ef8, 4, 3, 4},       // tracking min, max, harmonic list count
    {0x2f04, 2, 64, 36},     // harmonic list: parameter
    {0x2f06, 2, 64, 36},     // harmonic list: frequency
    {0x2f08, 4, 64, 36},     // harmonic list: limits, 8 words each ..
    {0x2f0c, 4, 64, 36},
    {0x2f10, 4, 64, 36},
    {0x2f14, 4, 64, 36},
    {0x2f18, 4, 64, 36},
    {0x2f1c, 4, 64, 36},
    {0x2f20, 4, 64, 36},
    {0x2f24, 4, 64, 36},     // .. and the flags
    {0x3804, 2, 1, 2},       // window_cycles
    {0x380c, 2, 1, 2},       // identity copy: instrument type
    {0x380e, 4, 1, 4},       // identity copy: option bits
    {0x3816, 4, 2, 4},       // identity copy: init time seconds, us
    {0x381e, 2, 1, 2},       // identity copy: init time cycle tag
    {0x38c0, 2, 3, 2},       // identity copy: lcd, touch; relative_limits_on
    {0x38c6, 4, 4, 4},       // relative_limit_percent
    {0x38d6, 2, 1, 2},       // repeat_kind
    {0x38d8, 4, 34 + 7, 4},  // en50160 limits and pass fractions
    {0x397c, 2, 4, 2},       // limits set, card retries, card warnings
};

static_assert(offsetof(setup_block_type, identity_copy) + offsetof(instrument_identity_type, init_time) == 0x3816);
static_assert(offsetof(setup_block_type, identity_copy) + offsetof(instrument_identity_type, lcd_type) == 0x38c0);
static_assert(offsetof(setup_block_type, en50160_limits_set) == 0x397c);
static_assert(sizeof(setup_block_type) == SETUP_IMAGE_BYTES);

version_stamp_type stamp_of(const uint8_t* image) {
  version_stamp_type stamp;
  std::memcpy(&stamp, image + STAMP_OFFSET, sizeof stamp);
  return stamp;
}

bool is_old_setup(const version_stamp_type& s) {
  if (s.letter == 'E') return true;
  return s.major == 1 && (s.minor == 0 || s.minor == 1 || (s.minor == 2 && s.build == 0));
}

bool is_old_file_layout(const version_stamp_type& s) { return s.letter == 'E' && s.major <= 2 && s.minor < 5; }

// A setup image carries an upper-case version letter; anything else is not
// a setup at all (a foreign file or a file in another byte order).
bool is_setup_stamp(const version_stamp_type& s) { return s.letter >= 'A' && s.letter <= 'Z'; }

// Why a converted setup image (program order) cannot be a setup of this
// instrument, or null when it can: fields that name a choice must name one
// there is, measures must be measures. A foreign or random file fails
// here; values a setup leaves at 0 for "not set" are taken (and given their
// defaults later).
const char* setup_refusal(const uint8_t* image) {
  const auto u16_at = [image](size_t offset) { return load_field<uint16_t>(image, offset); };
  if (u16_at(offsetof(setup_block_type, circuit_type)) > 7) return "circuit type";
  if (u16_at(offsetof(setup_block_type, monitoring_mode)) > 6) return "monitoring mode";
  if (u16_at(offsetof(setup_block_type, metering_mode)) > 2) return "metering mode";
  if (u16_at(offsetof(setup_block_type, characterizer_mode)) > 2) return "characterizer mode";
  if (u16_at(offsetof(setup_block_type, window_cycles)) > 12) return "window cycles";
  if (load_field<uint32_t>(image, offsetof(setup_block_type, harmonic_list_count)) > 64) return "harmonic list";
  struct measure {
    size_t offset;
    float least, most;
    const char* name;
  };
  const measure measures[] = {
      {offsetof(setup_block_type, nominal_volts), 1e-3f, 1e7f, "nominal volts"},
      {offsetof(setup_block_type, nominal_amps), 1e-4f, 1e7f, "nominal amps"},
      {offsetof(setup_block_type, nominal_frequency), 1.0f, 1000.0f, "nominal frequency"},
  };
  for (const measure& m : measures) {
    const float v = load_field<float>(image, m.offset);
    if (v == 0.0f) continue;
    if (!std::isfinite(v) || v < m.least || v > m.most) return m.name;
  }
  return nullptr;
}

// The most records a data file of `size` bytes can hold behind its header.
uint64_t records_room(uint64_t size, uint32_t header_bytes) {
  if (size <= header_bytes) return 0;
  const uint64_t block_bytes = static_cast<uint64_t>(DB_BLOCK_SECTORS) * DB_SECTOR_BYTES;
  const uint64_t blocks = (size - header_bytes + block_bytes - 1) / block_bytes;
  return blocks * DB_BLOCK_RECORDS;
}

// A template carries a setup, not a recording: the counts and times of one
// (a foreign template may hold anything there) are not taken from it.
void clear_recording_counts(uint8_t* image) {
  std::memset(image + offsetof(setup_block_type, last_record_index), 0, sizeof setup_block.last_record_index);
  std::memset(image + offsetof(setup_block_type, cycles_saved), 0, sizeof setup_block.cycles_saved);
  std::memset(image + offsetof(setup_block_type, events_saved), 0, sizeof setup_block.events_saved);
  std::memset(image + offsetof(setup_block_type, recording_start), 0, sizeof setup_block.recording_start);
  std::memset(image + offsetof(setup_block_type, last_cycle_time), 0, sizeof setup_block.last_cycle_time);
  std::memset(image + offsetof(setup_block_type, journal_counters), 0, sizeof setup_block.journal_counters);
}

void refuse_file(const char* path, const char* why) {
  put_console_text(" Not a setup file ");
  console_printf("(%s): %s ", why, path);
}

uint64_t file_size_of(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Values of the installed setup that later serve as table indexes, divisors
// or bin numbers: anything out of range takes its default.
void sanitise_installed_setup() {
  setup_block_type& s = setup_block;
  if (s.circuit_type > 7) s.circuit_type = 3;
  if (s.monitoring_mode > 6) s.monitoring_mode = 0;
  if (s.metering_mode > 2) s.metering_mode = 0;
  if (s.characterizer_mode > 2) s.characterizer_mode = 0;
  if (s.harmonic_list_count > 64) s.harmonic_list_count = 64;
  if (s.window_cycles == 0 || s.window_cycles > 12) s.window_cycles = 12;
  if (s.demand_subintervals == 0) s.demand_subintervals = 3;
  for (uint16_t& interval : s.journal_intervals) {
    if (interval == 0) interval = 600;
  }
  for (int k = 0; k < 5; ++k) {
    // Beyond the spectrum's 768 bins at 5 Hz a bin.
    if (s.signalling_frequencies[k] >= 3840) s.signalling_frequencies[k] = 0;
  }
  if (!std::isfinite(s.nominal_frequency) || s.nominal_frequency <= 0.0f) s.nominal_frequency = 60.0f;
}

struct drive_entry {
  char letter;
  const char* directory;
};
// C is the working directory; the others stand for a few fixed places.
drive_entry drives[] = {{'C', "."}, {'D', "/mnt"}, {'E', "/media"}, {'F', "/tmp"}, {'H', nullptr}};

bool extension_matches(const char* name, uint16_t kind) {
  if (kind == 2) return true;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  return strcasecmp(dot, kind == 0 ? ".set" : ".vdq") == 0;
}

}  // namespace

const char* drive_directory(char drive) {
  for (drive_entry& d : drives) {
    if (d.letter != drive) continue;
    if (d.directory == nullptr && drive == 'H') {
      const passwd* pw = getpwuid(getuid());
      return pw != nullptr ? pw->pw_dir : nullptr;
    }
    return d.directory;
  }
  return nullptr;
}

void set_drive_directory(char drive, const char* directory) {
  static const drive_entry defaults[] = {{'C', "."}, {'D', "/mnt"}, {'E', "/media"}, {'F', "/tmp"}, {'H', nullptr}};
  for (size_t i = 0; i < sizeof drives / sizeof drives[0]; ++i) {
    if (drives[i].letter == drive) drives[i].directory = directory != nullptr ? directory : defaults[i].directory;
  }
}

void fix_setup_byte_order(uint8_t* image) {
  for (const field_run& run : setup_fields) {
    for (uint32_t k = 0; k < run.count; ++k) reverse_bytes(image + run.offset + k * run.stride, run.width);
  }
}

uint16_t convert_old_setup(uint8_t* image) {
  if (!is_old_setup(stamp_of(image))) return 0;
  static uint8_t old[OLD_SETUP_IMAGE_BYTES];
  std::memcpy(old, image, sizeof old);
  std::memset(image, 0, SETUP_IMAGE_BYTES);
  std::memcpy(image, old, OLD_SPLIT);
  std::memcpy(image + OLD_SPLIT + OLD_SHIFT, old + OLD_SPLIT, OLD_SETUP_IMAGE_BYTES - OLD_SPLIT);
  return 1;
}

uint16_t open_data_file(const char* path, uint16_t is_data_file) {
  put_console_text("\nReading ");
  // The new file is opened and checked before anything is switched over, so
  // a file that cannot be used leaves the working setup and the store as
  // they were. Read-only: the system never writes a data file.
  std::FILE* f = path != nullptr ? open_regular_file(path) : nullptr;
  if (f == nullptr) {
    put_console_text(" Can't open ");
    put_console_text(path != nullptr ? path : "");
    return 2;
  }
  put_console_text(path);
  put_console_text("\n");

  static uint8_t image[SETUP_IMAGE_BUFFER_BYTES];
  std::memset(image, 0, sizeof image);
  const uint64_t size = file_size_of(f);
  size_t got = std::fread(image, 1, SETUP_IMAGE_BYTES, f);
  swap_bytes16(image, sizeof image);
  const version_stamp_type stamp = stamp_of(image);
  const bool old_layout = is_data_file && is_old_file_layout(stamp);
  // What a file must hold: a data file its whole header, a template the
  // setup of its version.
  uint64_t needed = is_data_file ? (old_layout ? OLD_DATA_FILE_HEADER_BYTES : DATA_FILE_HEADER_BYTES)
                                 : (is_old_setup(stamp) ? OLD_SETUP_IMAGE_BYTES : SETUP_IMAGE_BYTES);
  if (got < STAMP_OFFSET + 4 || !is_setup_stamp(stamp) || size < needed) {
    std::fclose(f);
    refuse_file(path, got < STAMP_OFFSET + 4 || size < needed ? "too short" : "version stamp");
    return 2;
  }
  // An old-layout header is shorter than the setup image: what follows it
  // is record data, not setup.
  if (old_layout) std::memset(image + OLD_DATA_FILE_HEADER_BYTES, 0, sizeof image - OLD_DATA_FILE_HEADER_BYTES);

  // The setup as it would be installed, checked before anything changes.
  static uint8_t candidate[SETUP_IMAGE_BUFFER_BYTES];
  std::memcpy(candidate, image, sizeof candidate);
  convert_old_setup(candidate);
  fix_setup_byte_order(candidate);
  const char* why = setup_refusal(candidate);
  const uint32_t last_claimed = load_field<uint32_t>(candidate, offsetof(setup_block_type, last_record_index));
  const uint64_t claimed = static_cast<uint64_t>(last_claimed) + 1;
  const uint32_t header_bytes = old_layout ? OLD_DATA_FILE_HEADER_BYTES : DATA_FILE_HEADER_BYTES;
  if (why == nullptr && is_data_file && claimed > records_room(size, header_bytes)) why = "record count";
  if (why != nullptr) {
    std::fclose(f);
    refuse_file(path, why);
    return 2;
  }
  if (!is_data_file) clear_recording_counts(candidate);

  acq_service_off();
  version_stamp_type kept_stamp = setup_block.version_stamp;
  char kept_banner[BANNER_BYTES];
  std::memcpy(kept_banner, setup_block.version_banner, BANNER_BYTES);

  if (data_file_handle != nullptr) std::fclose(data_file_handle);
  data_file_handle = nullptr;
  reading_data_file = 0;
  if (is_data_file) {
    data_file_handle = f;
  } else {
    // A template is all read: the records stay the card's.
    std::fclose(f);
  }

  old_file_layout = old_layout ? 1 : 0;
  std::memcpy(setup_image, candidate, sizeof setup_image);
  store_field<uint16_t>(setup_image, offsetof(setup_block_type, monitoring_on), 0);
  setup_image[offsetof(setup_block_type, recording_done)] = 1;
  setup_image[offsetof(setup_block_type, start_now)] = 0;
  std::memcpy(&setup_block, setup_image, SETUP_IMAGE_BYTES);
  setup_block.version_stamp = kept_stamp;
  std::memcpy(setup_block.version_banner, kept_banner, BANNER_BYTES);
  sanitise_installed_setup();

  if (setup_block.metering_mode == 1) {
    run_state.samples_per_cycle = 32;
    run_state.samples_per_half_cycle = 32;
  } else {
    run_state.samples_per_cycle = 256;
    run_state.samples_per_half_cycle = 128;
  }

  console_printf(" last:%ld ", static_cast<long>(setup_block.last_record_index));
  db_store_reset();
  reset_event_index();
  // A template leaves the store empty and writable, as a monitoring start
  // does; only a data file becomes the source of the records.
  if (!is_data_file) return 6;
  db_store.last_index_on_card = setup_block.last_record_index;
  db_store.cache_invalid = 1;
  db_store.next_card_sector = DB_DATA_FILE_SECTOR;
  reading_data_file = 1;

  if (setup_block.last_record_index == 0 || chosen_file_size % MEBIBYTE == 0) restore_database();
  store_load_last_report();
  upcalls.status_panel_init();
  upcalls.status_panel_restart();
  return 6;
}

uint16_t load_setup_template(const char* path) { return open_data_file(path, 0); }
uint16_t load_data_file(const char* path) { return open_data_file(path, 1); }

uint16_t close_data_file_mode() {
  reading_data_file = 0;
  return 6;
}

namespace {

// After a record that does not read, the first record of the next block of
// the file whose head reads (a damaged block hides only its own records),
// or 0 when no block lies beyond.
uint32_t next_block_after(uint32_t index) {
  if (data_file_handle == nullptr) return 0;
  const uint32_t header_bytes = old_file_layout ? OLD_DATA_FILE_HEADER_BYTES : DATA_FILE_HEADER_BYTES;
  const uint64_t room = records_room(file_size_of(data_file_handle), header_bytes);
  uint32_t best = 0;
  for (uint32_t sector = 0; ReadFakeCard(sector, 1) == 0; sector += DB_BLOCK_SECTORS) {
    const uint32_t first = db_store.read_block.words[0];
    const uint32_t last = db_store.read_block.words[1];
    if (first > last || last - first >= DB_BLOCK_RECORDS || first <= index || first >= room) continue;
    if (best == 0 || first < best) best = first;
  }
  db_store.cache_invalid = 1;
  return best;
}

}  // namespace

void restore_database() {
  if (message_box(lang(text_restore_question), "5=Yes,6=NO") == 6) return;
  setup_block.events_saved = 0;
  setup_block.cycles_saved = 0;
  std::memset(&setup_block.last_cycle_time, 0, sizeof setup_block.last_cycle_time);
  std::memset(setup_block.journal_counters, 0, sizeof setup_block.journal_counters);
  setup_block.last_record_index = 0xFFFFFFFFu;
  db_store.cache_invalid = 1;
  db_store.next_card_sector = DB_DATA_FILE_SECTOR;
  show_message(lang(text_reconstructing));

  uint32_t j = 0;
  uint32_t last_read = 0;
  bool any = false;
  for (;; ++j) {
    db_generic_type* record = nullptr;
    if (db_read_record(j, &record) != 0) {
      // A damaged block of the file: its records are lost, the count goes
      // on with the next block that reads.
      const uint32_t next = next_block_after(j);
      if (next == 0) break;
      j = next - 1;
      continue;
    }
    const uint16_t type = record_type(*record);
    if (type == 0 || type > 12) break;
    if (type == DB_HC_WAVE) setup_block.cycles_saved += 1;
    if (type == DB_JOURNAL) {
      const uint16_t kind = load_field<uint16_t>(record->bytes, 16);
      if (kind < 10) setup_block.journal_counters[kind] += 1;
    }
    if (type == DB_HARM_200 || type == DB_USER_FREQ) setup_block.journal_counters[3] += 1;
    if (type == DB_LF_EVENT || type == DB_TR_CHAR) setup_block.events_saved += 1;
    timestamp_type stamp;
    std::memcpy(&stamp, record->bytes + 6, sizeof stamp);
    if (j == 0) setup_block.recording_start = stamp;
    setup_block.last_cycle_time = stamp;
    last_read = load_field<uint32_t>(record->bytes, 0);
    any = true;
    if (j == 0xFFFFFFFEu) break;
  }
  // The index of the last record read, so that reading it back succeeds.
  setup_block.last_record_index = any ? last_read : 0;
  db_store.last_index_on_card = setup_block.last_record_index;
  db_store.cache_invalid = 1;
  db_store.next_card_sector = DB_DATA_FILE_SECTOR;
}

void warn_old_setup() {
  const version_stamp_type s = stamp_of(setup_image);
  if (s.major != 2) return;
  if (s.minor == 4 || s.minor == 5 || (s.minor == 6 && s.build <= 5)) {
    message_box(lang(text_old_setup), lang(keys_ok));
  }
}

uint16_t data_file_noop() { return 0; }

namespace {

// A template's name becomes a file name in the drive's folder: it must name
// a file there and nothing else, so no separator, no leading dot (hidden
// files, "." and ".."), no control characters, and not only spaces.
bool template_name_usable(const char* template_name) {
  if (template_name == nullptr || template_name[0] == 0 || template_name[0] == '.') return false;
  bool printed = false;
  for (const char* p = template_name; *p != 0; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    if (c != ' ') printed = true;
  }
  return printed;
}

bool write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint16_t card_save_setup_template(const char* template_name) {
  if (!template_name_usable(template_name)) return 2;
  const char* dir = drive_directory('C');
  if (dir == nullptr) return 2;
  char path[4096];
  char temporary[4096];
  const int name_chars = static_cast<int>(strnlen(template_name, SETUP_TEMPLATE_NAME_CHARS));
  int n = std::snprintf(path, sizeof path, "%s/%.*s.set", dir, name_chars, template_name);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return 2;
  // The temporary carries our process id, so that a start after we were
  // killed mid-save knows it for a leftover.
  n = std::snprintf(temporary, sizeof temporary, "%s/.%.*s.set.%ld.XXXXXX", dir, name_chars, template_name,
                    static_cast<long>(getpid()));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temporary) return 2;

  // The working setup in file order; a template carries the setup, not the
  // counts and times of a recording.
  static uint8_t image[SETUP_IMAGE_BYTES];
  std::memcpy(image, &setup_block, sizeof image);
  store_field<uint16_t>(image, offsetof(setup_block_type, monitoring_on), 0);
  std::memset(image + offsetof(setup_block_type, last_record_index), 0, sizeof setup_block.last_record_index);
  std::memset(image + offsetof(setup_block_type, cycles_saved), 0, sizeof setup_block.cycles_saved);
  std::memset(image + offsetof(setup_block_type, events_saved), 0, sizeof setup_block.events_saved);
  std::memset(image + offsetof(setup_block_type, recording_start), 0, sizeof setup_block.recording_start);
  std::memset(image + offsetof(setup_block_type, last_cycle_time), 0, sizeof setup_block.last_cycle_time);
  std::memset(image + offsetof(setup_block_type, journal_counters), 0, sizeof setup_block.journal_counters);
  fix_setup_byte_order(image);
  swap_bytes16(image, sizeof image);

  // Written beside the final name and renamed onto it: a reader never sees
  // half a template, and a link standing at the name is replaced, not
  // followed.
  const int fd = mkstemp(temporary);
  if (fd < 0) return 2;
  bool written = write_all(fd, image, sizeof image);
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary, path) != 0) {
    unlink(temporary);
    return 2;
  }
  return 6;
}

namespace {

void set_fat_date_time(time_t when, file_entry_type* e) {
  // The file's own modification time on the computer's clock, in the FAT
  // packing the list prints; a time the packing cannot hold stays 0.
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return;
  e->date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  e->time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// The process id in a template temporary's name ".<name>.set.<pid>.XXXXXX",
// or 0 when the name is not one.
long temporary_owner(const char* name) {
  if (name[0] != '.') return 0;
  const size_t length = std::strlen(name);
  if (length < 7 + 1 + 1) return 0;
  const char* random_part = name + length - 6;
  if (random_part[-1] != '.') return 0;
  for (const char* p = random_part; *p != 0; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  }
  const char* digits_end = random_part - 1;
  const char* digits = digits_end;
  while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
  if (digits == digits_end || digits_end - digits > 9) return 0;
  if (digits - name < 6 || std::strncmp(digits - 5, ".set.", 5) != 0) return 0;
  long pid = 0;
  for (const char* p = digits; p < digits_end; ++p) pid = pid * 10 + (*p - '0');
  return pid;
}

}  // namespace

uint32_t remove_stale_template_temporaries() {
  const char* dir_path = drive_directory('C');
  if (dir_path == nullptr) return 0;
  DIR* dir = opendir(dir_path);
  if (dir == nullptr) return 0;
  const int dir_fd = dirfd(dir);
  uint32_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const long pid = temporary_owner(entry->d_name);
    // Only ours, and only of a process that has ended: a save under way in
    // another program keeps its temporary.
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

uint32_t find_files(uint16_t kind) {
  file_count = 0;
  const char* dir_path = drive_directory(file_drive);
  if (dir_path == nullptr) return 0;
  DIR* dir = opendir(dir_path);
  if (dir == nullptr) return 0;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Names that do not fit the table are left out rather than cut, so the
    // entry always opens the file it shows.
    if (std::strlen(name) >= FILE_NAME_CHARS) continue;
    if (!extension_matches(name, kind)) continue;
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (file_count == FILE_TABLE_ENTRIES && std::strcmp(name, file_table[file_count - 1].name) >= 0) continue;
    // Kept sorted by name, so the order does not depend on the directory.
    uint32_t pos = file_count < FILE_TABLE_ENTRIES ? file_count : FILE_TABLE_ENTRIES - 1;
    while (pos > 0 && std::strcmp(name, file_table[pos - 1].name) < 0) {
      file_table[pos] = file_table[pos - 1];
      --pos;
    }
    file_entry_type& e = file_table[pos];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name, std::strlen(name));
    e.kind = 1;
    e.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    set_fat_date_time(st.st_mtime, &e);
    if (file_count < FILE_TABLE_ENTRIES) ++file_count;
  }
  closedir(dir);
  return file_count;
}
