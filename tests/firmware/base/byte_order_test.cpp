/*
 * Checks that database records survive the trip between the machine's own byte order and the
 * data-file order. A table of field positions per record type feeds a second, independent model of
 * the file form, and pseudo-random records put through record_to_file_byte_order are compared with
 * it byte by byte. The way back takes two steps in a fixed order: swap_bytes16 over the whole
 * record, then fix_record_byte_order. The expected bytes are written for a little-endian machine.
 * The last test covers the printable names of record types and value kinds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/byte_order.h"
#include "base/stored_records.h"

namespace {

// A run of `count` fields of `width` bytes (2 or 4) from `offset`.
struct Field {
  size_t offset;
  size_t width;
  size_t count;
};

// The multi-byte fields of each type, taken from the layouts (not from
// the conversion's own lists).
std::vector<Field> fields_of(uint16_t type) {
  // The header shared by all types: 4 + 2 + 4 + 4 + 2 bytes, 16 together. The 32-bit fields at 6
  // and 10 are not on multiples of four, so the table has to work in byte offsets.
  std::vector<Field> f = {{0, 4, 1}, {4, 2, 1}, {6, 4, 1}, {10, 4, 1}, {14, 2, 1}};
  auto add = [&f](size_t offset, size_t width, size_t count = 1) { f.push_back({offset, width, count}); };
  switch (type) {
    case 1:
      add(offsetof(half_cycle_waveform_type, input), 2);
      add(offsetof(half_cycle_waveform_type, sample_period), 4);
      add(offsetof(half_cycle_waveform_type, sample_scale), 4);
      add(offsetof(half_cycle_waveform_type, samples), 2, 128);
      break;
    case 2:
      add(offsetof(half_cycle_summary_type, cycle_length), 4);
      add(offsetof(half_cycle_summary_type, input_has_wave_bitmask), 2, 3);
      // The stride is the size of the whole entry, so any byte of it outside these seven fields is
      // left to the plain-byte rule.
      for (size_t i = 0; i < 11; ++i) {
        size_t base = offsetof(half_cycle_summary_type, channel_values) + i * sizeof(hc_channel_values_type);
        add(base, 4, 5);
        add(base + offsetof(hc_channel_values_type, trig_state), 2, 2);
      }
      break;
    case 3:
      add(offsetof(hf_waveform_type, capture_slot), 2, 3);
      add(offsetof(hf_waveform_type, hf_offset), 4);
      add(offsetof(hf_waveform_type, start_sample), 2, 2);
      add(offsetof(hf_waveform_type, sample_period), 4, 3);
      add(offsetof(hf_waveform_type, sample_count), 2);
      add(offsetof(hf_waveform_type, samples), 2, 80);
      break;
    case 4:
      add(offsetof(journal_data_type, journal_kind), 2, 2);
      add(offsetof(journal_data_type, values), 4, 200);
      break;
    case 5:
      add(offsetof(harmonics_200msec_type, input_channel), 2, 2);
      add(offsetof(harmonics_200msec_type, harmonics), 4, 100);
      break;
    case 6:
      add(offsetof(user_freq_bins_type, value_kind), 2, 2);
      add(offsetof(user_freq_bins_type, frequency), 2, 64);
      add(offsetof(user_freq_bins_type, values), 4, 64);
      break;
    case 9:
      add(offsetof(en50160_compliance_type, week_end_time), 4, 2);
      // A time stamp is two 32-bit values and a 16-bit one at byte 8, so it needs two entries. The
      // event type's start and end times below are listed in the same way.
      add(offsetof(en50160_compliance_type, week_end_time) + 8, 2);
      add(offsetof(en50160_compliance_type, week_start_time), 4);
      // The counts here come from byte distances within the record: (244 - 36) / 2 is 104 fields,
      // (576 - 264) / 2 is 156, and (1016 - 576) / 4 is 110. A change of layout has to change
      // these literals too.
      add(offsetof(en50160_compliance_type, status_flags), 2, (244 - 36) / 2);
      add(offsetof(en50160_compliance_type, frequency_total), 4, 5);
      add(offsetof(en50160_compliance_type, harmonic_ok), 2, (576 - 264) / 2);
      add(offsetof(en50160_compliance_type, frequency_min), 4, (1016 - 576) / 4);
      break;
    case 10:
      add(offsetof(lf_event_type, event_number), 4);
      add(offsetof(lf_event_type, channel_mask), 2, 3);
      add(offsetof(lf_event_type, start_time), 4, 2);
      add(offsetof(lf_event_type, start_time) + 8, 2);
      add(offsetof(lf_event_type, end_time), 4, 2);
      add(offsetof(lf_event_type, end_time) + 8, 2);
      add(offsetof(lf_event_type, first_record), 4, 2);
      add(offsetof(lf_event_type, event_kind), 2, 3);
      add(offsetof(lf_event_type, minima), 4, 22);
      add(offsetof(lf_event_type, duration_half_cycles), 4);
      break;
    case 11:
      add(offsetof(trans_char_type, trans_kind), 2, 3);
      add(offsetof(trans_char_type, trans_input), 2);
      add(offsetof(trans_char_type, related_record), 4);
      add(offsetof(trans_char_type, trans_polarity), 2);
      add(offsetof(trans_char_type, time_offset_us), 4, 7);
      add(offsetof(trans_char_type, offset10_us), 4, 11);
      break;
    // Types 0, 7, 8, 12 and anything higher have the header fields only; file_bytes_of then treats
    // their payload as single bytes.
    default:
      break;
  }
  return f;
}

// The data-file bytes of a record: each value as a big-endian machine
// holds it, then the two bytes of every 16-bit unit exchanged. So a u16
// keeps its low byte first, a u32 becomes n2 n3 n0 n1, and any other byte
// trades places with its neighbour.
std::vector<uint8_t> file_bytes_of(const uint8_t* native, uint16_t type) {
  std::vector<uint8_t> out(DB_RECORD_BYTES);
  // A map of the record: 2 or 4 on the first byte of a field, 0 on its other bytes, 1 on a byte
  // outside the fields. The walk below steps over whole fields, so it does not stop on a 0 as long
  // as fields do not overlap.
  std::vector<int> width(DB_RECORD_BYTES, 1);
  for (const Field& f : fields_of(type)) {
    for (size_t k = 0; k < f.count; ++k) {
      size_t o = f.offset + k * f.width;
      for (size_t b = 0; b < f.width; ++b) width[o + b] = 0;
      width[o] = static_cast<int>(f.width);
    }
  }
  for (size_t i = 0; i < DB_RECORD_BYTES;) {
    if (width[i] == 4) {
      out[i] = native[i + 2];
      out[i + 1] = native[i + 3];
      out[i + 2] = native[i];
      out[i + 3] = native[i + 1];
      i += 4;
    } else if (width[i] == 2) {
      // Writing the value big-endian and then exchanging the pair cancel out, so the native bytes
      // are copied as they are.
      out[i] = native[i];
      out[i + 1] = native[i + 1];
      i += 2;
    } else {
      // The exclusive or pairs byte 20 with 21 and 21 with 20. This holds because the fields begin
      // at even offsets and the record length is even.
      out[i] = native[i ^ 1];
      i += 1;
    }
  }
  return out;
}

// The same seed gives the same bytes, so a failure can be repeated. The type is stored after the
// random fill, since it selects the layout that the conversion uses.
db_generic_type patterned(uint16_t type, uint32_t seed) {
  std::mt19937 rng(seed);
  db_generic_type r;
  for (auto& b : r.bytes) b = static_cast<uint8_t>(rng());
  store_field<uint16_t>(r.bytes, 4, type);
  return r;
}

// Only sizes 2 and 4 are reversed; 0, 1, 3 and 8 must leave the buffer alone, and all eight bytes
// are compared to show it. The length given to swap_bytes16 is in bytes, so 6 means three pairs.
TEST(ByteOrder, ReverseBytesSizes) {
  uint8_t two[2] = {1, 2};
  reverse_bytes(two, 2);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 1);
  uint8_t four[4] = {1, 2, 3, 4};
  reverse_bytes(four, 4);
  EXPECT_EQ(std::memcmp(four, "\x04\x03\x02\x01", 4), 0);
  for (size_t size : {0u, 1u, 3u, 8u}) {
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reverse_bytes(eight, size);
    EXPECT_EQ(std::memcmp(eight, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0) << size;
  }
  uint8_t swap[6] = {1, 2, 3, 4, 5, 6};
  swap_bytes16(swap, 6);
  EXPECT_EQ(std::memcmp(swap, "\x02\x01\x04\x03\x06\x05", 6), 0);
}

TEST(ByteOrder, KnownValues) {
  // A u32 record index 0x00000102 stored as 00 00 02 01 reads back as 258.
  db_generic_type r{};
  const uint8_t head[] = {0x00, 0x00, 0x02, 0x01, 0x04, 0x00};  // type 4, low byte first
  std::memcpy(r.bytes, head, sizeof head);
  // Journal state bytes stored b1 b0 b3 b2 read back b0 b1 b2 b3; the
  // value 1.0f (3f800000) is stored 00 00 80 3f... after the exchange:
  // big-endian 3f 80 00 00, pairwise 80 3f 00 00.
  const uint8_t states[] = {0x11, 0x10, 0x13, 0x12};
  std::memcpy(r.bytes + 20, states, 4);
  const uint8_t one[] = {0x80, 0x3f, 0x00, 0x00};
  std::memcpy(r.bytes + 220, one, 4);
  // For the float, the exchange turns 80 3f 00 00 into 3f 80 00 00, and the fix reverses that to
  // 00 00 80 3f, which a little-endian machine loads as 1.0f. The state bytes are no multi-byte
  // field, so the exchange alone puts them right.
  swap_bytes16(r.bytes, DB_RECORD_BYTES);
  fix_record_byte_order(&r);
  EXPECT_EQ(load_field<uint32_t>(r.bytes, 0), 258u);
  EXPECT_EQ(load_field<uint16_t>(r.bytes, 4), 4);
  EXPECT_EQ(std::memcmp(r.bytes + 20, "\x10\x11\x12\x13", 4), 0);
  EXPECT_EQ(load_field<float>(r.bytes, 220), 1.0f);
}

// Every type, fields filled with arbitrary bytes: the data-file form is
// as the rule says field by field, and reading it gives the record back.
TEST(ByteOrder, EveryTypeMatchesTheFileRule) {
  // The range takes in types with a field list, types with the header only, and 13 and 14, which
  // lie past the last named type.
  for (uint16_t type = 0; type <= 14; ++type) {
    SCOPED_TRACE(type);
    const db_generic_type native = patterned(type, 1000u + type);
    db_generic_type file = native;
    record_to_file_byte_order(&file);
    const std::vector<uint8_t> want = file_bytes_of(native.bytes, type);
    for (size_t i = 0; i < DB_RECORD_BYTES; ++i) ASSERT_EQ(file.bytes[i], want[i]) << "byte " << i;

    db_generic_type back = file;
    swap_bytes16(back.bytes, DB_RECORD_BYTES);
    fix_record_byte_order(&back);
    EXPECT_EQ(std::memcmp(back.bytes, native.bytes, DB_RECORD_BYTES), 0);
  }
}

TEST(ByteOrder, UnknownTypeGetsItsHeaderOnly) {
  db_generic_type native = patterned(13, 5);
  db_generic_type file = native;
  record_to_file_byte_order(&file);
  db_generic_type back = file;
  swap_bytes16(back.bytes, DB_RECORD_BYTES);
  fix_record_byte_order(&back);
  EXPECT_EQ(std::memcmp(back.bytes, native.bytes, 16), 0);
  // The payload stays as the exchange left it: the big-endian order.
  for (size_t i = 16; i < DB_RECORD_BYTES; ++i) ASSERT_EQ(back.bytes[i], file.bytes[i ^ 1]) << i;
  EXPECT_STREQ(db_record_type_name(13), "BAD_TYPE");
}

TEST(ByteOrder, ConvertedFieldsReadAsValues) {
  db_generic_type r{};
  lf_event_type ev{};
  // Four different bytes, so a wrong order of any kind reads back as another number.
  ev.header.record_index = 0x01020304u;
  ev.header.record_type = DB_LF_EVENT;
  ev.event_number = 77;
  ev.start_time.seconds = 0x12345678u;
  ev.start_time.tag = 0xBEEF;
  ev.minima[10] = -2.5f;
  // 65537 does not fit in 16 bits: if the upper half were lost it would read back as 1.
  ev.duration_half_cycles = 65537;
  std::memcpy(r.bytes, &ev, sizeof ev);
  record_to_file_byte_order(&r);
  swap_bytes16(r.bytes, DB_RECORD_BYTES);
  fix_record_byte_order(&r);
  lf_event_type out;
  std::memcpy(&out, r.bytes, sizeof out);
  // The unary plus makes a temporary value, so EXPECT_EQ binds its reference to that and not to a
  // record field, which may be unaligned.
  EXPECT_EQ(+out.header.record_index, 0x01020304u);
  EXPECT_EQ(+out.event_number, 77u);
  EXPECT_EQ(+out.start_time.seconds, 0x12345678u);
  EXPECT_EQ(+out.start_time.tag, 0xBEEF);
  EXPECT_EQ(+out.minima[10], -2.5f);
  EXPECT_EQ(+out.duration_half_cycles, 65537u);
}

// Both lookups must answer for any 16-bit number. Kind 5 is the first past the table and 0xFFFF
// the largest possible; type 13, the first past the type names, is checked in
// UnknownTypeGetsItsHeaderOnly.
TEST(RecordNames, TypesAndValueKinds) {
  const char* types[] = {"BLANK",     "HC_Wave", "HC_Sum",  "HF_Wave",  "Journal", "Harm_200", "UserFreq",
                         "Pinst_bin", "Fl_moduln", "EN50160", "LF_Event", "Tr_Char", "Generic"};
  for (uint16_t t = 0; t < 13; ++t) EXPECT_STREQ(db_record_type_name(t), types[t]);
  EXPECT_STREQ(db_record_type_name(0xFFFF), "BAD_TYPE");
  const char* kinds[] = {"PRS", "MAX", "MIN", "AVG", "EXC"};
  for (uint16_t k = 0; k < 5; ++k) EXPECT_STREQ(record_value_kind_name(k), kinds[k]);
  EXPECT_STREQ(record_value_kind_name(5), "BAD");
  EXPECT_STREQ(record_value_kind_name(0xFFFF), "BAD");
}

}  // namespace
