/*
 * Turns record type and value-kind numbers into fixed names by bounds-checked table lookup.
 */
#include "base/stored_records.h"

namespace {

// Entries must keep the order of db_rec_type: 5 gives "Harm_200".
const char* const type_names[] = {
    "BLANK",     "HC_Wave",   "HC_Sum",  "HF_Wave", "Journal",
    "Harm_200",  "UserFreq",  "Pinst_bin", "Fl_moduln", "EN50160",
    "LF_Event",  "Tr_Char",   "Generic",
};

const char* const value_kind_names[] = {"PRS", "MAX", "MIN", "AVG", "EXC"};

}  // namespace

const char* db_record_type_name(uint16_t type) {
  if (type < sizeof type_names / sizeof type_names[0]) return type_names[type];
  return "BAD_TYPE";
}

const char* record_value_kind_name(uint16_t kind) {
  // The bound follows the table's length, so with five names 5 gives "BAD".
  if (kind < sizeof value_kind_names / sizeof value_kind_names[0])
    return value_kind_names[kind];
  return "BAD";
}
