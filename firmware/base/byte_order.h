// Byte order of records read from data files.
//
// A data file holds each record as a big-endian machine holds it, with the
// two bytes of every 16-bit unit exchanged. Reading is two steps:
// swap_bytes16 over the whole block as read, which leaves the big-endian
// record, then fix_record_byte_order, which reverses each multi-byte field
// of the record's type into the program's little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stored_records.h"

// Exchange the two bytes of every 16-bit unit; an odd last byte stays.
void swap_bytes16(void* buffer, size_t byte_count);

// Reverse a field of 2 or 4 bytes in place; other sizes leave it unchanged.
void reverse_bytes(void* field, size_t size);

// Convert one record, already treated with swap_bytes16, to the program's
// order. Every multi-byte field of the known layouts is converted (the
// EN 50160 report too); the payloads of types 7, 8 and 12 and of unknown
// types are opaque and only their header is converted.
void fix_record_byte_order(db_generic_type* record);

// The inverse: turn a record in the program's order into the data-file
// order (fields reversed, then swap_bytes16). Used to make data files.
void record_to_file_byte_order(db_generic_type* record);
