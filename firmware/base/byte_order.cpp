/*
 * Converts records in place between data-file order and the program's order, byte by byte, so
 * fields at unaligned offsets need no special care. Both directions share one list of field
 * offsets per record type. The type is itself a header field, so each direction has to read it
 * while the header is in the program's order. Reading expects swap_bytes16 to have run already,
 * while writing includes that step.
 */
#include "base/byte_order.h"

namespace {

void rev2(uint8_t* r, size_t offset) { reverse_bytes(r + offset, 2); }
void rev4(uint8_t* r, size_t offset) { reverse_bytes(r + offset, 4); }

void rev2_run(uint8_t* r, size_t first, size_t count) {
  for (size_t i = 0; i < count; ++i) rev2(r, first + 2 * i);
}

void rev4_run(uint8_t* r, size_t first, size_t count) {
  for (size_t i = 0; i < count; ++i) rev4(r, first + 4 * i);
}

// These fields cover bytes 0 to 15 without overlap; a field reversed twice would be back in its
// old order.
void reverse_header(uint8_t* r) {
  rev4(r, 0);
  rev4(r, 6);
  rev4(r, 10);
  rev2(r, 14);
  rev2(r, 4);
}

// The multi-byte fields behind the header, by record type. Reversal is its
// own inverse, so the same list serves both directions.
void reverse_payload(uint8_t* r, uint16_t type) {
  switch (type) {
    case DB_HC_WAVE:
      rev2(r, 18);
      rev4(r, 20);
      rev4(r, 24);
      rev2_run(r, 28, 128);
      break;
    case DB_HC_SUM:
      rev2(r, 22);
      rev2(r, 24);
      rev2(r, 26);
      rev4(r, 18);
      // Each channel takes 24 bytes, five 4-byte fields and then two 2-byte ones: channel 0 fills
      // 28 to 51, channel 1 starts at 52.
      for (size_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) {
        rev2(r, 50 + 24 * i);
        rev2(r, 48 + 24 * i);
        rev4_run(r, 28 + 24 * i, 5);
      }
      break;
    case DB_HF_WAVE:
      rev2(r, 18);
      rev2(r, 20);
      rev2(r, 16);
      rev4(r, 22);
      rev2(r, 26);
      rev2(r, 28);
      rev4(r, 30);
      rev4(r, 34);
      rev4(r, 38);
      rev2(r, 42);
      rev2_run(r, 44, 80);
      break;
    case DB_JOURNAL:
      rev2(r, 16);
      rev2(r, 18);
      rev4_run(r, 220, MAX_NUM_DB_POWER_VALUES);
      break;
    case DB_HARM_200:
      rev2(r, 16);
      rev2(r, 18);
      rev4_run(r, 20, 50);
      rev4_run(r, 220, 50);
      break;
    case DB_USER_FREQ:
      rev2(r, 16);
      rev2(r, 18);
      rev2_run(r, 84, 64);
      rev4_run(r, 276, 64);
      break;
    case DB_EN50160:
      rev4(r, 16);
      rev4(r, 20);
      rev2(r, 24);
      rev4(r, 26);
      // Each count is the span divided by the field size: 36 to 244 gives 104 two-byte fields, and
      // the next run starts where this one ends.
      rev2_run(r, 36, (244 - 36) / 2);
      rev4_run(r, 244, (264 - 244) / 4);
      rev2_run(r, 264, (576 - 264) / 2);
      rev4_run(r, 576, (1016 - 576) / 4);
      break;
    case DB_LF_EVENT:
      rev4(r, 16);
      rev4(r, 46);
      rev4(r, 50);
      rev4(r, 148);
      rev2(r, 20);
      rev2(r, 22);
      rev2(r, 24);
      rev2(r, 54);
      rev2(r, 56);
      rev2(r, 58);
      rev4(r, 26);
      rev4(r, 30);
      rev2(r, 34);
      rev4(r, 36);
      rev4(r, 40);
      rev2(r, 44);
      rev4_run(r, 60, DB_TRIGGER_CHANNELS);
      rev4_run(r, 104, DB_TRIGGER_CHANNELS);
      break;
    case DB_TR_CHAR:
      rev2(r, 16);
      rev2(r, 18);
      rev2(r, 20);
      rev2(r, 24);
      rev4(r, 26);
      rev2(r, 30);
      rev4_run(r, 32, 7);
      rev4_run(r, 64, 11);
      break;
    default:
      // BLANK, Pinst_bin, Fl_moduln, Generic and unknown types: the payload
      // has no known fields.
      break;
  }
}

}  // namespace

void swap_bytes16(void* buffer, size_t byte_count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i + 1 < byte_count; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void reverse_bytes(void* field, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(field);
  if (size == 2) {
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
  } else if (size == 4) {
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
  }
}

void fix_record_byte_order(db_generic_type* record) {
  uint8_t* r = record->bytes;
  reverse_header(r);
  // Offset 4 gives the right type only now that the header is reversed.
  reverse_payload(r, load_field<uint16_t>(r, 4));
}

void record_to_file_byte_order(db_generic_type* record) {
  uint8_t* r = record->bytes;
  // The payload goes first, while the type is still readable. A 4-byte 0x11223344, held as 44 33
  // 22 11, becomes 11 22 33 44 here and 22 11 44 33 after the final swap.
  reverse_payload(r, load_field<uint16_t>(r, 4));
  reverse_header(r);
  swap_bytes16(r, DB_RECORD_BYTES);
}
