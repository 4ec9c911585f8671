// libFuzzer target for the reader of data files and setup templates: the
// input is a whole file, opened both as a template and as a data file, and
// its records are then read by number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/records.h"
#include "core/upcalls.h"
#include "storage/data_files.h"
#include "storage/record_store.h"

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
void reset_event_index() {}
upcall_table upcalls = {.status_panel_init = [] {},
                         .status_panel_restart = [] {},
                         .force_event_characterisation = [] {},
                         .stop_acquisition = [] {}};
uint8_t message_box(const char*, const char*) { return 6; }
void show_message(const char*) {}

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
  }
  if (data_file_handle != nullptr) std::fclose(data_file_handle);
  data_file_handle = nullptr;
  reading_data_file = 0;
  return 0;
}
