// libFuzzer target for the reader of data files and setup templates: the
// input is a whole file, opened both as a template and as a data file; its
// records are then read by number, and the event list is rebuilt from them
// as the event screens rebuild it, which must end and hold only events.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/upcalls.h"
#include "display/dialogs.h"
#include "events/event_index.h"
#include "events/transients.h"
#include "events/trigger_control.h"
#include "storage/data_files.h"

// The few neighbours these modules reach, without the rest of the firmware.
setup_block_type setup_block = {};
run_state_block run_state = {};
uint32_t language_index = 0;
const char* lang(const lang_text& t) { return t.text[0]; }
uint16_t raise_interrupt_level(uint16_t) { return 0x2000; }
void restore_interrupt_level(uint16_t) {}
void irq_hook_disable() {}
void irq_hook_enable() {}
void store_load_last_report() {}
void acq_service_off() {}
upcall_table upcalls = {.init_event_display = [] {},
                         .trend_reset_params = [] {},
                         .status_panel_init = [] {},
                         .status_panel_restart = [] {},
                         .force_event_characterisation = [] {},
                         .stop_acquisition = [] {}};
uint8_t message_box(const char*, const char*) { return 6; }
void show_message(const char*) {}
// The event list's rebuild shows its progress; here it only counts the
// steps, so that a rebuild that would not end is found.
uint64_t progress_steps = 0;
void open_progress_dialog(uint32_t, uint32_t, const char*, uint16_t, uint16_t) {}
uint8_t update_progress_dialog(uint32_t) {
  if (++progress_steps > 20000000) {
    std::fprintf(stderr, "the event list's rebuild does not end\n");
    abort();
  }
  return 0;
}
void close_progress_dialog() {}
uint16_t set_progress_dialogs_hidden(uint16_t) { return 0; }
// Characterisation is not what a file brings: nothing of it runs here.
uint16_t capture_summary_pending() { return 0; }
// A file's recording has ended: no stretch of it grows.
uint16_t stretch_ended_at(uint16_t) { return 1; }
uint32_t characterise_lf_transients(uint32_t first, uint32_t) { return first; }
uint32_t characterise_hf_transients(uint32_t first, uint32_t) { return first; }

namespace {

void quiet(const char*, std::size_t) {}
std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_console_sink(quiet);
  path = "/tmp/data_file_fuzz_" + std::to_string(getpid()) + ".vdq";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (uint16_t is_data : {0, 1}) {
    std::memset(&setup_block, 0, sizeof setup_block);
    chosen_file_size = static_cast<uint32_t>(size);
    const uint16_t status = open_data_file(path.c_str(), is_data);
    if (status != 2 && status != 6) abort();
    if (status != 6) continue;
    if (setup_block.circuit_type > 7 || setup_block.metering_mode > 2 || setup_block.harmonic_list_count > 64) abort();
    const uint32_t last = setup_block.last_record_index;
    for (uint32_t index : {0u, 1u, last / 2, last, last + 1}) {
      db_generic_type* record = nullptr;
      const uint16_t s = db_read_record(index, &record);
      if (s == 0 && load_field<uint32_t>(record->bytes, 0) != index) abort();
    }
    // The event list over the file's records: the first entry, and the
    // last one counted, each an event record.
    progress_steps = 0;
    static db_generic_type entry;
    for (uint32_t n : {0u, 1u, 0xFFFFFFFFu}) {
      if (n == 0xFFFFFFFFu) n = event_index.total_entries > 0 ? event_index.total_entries - 1 : 0;
      if (UpdateDB(n, &entry) == 1) {
        const uint16_t type = load_field<uint16_t>(entry.bytes, 4);
        if (type != DB_LF_EVENT && type != DB_TR_CHAR) abort();
      }
    }
    if (std::getenv("DATA_FILE_FUZZ_TRACE") != nullptr)
      std::fprintf(stderr, "kind %d: last %u, events %u, damaged %u\n", is_data, last, event_index.total_entries,
                   event_index.damaged_records);
    if (static_cast<uint64_t>(event_index.total_entries) + event_index.damaged_records >
        static_cast<uint64_t>(last) + 1)
      abort();
  }
  if (data_file_handle != nullptr) std::fclose(data_file_handle);
  data_file_handle = nullptr;
  reading_data_file = 0;
  return 0;
}
