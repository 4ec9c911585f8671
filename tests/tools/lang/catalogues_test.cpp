/*
 * Runs the Python catalogue tools as child processes and judges them by exit code and by the text
 * they print. One test points the checker at the real firmware and catalogue folders; the others
 * write sources and .po files below a scratch root first and then run a tool over them. SmallTree
 * gives those tests their folder and turns the checker's listing into a set that can be compared.
 * PQ_PYTHON and PQ_SOURCE_DIR must be defined when this is compiled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "support/script_tree.h"

// The translation catalogues against the sources (tools/lang), over the real
// tree and over small trees written here.
namespace {

namespace fs = std::filesystem;

using tool_test::quoted;
using tool_test::run;
using tool_test::run_result;

// The arguments are pasted in unquoted, so one string can carry an option and several paths; the
// caller puts each path through quoted().
std::string check_command(const std::string& args) {
    return std::string(PQ_PYTHON) + " " + quoted(fs::path(PQ_SOURCE_DIR) / "tools/lang/check_catalogues.py") + " " +
           args;
}

// Stems of the .po files that the fault test fills with a sound catalogue before it spoils de.po.
const char* const catalogue_languages[] = {"sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

class SmallTree : public tool_test::ScratchTree {
protected:
    SmallTree() : ScratchTree("lang-test") {}
    // Returns a set, so neither the order of the listing nor a text listed twice shows up in a
    // comparison.
    std::set<std::string> listed() {
        run_result r = run(check_command("--list " + quoted(root / "firmware")));
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(r.status, 0) << r.output;
        std::set<std::string> lines;
        std::istringstream in(r.output);
        // Drops everything up to the first tab and keeps the context, a tab and the text. In a
        // line without a tab, find gives npos and the added 1 wraps it to 0, so a stray message
        // stays whole and spoils the comparison.
        for (std::string line; std::getline(in, line);) lines.insert(line.substr(line.find('\t') + 1));
        return lines;
    }
};

TEST(Catalogues, EveryTextOfTheFirmwareIsTranslatedInEveryCatalogue) {
    // msgfmt --check on each catalogue, an entry for every lang_text of the
    // sources in each, none empty or fuzzy, and the template up to date.
    run_result r = run(check_command(quoted(fs::path(PQ_SOURCE_DIR) / "firmware") + " " +
                                     quoted(fs::path(PQ_SOURCE_DIR) / "assets/lang")));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(SmallTree, EveryShapeOfTextTableIsFound) {
    // The struct types are declared apart from their tables, so "Item" and "Title" can only be
    // told for texts by following the member types from this header into texts.cpp.
    write("firmware/a/texts.h",
          "#pragma once\n#include \"base/records.h\"\n"
          "struct menu_item { int id; lang_text name; };\n"
          "struct menu { const menu_item* items; lang_text title; };\n");
    // Twelve texts should be found here. The string in the comment, the empty text and the two
    // tables of plain char pointers should not; of "written", only the first string counts.
    write("firmware/a/texts.cpp",
          "#include \"a/texts.h\"\n"
          "#define T(s) lang_text{{s}}\n"
          "#define LONG_TEXT \"first half, \" \\\n  \"second half\"\n"
          "constexpr lang_text same(const char* t) { return {{t, t, t, t, t, t, t, t, t, t, t}}; }\n"
          "constexpr char shared_text[] = \"From a constant\";\n"
          "const lang_text plain = {{\"Plain\"}};  // \"Not this\"\n"
          "const lang_text written = {{\"Yes\", \"Ja\", \"S\\xED\"}};\n"
          "const lang_text with_context = {{\"Pos\"}, \"sequence\"};\n"
          "const lang_text list[2] = {{{\"One\"}}, {{\"Two\" \" joined\"}}};\n"
          "const lang_text wrapped = T(\"Wrapped\\tby\\bmacro\");\n"
          "const lang_text by_function = same(\"Same in all\");\n"
          "const lang_text from_constant = {{shared_text}};\n"
          "const lang_text from_macro = {{LONG_TEXT}};\n"
          "const lang_text empty = {{\"\"}};\n"
          "const menu_item items[1] = {{7, {{\"Item\"}}}};\n"
          "const menu top = {items, {{\"Title\"}}};\n"
          "static const char* const not_texts[2][2] = {{\"A\", \"B\"}, {\"C\", \"D\"}};\n"
          "struct pair_type { const char* a; const char* b; };\n"
          "const pair_type pairs[1] = {{\"Left\", \"Right\"}};\n"
          "void f() { static const lang_text inner = {{\"Inside a function\"}}; }\n");
    // No context leaves the tab in front. The tab and backspace inside "Wrapped" are expected
    // spelled out, as \t and \x08, so a tab in a text cannot be taken for the separator.
    std::set<std::string> expected = {
        "\tPlain",        "\tYes",         "sequence\tPos",   "\tOne",
        "\tTwo joined",   "\tWrapped\\tby\\x08macro", "\tSame in all", "\tFrom a constant",
        "\tfirst half, second half", "\tItem", "\tTitle", "\tInside a function"};
    EXPECT_EQ(listed(), expected);
}

TEST_F(SmallTree, CheckNamesEachFaultOfACatalogue) {
    write("firmware/a/texts.cpp",
          "const lang_text a = {{\"Alpha\"}};\n"
          "const lang_text b = {{\"Beta\"}};\n"
          "const lang_text c = {{\"Gamma\"}};\n"
          "const lang_text d = {{\"Two|lines\"}};\n"
          "const lang_text e = {{\"4=Prev,5=Next\"}};\n"
          "const lang_text f = {{\"%d events\"}};\n"
          "const lang_text g = {{\"Delta\"}};\n");
    // The flags go in front of msgid and must bring their own newline; the blank line closes the
    // entry.
    auto entry = [](const std::string& id, const std::string& str, const std::string& flags = "") {
        return flags + "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
    };
    // In a PO file the entry with the empty msgid is the header, and this one declares the
    // charset.
    std::string head =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
    std::string good = entry("Alpha", "A") + entry("Beta", "B") + entry("Gamma", "G") + entry("Two|lines", "Zwei|Zeilen") +
                       entry("4=Prev,5=Next", "4=Zur.,5=Weiter") + entry("%d events", "%d Ereignisse", "#, c-format\n");
    std::string pot = head;
    // Like any template, this one leaves msgstr empty. "%d events" is added apart because it needs
    // its c-format flag, and "Omega" is the one text that the sources lack.
    for (const char* id : {"Alpha", "Beta", "Gamma", "Two|lines", "4=Prev,5=Next", "Delta"}) pot += entry(id, "");
    pot += entry("%d events", "", "#, c-format\n") + entry("Omega", "");
    write("lang/firmware.pot", pot);
    for (const char* language : catalogue_languages) write(std::string("lang/") + language + ".po", head + good + entry("Delta", "D"));
    // Replaces the sound de.po just written. Alpha is left out, Beta is empty, Gamma is fuzzy, the
    // bar of "Two|lines" is gone, key 5 has become 6, and %d has become %s, which msgfmt --check
    // rejects in a c-format entry.
    write("lang/de.po", head + entry("Beta", "") + entry("Gamma", "G", "#, fuzzy\n") + entry("Two|lines", "Zwei Zeilen") +
                            entry("4=Prev,5=Next", "4=Zur.,6=Weiter") + entry("%d events", "%s Ereignisse", "#, c-format\n") +
                            entry("Delta", "D"));
    run_result r = run(check_command(quoted(root / "firmware") + " " + quoted(root / "lang")));
    // An uncaught Python exception also exits with 1, so the messages below have to confirm that
    // the faults were really found.
    EXPECT_EQ(r.status, 1);
    for (const char* fault : {"de.po: msgfmt --check fails", "de.po: \"Alpha\" has no entry",
                              "de.po: \"Beta\" is not translated", "de.po: \"Gamma\" is fuzzy",
                              "de.po: \"Two|lines\" does not keep the layout marks",
                              "de.po: \"4=Prev,5=Next\" does not keep the layout marks",
                              "firmware.pot: lists \"Omega\", which no source holds"})
        EXPECT_NE(r.output.find(fault), std::string::npos) << fault << "\n" << r.output;
    // The sound catalogues raise nothing.
    EXPECT_EQ(r.output.find("sv.po"), std::string::npos) << r.output;
}

// The generator takes a double-byte character whose trail byte is "|" (the
// screens step over pairs) and refuses what the firmware would misread: a
// single byte in the lead range (a half-width kana) or a character outside
// the code page.
TEST_F(SmallTree, GeneratorTakesBarTrailsAndRefusesMisreadBytes) {
    write("firmware/a/texts.cpp",
          "const lang_text a = {{\"Trigger|level\"}};\n"
          "const lang_text b = {{\"Post\"}};\n");
    std::string head =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
    auto entry = [](const std::string& id, const std::string& str) {
        return "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
    };
    const fs::path generator = fs::path(PQ_SOURCE_DIR) / "tools/lang/gen_lang_tables.py";
    // Run twice, before and after the catalogues are spoilt; it reads the files as they stand at
    // each call.
    auto generate = [&] {
        return run(std::string(PQ_PYTHON) + " " + quoted(generator) + " " + quoted(root / "out.cpp") + " " +
                   quoted(root / "firmware") + " " + quoted(root / "lang"));
    };
    write("lang/zh_TW.po", head + entry("Trigger|level", "\xe8\xa7\xb8\xe7\x99\xbc|\xe5\x93\x81\xe8\xb3\xaa") +
                               entry("Post", "\xe8\xb3\xaa"));                  // 觸發|品質, 質
    // This catalogue lacks "Trigger|level" and the remaining languages have no file at all, yet
    // the generator is expected to succeed.
    write("lang/ja.po", head + entry("Post", "\xe3\x83\x9d\xe3\x82\xb9\xe3\x83\x88"));  // ポスト
    run_result r = generate();
    // Fatal, since the table read next exists only after a successful run.
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(root / "out.cpp");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the middle bar is the layout mark. In GBK the first is the trail byte of 觸 (D3 7C) and
    // the last that of 質 (D9 7C); the l is likewise the trail byte of 發 (B0 6C).
    EXPECT_NE(table.find("\\xD3|\\xB0l|\\xC6\\xB7\\xD9|"), std::string::npos) << table;
    // In Shift-JIS ポ is 83 7C, ス is 83 58 and ト is 83 67, so the trail bytes print as a bar, X and
    // g.
    EXPECT_NE(table.find("\\x83|\\x83X\\x83g"), std::string::npos) << table;

    // In Shift-JIS these four are the single bytes CE DF BD C4, which a reader that steps over
    // pairs would take two at a time.
    write("lang/ja.po", head + entry("Post", "\xef\xbe\x8e\xef\xbe\x9f\xef\xbd\xbd\xef\xbe\x84"));  // ﾎﾟｽﾄ, half-width
    // Spoilt together with ja.po, so one run has to report both catalogues instead of stopping at
    // the first.
    write("lang/ko.po", head + entry("Post", "\xe8\xa7\xa6"));  // the simplified 触 is not in the Korean set
    r = generate();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("ja.po: 'Post' has characters the firmware would not read back"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("ko.po: 'Post' has a character outside"), std::string::npos) << r.output;
    // zh_TW.po is unchanged since the successful run and must not be blamed.
    EXPECT_EQ(r.output.find("zh_TW.po"), std::string::npos) << r.output;
}

}  // namespace
