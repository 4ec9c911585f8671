// The translation table made from the catalogues: every text of the
// firmware in its eleven languages, English byte for byte as the sources
// write it, each translation in its language's code page, drawable in the
// fonts, and no wider than the room its screen gives the English.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/draw_context.h"
#include "base/lang_catalogue.h"
#include "base/records.h"
#include "display/fonts.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"

namespace {

const char* const codes[language_count] = {"en", "sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

bool double_byte(uint32_t language) {
    return language == lang_chinese_simplified || language == lang_chinese_traditional ||
           language == lang_japanese || language == lang_korean;
}

class LangCatalogue : public ::testing::Test {
 protected:
    void SetUp() override {
        language_index = lang_english;
        reset_text_state();
        clear_lang_misses();
    }
    void TearDown() override {
        language_index = lang_english;
        reset_text_state();
        clear_lang_misses();
    }
};

std::string shown(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 127) {
            out += *p;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST_F(LangCatalogue, EveryTextHasATranslationInEveryLanguage) {
    ASSERT_GT(lang_catalogue_size, 0u);
    std::vector<std::string> missing;
    for (uint32_t i = 0; i < lang_catalogue_size; ++i)
        for (uint32_t l = 1; l < static_cast<uint32_t>(language_count); ++l) {
            const char* t = lang_catalogue[i].text[l - 1];
            if (t == nullptr || t[0] == 0) missing.push_back(std::string(codes[l]) + ": " + shown(lang_catalogue[i].english));
        }
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
}

TEST_F(LangCatalogue, RowsAreSortedAndEachIsFoundByItsKey) {
    for (uint32_t i = 0; i < lang_catalogue_size; ++i) {
        const lang_catalogue_entry& e = lang_catalogue[i];
        EXPECT_EQ(find_lang_entry(e.english, e.context[0] ? e.context : nullptr), &e) << shown(e.english);
        if (i > 0) {
            const lang_catalogue_entry& p = lang_catalogue[i - 1];
            const int c = std::strcmp(p.english, e.english);
            EXPECT_TRUE(c < 0 || (c == 0 && std::strcmp(p.context, e.context) < 0)) << shown(e.english);
        }
    }
    EXPECT_EQ(find_lang_entry("No such text anywhere", nullptr), nullptr);
    EXPECT_EQ(find_lang_entry(nullptr, nullptr), nullptr);
}

TEST_F(LangCatalogue, EnglishIsTheTableItsSourceWrites) {
    // English, and any index out of range, answer the table's own bytes.
    static const char english[] = "Meter";
    const lang_text t = {{english, "M\xE4tare"}};
    for (uint32_t l : {0u, 11u, 99u, 0xFFFFFFFFu}) {
        language_index = l;
        EXPECT_EQ(lang(t), english) << l;
    }
    EXPECT_EQ(lang_misses.count, 0u);
}

TEST_F(LangCatalogue, TranslationsComeFromTheCatalogueInTheirCodePage) {
    struct row {
        const char* english;
        const char* context;
        uint32_t language;
        const char* expected;
    } rows[] = {
        // The phasor's sequence rows in German; "Pos" and "Neg" as
        // polarities stay as they are.
        {"Zero", nullptr, lang_german, "Null"},
        {"Pos", "sequence", lang_german, "Mit"},
        {"Neg", "sequence", lang_german, "Geg"},
        {"N/P", nullptr, lang_german, "G/M"},
        {"Z/P", nullptr, lang_german, "N/M"},
        {"Pos", nullptr, lang_german, "Pos"},
        // The split report headers: each column's two lines from one language.
        {"Evaluation", nullptr, lang_german, "Auswerte-"},
        {"Status", nullptr, lang_german, "Status"},
        {"RMS Event", nullptr, lang_spanish, "Cuenta de"},
        {"Count", "RMS event count", lang_spanish, "eventos RMS"},
        {"Count", "transient event count", lang_spanish, "eventos Tran."},
        {"6=NO", nullptr, lang_finnish, "6=Ei"},
        {"Harmonic Voltage", nullptr, lang_spanish, "Tensi\xF3n arm\xF3nica"},
        // One text in each code page.
        {"Meter", nullptr, lang_swedish, "M\xE4tare"},
        {"Meter", nullptr, lang_chinese_simplified, "\xD2\xC7\xB1\xED"},
        {"Meter", nullptr, lang_chinese_traditional, "\x83\x78\xB1\xED"},
        {"Meter", nullptr, lang_japanese, "\x83\x81\x81\x5B\x83\x5E"},
        {"Meter", nullptr, lang_korean, "\xB0\xE8\xC3\xF8"},
        // Units and soft-key numbers stay.
        {"VA", nullptr, lang_korean, "VA"},
        {"/Div", nullptr, lang_french, "/Div"},
    };
    for (const row& r : rows) {
        const lang_text t = {{r.english}, r.context};
        language_index = r.language;
        EXPECT_STREQ(lang(t), r.expected) << r.english << " in " << codes[r.language];
    }
    EXPECT_EQ(lang_misses.count, 0u);
    // Units are the same in every language.
    for (uint32_t l = 0; l < static_cast<uint32_t>(language_count); ++l) {
        language_index = l;
        for (const char* unit : {"VA", "DPF", "THD", "Pst", "EN50160"}) {
            const lang_text t = {{unit}};
            EXPECT_STREQ(lang(t), unit) << codes[l];
        }
    }
}

TEST_F(LangCatalogue, ATextTheCatalogueLacksFallsBackAndIsNoted) {
    static const char english[] = "Not in any catalogue";
    const lang_text own = {{english, "Inte i katalogen"}};
    const lang_text bare = {{english}};
    const lang_text empty = {{""}};
    language_index = lang_swedish;
    EXPECT_STREQ(lang(own), "Inte i katalogen");
    language_index = lang_german;
    EXPECT_EQ(lang(bare), english);
    EXPECT_STREQ(lang(empty), "");  // an empty text has nothing to translate
    ASSERT_EQ(lang_misses.count, 2u);
    EXPECT_EQ(lang_misses.english[0], english);
    EXPECT_EQ(lang_misses.language[0], uint32_t(lang_swedish));
    EXPECT_EQ(lang_misses.language[1], uint32_t(lang_german));
    // The log keeps the first few and counts on.
    for (int i = 0; i < 40; ++i) lang(bare);
    EXPECT_EQ(lang_misses.count, 42u);
    // A context the catalogue does not know is a miss too, not another row.
    const lang_text wrong_context = {{"Count"}, "no such use"};
    EXPECT_EQ(lang(wrong_context), wrong_context.text[0]);
    EXPECT_EQ(lang_misses.count, 43u);
}

// Every byte of every translation is a character its language draws: in
// the double-byte languages each pair has a glyph; in the single-byte ones
// each byte has its own glyph in the text fonts, not the hollow box.
TEST_F(LangCatalogue, EveryCharacterOfEveryTranslationHasAGlyph) {
    const uint8_t no_glyph = 0x80;  // a code the text fonts leave empty
    std::vector<std::string> bad;
    for (uint32_t i = 0; i < lang_catalogue_size; ++i)
        for (uint32_t l = 1; l < static_cast<uint32_t>(language_count); ++l) {
            const char* t = lang_catalogue[i].text[l - 1];
            if (t == nullptr) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(t);
            for (size_t k = 0; p[k]; ++k) {
                const uint8_t c = p[k];
                bool ok = true;
                if (double_byte(l) && c >= 0x81 && c <= 0xFE) {
                    const uint8_t trail = p[k + 1];
                    if (trail == 0) {
                        ok = false;
                    } else if (l == lang_japanese || l == lang_korean) {
                        const uint16_t* block = l == lang_japanese ? japanese_glyph_block(c) : korean_glyph_block(c);
                        const uint8_t* widths = l == lang_japanese ? japanese_width_block(c) : korean_width_block(c);
                        const uint8_t base = l == lang_japanese ? 0x40 : (c >= 0xC6 && c <= 0xFD ? 0xA1 : 0x80);
                        const uint8_t index = static_cast<uint8_t>(trail - base);
                        ok = block != nullptr && index < double_byte_block_glyphs && widths[index] > 0;
                        if (ok) {
                            bool ink = false;
                            for (int r = 0; r < japanese_glyph_rows; ++r) ink |= block[index * japanese_glyph_rows + r] != 0;
                            ok = ink;
                        }
                    } else {
                        const uint16_t* block = chinese_glyph_block(c);
                        ok = block != nullptr && trail >= 0x40;
                        if (ok) {
                            bool ink = false;
                            for (int r = 0; r < chinese_glyph_rows; ++r) ink |= block[(trail - 0x40) * chinese_glyph_rows + r] != 0;
                            ok = ink;
                        }
                    }
                    ++k;
                } else if (c >= 0x80) {
                    ok = !double_byte(l) && c >= 0xA0;
                    for (int32_t font : {font_regular, font_bold}) {
                        bool same = true;
                        for (int r = 0; r < 8; ++r)
                            same &= font_glyph_row(font, c, r) == font_glyph_row(font, no_glyph, r);
                        ok &= !same;
                    }
                } else if (c < 32) {
                    ok = c == '\b' || c == '\t' || c == '\n' || c == '\r';
                }
                if (!ok) {
                    bad.push_back(std::string(codes[l]) + ": " + shown(lang_catalogue[i].english));
                    break;
                }
            }
        }
    EXPECT_TRUE(bad.empty()) << bad.size() << " texts, first: " << bad.front();
}

}  // namespace

namespace {

// The lines of a text as a screen draws them: split at newlines, carriage
// returns and "|", bold toggles and tab stops taken out.
std::vector<std::string> drawn_lines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' || *p == '\r' || *p == '|') {
            lines.emplace_back();
        } else if (*p == '\t') {
            if (p[1]) ++p;
        } else if (*p != '\b') {
            lines.back() += *p;
        }
    }
    return lines;
}

