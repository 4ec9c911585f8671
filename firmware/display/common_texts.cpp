/*
 * Defines the soft-key texts that several screens share. A text is a list of key=caption pairs,
 * joined by commas in rising key order when it names several keys.
 */
#include "display/common_texts.h"

const lang_text keys_ok = {{"5=OK"}};
const lang_text keys_yes = {{"5=Yes"}};
const lang_text keys_cancel = {{"6=Cancel"}};
const lang_text keys_exit = {{"6=Exit"}};
const lang_text keys_ok_cancel = {{"5=OK,6=Cancel"}};
const lang_text keys_yes_no = {{"5=Yes,6=NO"}};
const lang_text keys_clear = {{"1=Clear"}};
const lang_text keys_prev = {{"4=Prev"}};
const lang_text keys_next = {{"5=Next"}};
const lang_text keys_finish = {{"5=Finish"}};
const lang_text keys_prev_next_cancel = {{"4=Prev,5=Next,6=Cancel"}};
