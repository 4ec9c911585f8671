#include "display/common_texts.h"

const lang_text keys_ok = {{"5=OK"}};
