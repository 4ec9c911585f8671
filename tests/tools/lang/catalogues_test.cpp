#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The translation catalogues against the sources (tools/lang), over the real
// tree and over small trees written here.
namespace {

namespace fs = std::filesystem;

struct run_result {
    int status;
    std::string output;
};

run_result run(const std::string& command) {
    run_result result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string check_command(const std::string& args) {
    return std::string(PQ_PYTHON) + " " + quoted(fs::path(PQ_SOURCE_DIR) / "tools/lang/check_catalogues.py") + " " +
           args;
}

const char* const catalogue_languages[] = {"sv", "es", "de", "fr", "it", "zh_CN", "zh_TW", "fi", "ja", "ko"};

class SmallTree : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/lang-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& text) {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::set<std::string> listed() {
        run_result r = run(check_command("--list " + quoted(root / "firmware")));
        EXPECT_EQ(r.status, 0) << r.output;
        std::set<std::string> lines;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) lines.insert(line.substr(line.find('\t') + 1));
        return lines;
    }
    fs::path root;
};

TEST(Catalogues, EveryTextOfTheFirmwareIsTranslatedInEveryCatalogue) {
    // msgfmt --check on each catalogue, an entry for every lang_text of the
    // sources in each, none empty or fuzzy, and the template up to date.
    run_result r = run(check_command(quoted(fs::path(PQ_SOURCE_DIR) / "firmware") + " " +
                                     quoted(fs::path(PQ_SOURCE_DIR) / "assets/lang")));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(SmallTree, EveryShapeOfTextTableIsFound) {
    write("firmware/a/texts.h",
          "#pragma once\n#include \"core/records.h\"\n"
          "struct menu_item { int id; lang_text name; };\n"
          "struct menu { const menu_item* items; lang_text title; };\n");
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
    auto entry = [](const std::string& id, const std::string& str, const std::string& flags = "") {
        return flags + "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
    };
    std::string head =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
    std::string good = entry("Alpha", "A") + entry("Beta", "B") + entry("Gamma", "G") + entry("Two|lines", "Zwei|Zeilen") +
                       entry("4=Prev,5=Next", "4=Zur.,5=Weiter") + entry("%d events", "%d Ereignisse", "#, c-format\n");
    std::string pot = head;
    for (const char* id : {"Alpha", "Beta", "Gamma", "Two|lines", "4=Prev,5=Next", "Delta"}) pot += entry(id, "");
    pot += entry("%d events", "", "#, c-format\n") + entry("Omega", "");
    write("lang/firmware.pot", pot);
    for (const char* language : catalogue_languages) write(std::string("lang/") + language + ".po", head + good + entry("Delta", "D"));
    write("lang/de.po", head + entry("Beta", "") + entry("Gamma", "G", "#, fuzzy\n") + entry("Two|lines", "Zwei Zeilen") +
                            entry("4=Prev,5=Next", "4=Zur.,6=Weiter") + entry("%d events", "%s Ereignisse", "#, c-format\n") +
                            entry("Delta", "D"));
    run_result r = run(check_command(quoted(root / "firmware") + " " + quoted(root / "lang")));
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

}  // namespace