uint32_t width_in(const std::string& line, int32_t font, uint32_t language) {
    language_index = language;
    reset_text_state();
    return string_width(line.c_str(), font);
}

// The widest piece of a line that a wrapping box cannot break: words
// between blanks, and in the double-byte languages each character.
uint32_t widest_word(const std::string& line, uint32_t language) {
    uint32_t widest = 0;
    std::string word;
    auto close = [&] {
        widest = std::max(widest, width_in(word, font_bold, language));
        word.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ') {
            close();
        } else if (double_byte(language) && c >= 0x81 && c <= 0xFE && i + 1 < line.size()) {
            close();
            word = line.substr(i, 2);
            close();
            ++i;
        } else {
            word += line[i];
        }
    }
    close();
    return widest;
}

bool is_key_string(const char* text) {
    return text[0] >= '1' && text[0] <= '9' && (text[1] == '=' || (text[1] >= '0' && text[1] <= '9' && text[2] == '='));
}

// The labels of a soft-key string ("4=Prev,5=Next"), each split at "|".
std::vector<std::string> key_lines(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    while (*p) {
        const char* eq = std::strchr(p, '=');
        if (eq == nullptr) break;
        const char* end = std::strchr(eq + 1, ',');
        if (end == nullptr) end = eq + std::strlen(eq);
        for (const std::string& line : drawn_lines(std::string(eq + 1, end).c_str())) out.push_back(line);
        p = *end ? end + 1 : end;
    }
    return out;
}

