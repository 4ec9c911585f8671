// The card screens: the Memory Card screen, the setup wizard's Site Name /
// Memory Card page, the used/free pie and the CompactFlash identification.
#pragma once

#include <cstdint>

struct draw_context_type;

// An elliptical disc 9 pixels thick in the box (x, y, w, h) whose dark part
// shows `percent` of the card used.
void draw_used_pie(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t percent);
// Returns 6.
uint8_t memory_card_screen();
// Returns the key that left it: 4 "Prev", 5 "Finish", 6 "Cancel".
uint8_t site_card_screen();
uint8_t cf_identify_screen();
void cf_identify_dump_html();
// The two 16-bit halves exchanged.
uint32_t swap_words32(uint32_t value);

// The card's Identify Drive record (256 words); never filled on this
// platform.
#pragma pack(push, 1)
struct cf_identify_type {
  uint16_t general_config;
  uint16_t default_number_of_cylinders;
  uint16_t reserved_0;
  uint16_t default_number_of_heads;
  uint16_t num_unformatted_bytes_per_track;
  uint16_t num_unformatted_bytes_per_sector;
  uint16_t default_num_sectors_per_track;
  uint32_t num_sectors_per_card;
  uint16_t vendor_unique;
  char serial_number[20];
  uint16_t buffer_type;
  uint16_t buffer_size_in_512_increments;
  uint16_t num_ecc_bytes;
  char firmware_version[8];
  char model_number[40];
  uint16_t num_sectors_on_multiple_cmd;
  uint16_t double_word_not_supported;
  uint16_t capabilities;
  uint16_t reserved_1;
  uint16_t PIO_data_transfer_cycle_timing_mode;
  uint16_t DAM_data_transfer_cycle_timing_mode;
  uint16_t translation_parameters_are_valid;
  uint16_t current_num_of_cylinders;
  uint16_t current_num_of_heads;
  uint16_t current_sectors_per_track;
  uint32_t capacity_in_sectors;
  uint16_t multiple_sector_setting;
  uint32_t total_num_of_sectors_addressable_in_LBA;
  uint8_t reserved_2[132];
  uint16_t security_status;
  uint8_t vendor_unique_bytes[62];
  uint16_t power_requirement_description;
  uint8_t reserved_3[190];
};
#pragma pack(pop)
static_assert(sizeof(cf_identify_type) == 512);
extern cf_identify_type cf_identify_record;
