#include "display/common_texts.h"

const lang_text keys_ok = {{"5=OK"}};
const lang_text keys_yes = {{"5=Yes"}};
const lang_text keys_cancel = {{"6=Cancel"}};
const lang_text keys_exit = {{"6=Exit"}};
const lang_text keys_ok_cancel = {{"5=OK,6=Cancel"}};
const lang_text keys_yes_no = {{"5=Yes,6=NO"}};