struct room_type {
    const char* english;
    uint32_t room;
    int32_t font;
};
// Where a screen gives a text less than the screen's width: the home
// buttons (80 pixels apart), the compliance history's 59-pixel columns,
// whose Pass and Fail are drawn in the large font, and the EN 50160
// summary's title, left of the report's date.
const room_type rooms[] = {
    {"Scope", 78, font_bold},       {"Meter", 78, font_bold},       {"Harmonics", 78, font_bold},
    {"Phasor", 78, font_bold},      {"Trend", 78, font_bold},       {"Events", 78, font_bold},
    {"Reports", 78, font_bold},     {"Preferences", 78, font_bold}, {"Evaluation", 59, font_regular},
    {"Status", 59, font_regular},   {"Period", 59, font_regular},   {"Compliance", 59, font_regular},
    {"RMS Event", 59, font_regular}, {"Tran. Event", 59, font_regular}, {"Count", 59, font_regular},
    {"Pass", 59, font_large},       {"Fail", 59, font_large},       {"Compliance Statistics", 132, font_bold},
};

TEST_F(LangCatalogue, EveryTranslationFitsTheRoomOfItsEnglish) {
    constexpr uint32_t screen_room = 316;  // the screen less its frame
    constexpr uint32_t wrap_room = 160;    // the message boxes' line
    std::vector<std::string> bad;
    for (uint32_t i = 0; i < lang_catalogue_size; ++i) {
        const lang_catalogue_entry& e = lang_catalogue[i];
        const room_type* fixed = nullptr;
        for (const room_type& r : rooms)
            if (std::strcmp(r.english, e.english) == 0) fixed = &r;
        for (uint32_t l = 1; l < static_cast<uint32_t>(language_count); ++l) {
            const char* t = e.text[l - 1];
            if (t == nullptr) continue;
            std::string fault;
            if (is_key_string(e.english)) {
                uint32_t english = 0;
                for (const std::string& line : key_lines(e.english)) english = std::max(english, width_in(line, font_bold, 0));
                for (const std::string& line : key_lines(t))
                    if (width_in(line, font_bold, l) > std::max<uint32_t>(softkey_width - 1, english)) fault = line;
            } else if (std::strncmp(e.english, "Standard\nDistortion\nUnbalance", 29) == 0) {
                // The meter's tab row: its labels side by side, in no more
                // than the English row takes.
                uint32_t english = 0, translated = 0;
                for (const std::string& line : drawn_lines(e.english)) english += width_in(line, font_bold, 0) + 6;
                for (const std::string& line : drawn_lines(t)) translated += width_in(line, font_bold, l) + 6;
                if (translated > english) fault = t;
            } else if (fixed != nullptr) {
                for (const std::string& line : drawn_lines(t)) {
                    // The large font has no double-byte glyphs and another
                    // upper half: its texts stay in ASCII.
                    bool ascii = true;
                    for (char ch : line) ascii &= static_cast<unsigned char>(ch) < 128;
                    if (width_in(line, fixed->font, l) > fixed->room || (fixed->font == font_large && !ascii)) fault = line;
                }
            } else {
                const std::vector<std::string> english = drawn_lines(e.english);
                const std::vector<std::string> lines = drawn_lines(t);
                // A line wider than the screen is one a message box wraps:
                // none of its words may be wider than the box.
                for (size_t k = 0; k < lines.size(); ++k) {
                    const uint32_t english_width = k < english.size() ? width_in(english[k], font_bold, 0) : 0;
                    if (width_in(lines[k], font_bold, l) > std::max(english_width, screen_room) &&
                        widest_word(lines[k], l) > wrap_room)
                        fault = lines[k];
                }
            }
            if (!fault.empty()) bad.push_back(std::string(codes[l]) + ": \"" + shown(fault.c_str()) + "\" of \"" + shown(e.english) + "\"");
        }
    }
    std::string all;
    for (const std::string& b : bad) all += "\n  " + b;
    EXPECT_TRUE(bad.empty()) << bad.size() << " do not fit:" << all;
}

}  // namespace
