#pragma once

// Texts that screens of every layer above share, defined once.
#include "base/records.h"

// The common soft keys.
extern const lang_text keys_ok;         // "5=OK"
extern const lang_text keys_yes;        // "5=Yes"
extern const lang_text keys_cancel;     // "6=Cancel"
extern const lang_text keys_exit;       // "6=Exit"
extern const lang_text keys_ok_cancel;  // "5=OK,6=Cancel"
extern const lang_text keys_yes_no;     // "5=Yes,6=NO"
extern const lang_text keys_clear;      // "1=Clear"
// The keys that page through a wizard's pages.
extern const lang_text keys_prev;              // "4=Prev"
extern const lang_text keys_next;              // "5=Next"
extern const lang_text keys_finish;            // "5=Finish"
extern const lang_text keys_prev_next_cancel;  // "4=Prev,5=Next,6=Cancel"
