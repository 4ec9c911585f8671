#pragma once

// The translations of the firmware's texts, generated at build time from
// the catalogues under assets/lang: one row per English text (and context),
// sorted by their bytes, each translation in its language's code page.
#include <cstdint>

#include "base/records.h"

struct lang_catalogue_entry {
    const char* english;
    const char* context;  // "" when the text has none
    // Languages 1..10; nullptr where the catalogue has no translation.
    const char* text[language_count - 1];
};

extern const lang_catalogue_entry lang_catalogue[];
extern const uint32_t lang_catalogue_size;

// The row of an English text and context (nullptr: none), or nullptr.
const lang_catalogue_entry* find_lang_entry(const char* english, const char* context);

// The entry of `language` for a text: the catalogue's translation, else
// the entry written in the table itself, else the English.
const char* lang_text_in(const lang_text& t, uint32_t language);

// Texts asked for in a language the catalogue has no translation for,
// kept for the tests (the first few; the count goes on).
constexpr int lang_miss_capacity = 16;
struct lang_miss_log {
    uint32_t count;
    const char* english[lang_miss_capacity];
    uint32_t language[lang_miss_capacity];
};
extern lang_miss_log lang_misses;
void clear_lang_misses();
