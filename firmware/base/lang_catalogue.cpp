/*
 * Finds a translation by binary search on English text and context, and falls back to the text's
 * own entry and then to the English. A failed search or an empty translation slot is logged before
 * the fallback. The log keeps pointers, not copies, so the texts must outlive it.
 */
#include "base/lang_catalogue.h"

#include <algorithm>
#include <cstring>

lang_miss_log lang_misses = {};

void clear_lang_misses() { lang_misses = {}; }

namespace {

// This order must match the catalogue's sort, text first and context as the tie-breaker, or the
// binary search misses rows that exist.
int compare_key(const lang_catalogue_entry& e, const char* english, const char* context) {
    int c = std::strcmp(e.english, english);
    return c != 0 ? c : std::strcmp(e.context, context);
}

void note_miss(const char* english, uint32_t language) {
    if (lang_misses.count < static_cast<uint32_t>(lang_miss_capacity)) {
        lang_misses.english[lang_misses.count] = english;
        lang_misses.language[lang_misses.count] = language;
    }
    // Stopping at the maximum keeps the count from wrapping to 0, which would overwrite the first
    // logged texts.
    if (lang_misses.count != UINT32_MAX) ++lang_misses.count;
}

}  // namespace

const lang_catalogue_entry* find_lang_entry(const char* english, const char* context) {
    if (english == nullptr) return nullptr;
    if (context == nullptr) context = "";
    const lang_catalogue_entry* end = lang_catalogue + lang_catalogue_size;
    // The searched value 0 is a dummy; the lambda captures the real key.
    const lang_catalogue_entry* it = std::lower_bound(
        lang_catalogue, end, 0,
        [&](const lang_catalogue_entry& e, int) { return compare_key(e, english, context) < 0; });
    if (it == end || compare_key(*it, english, context) != 0) return nullptr;
    return it;
}

const char* lang_text_in(const lang_text& t, uint32_t language) {
    const char* english = t.text[0];
    if (language == 0 || language >= static_cast<uint32_t>(language_count)) return english;
    if (english != nullptr && english[0] != 0) {
        const lang_catalogue_entry* row = find_lang_entry(english, t.context);
        // The row has no English column, so language 3 is text[2].
        if (row != nullptr && row->text[language - 1] != nullptr) return row->text[language - 1];
        note_miss(english, language);
    }
    const char* own = t.text[language];
    return own ? own : english;
}
