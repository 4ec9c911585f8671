/*
 * Lets the user pick the display language from the list offered for the instrument type.
 * language_select_screen gets the list from offered_languages, draws it and waits for a key; a
 * touched box changes language_index at once, so the next drawing is already in that language.
 * Drawing borrows the same language_index to show some of the own names, and puts it back before
 * the next row. Box numbers are worked out both when drawing and when a key arrives, so the two
 * formulas must agree.
 */
#include <cstdint>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/setup/instrument_settings.h"

namespace {

// The names of the languages in the language order, in the words of the
// language shown.
const lang_text language_names[language_count] = {
    {{"English"}},  {{"Swedish"}}, {{"Spanish"}},  {{"German"}},   {{"French"}}, {{"Italian"}},
    {{"Chinese (Simplified)"}}, {{"Chinese (Traditional)"}}, {{"Finnish"}}, {{"Japanese"}}, {{"Korean"}},
};
// Each language's own name, in its code page (GB2312, GBK, Shift-JIS for
// the Asian ones; Korean names itself in English).
const char* const own_names[language_count] = {
    "English", "Svenska", "Espa\xF1ol", "Deutsch", "Fran\xE7" "ais", "Italiano",
    "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4", "\xB7\xB1\xF3\x77\xD6\xD0\xCE\xC4", "Suomi", "\x93\xFA\x96\x7B\x8C\xEA",
    "Korean",
};

// display_language only decides whether the own name is used; lang() is given no language, so
// callers pass the one in force. A language beyond the tables gives an empty string instead of a
// read past their end.
const char* language_name(uint32_t display_language, uint32_t language) {
    if (language >= language_count) return "";
    if (display_language == language) return own_names[language];
    return lang(language_names[language]);
}

const lang_text text_title = {{"\bLanguage Selection\b|"}};

// The own names drawn in their own language's glyphs; Korean names itself
// in English.
bool is_cjk_drawn(uint32_t language) {
    return language == lang_chinese_simplified || language == lang_chinese_traditional || language == lang_japanese;
}

// A language whose texts are read as double-byte pairs: a Latin-1 name
// drawn in it would lose the letter after each accented one.
bool reads_pairs(uint32_t language) { return is_cjk_drawn(language) || language == lang_korean; }

void draw_language_screen(const uint32_t* languages, uint32_t count) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    set_font(font_bold, &context);
    clear_display(&context);
    clear_touch_zones();
    const uint32_t current = language_index;
    uint32_t rows[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t language = languages[i];
        // Languages 0 to 5 go left and the rest right, each column counting its own rows: with
        // only Japanese and Korean offered, both stand on the right, at y 204 and 171.
        const uint32_t column = language >= 6 ? 1 : 0;
        const uint32_t x = column ? 160 : 24;
        const uint32_t y = 204 - 33 * rows[column]++;
        // A lone box is key 8 and a pair is 8 and 9; longer lists use 8 plus the language, so
        // German, index 3, is 11 even in a list of three.
        const int32_t id = count == 1 ? 8 : (count == 2 ? 8 + int32_t(i) : 8 + int32_t(language));
        draw_check_box(id, x, y - 11, 13, language == current, 0, &context);
        set_draw_color(color_ink, &context);
        set_font(font_regular, &context);
        draw_string_at(x + 24, y - 5, language_name(current, language), &context);
        set_font(font_bold, &context);
        uint32_t below = 9;
        if (is_cjk_drawn(language)) {
            language_index = language;
            below = language == lang_japanese ? 14 : 17;
        } else if (reads_pairs(current)) {
            language_index = lang_english;
            below = 12;
        }
        draw_string_at(x + 24, y - 5 - below, own_names[language], &context);
        // Needed on every row: language_name takes its words through lang(), as do the softkeys
        // and title after the loop.
        language_index = current;
    }
    draw_softkeys(lang(keys_ok_cancel));
    draw_menu(lang(text_title));
    update_display(&context);
}

}  // namespace

// Fills the list in language order and returns its length. The buffer needs room for
// language_count entries, which the default case uses in full.
uint32_t offered_languages(uint16_t instrument_type, uint32_t* languages) {
    uint32_t count = 0;
    switch (instrument_type) {
        case 3:
            languages[count++] = lang_spanish;
            break;
        case 4:
            languages[count++] = lang_japanese;
            languages[count++] = lang_korean;
            break;
        case 5:
            for (uint32_t l = 0; l < language_count; ++l)
                if (l != lang_japanese && l != lang_korean) languages[count++] = l;
            break;
        case 6:
        case 7:
            languages[count++] = lang_english;
            languages[count++] = lang_german;
            languages[count++] = lang_french;
            break;
        default:
            for (uint32_t l = 0; l < language_count; ++l) languages[count++] = l;
            break;
    }
    return count;
}

uint8_t language_select_screen(uint32_t* saved_language) {
    uint32_t languages[language_count];
    const uint32_t count = offered_languages(instrument_identity.instrument_type, languages);
    for (;;) {
        draw_language_screen(languages, count);
        uint8_t key = wait_for_key();
        // The choice is already in force here, so OK only has to store it; key 6 leaves
        // *saved_language unwritten.
        if (key == 5) {
            *saved_language = language_index;
            return 5;
        }
        if (key == 6) return 6;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = count == 1 ? 8 : (count == 2 ? 8 + i : 8 + languages[i]);
            if (key == id) language_index = languages[i];
        }
    }
}
