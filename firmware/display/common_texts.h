#pragma once

// Texts that screens of every layer above share, defined once.
#include "base/records.h"

// The soft key that accepts.
extern const lang_text keys_ok;
