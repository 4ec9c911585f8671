/*
 * Runs layers.py as a child process and compares its exit code and messages for the commands
 * check, edges, calls and weak. LayerTree writes a small tree that obeys the rules, and its tests
 * then alter files to break one or to probe a limit. LayerObjects also compiles that tree, and its
 * tests must call build() before calls() or edges(), which read the objects as they lie on disk.
 * The FirmwareLayers tests run the same commands over the real sources, their objects and a built
 * program, whose places come from PQ_ macros set at compile time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/script_tree.h"

// The layer check and the weak-symbol check of tools/layers/layers.py, over
// the real tree and over small trees written here.
namespace {

namespace fs = std::filesystem;

using tool_test::quoted;
using tool_test::run;
using tool_test::run_result;

// The root goes in front of the command name. The arguments are pasted in unquoted, so callers
// quote the paths inside them.
std::string layers_command(const fs::path& root, const std::string& args) {
    return std::string(PQ_PYTHON) + " " + quoted(fs::path(PQ_SOURCE_DIR) / "tools/layers/layers.py") + " --root " +
           quoted(root) + " " + args;
}

// Starts each test from a tree that passes the check, so a finding comes from what the test itself
// changed.
class LayerTree : public tool_test::ScratchTree {
protected:
    LayerTree() : ScratchTree("layers-test") {}
    void SetUp() override {
        // Must come first: it creates the folder and sets root, on which each write below depends.
        ScratchTree::SetUp();
        // Two layers: low holds a/, high holds b/.
        write("firmware/LAYERS", "# lowest first\nlow   a\nhigh  b\n");
        write("firmware/a/x.h", "#pragma once\nint x();\n");
        // The system header in angle brackets belongs to no layer and must not be reported.
        write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include <cstdio>\nint x() { return 1; }\n");
        write("firmware/b/y.h", "#pragma once\nint y();\n");
        // The include of a/x.h points downwards, from high to low. link/vantor.h is not in this
        // tree and its folder is in no layer, and the check has to pass over it.
        write("firmware/b/y.cpp", "#include \"b/y.h\"\n#include \"a/x.h\"\n#include \"link/vantor.h\"\nint y() { return x(); }\n");
    }

    // Reads the tree afresh, so a test may write files between two calls.
    run_result check() { return run(layers_command(root, "check")); }
};

TEST_F(LayerTree, IncludesOfTheOwnLayerAndBelowPass) {
    run_result r = check();
    EXPECT_EQ(r.status, 0) << r.output;
    // Success is silent. Standard error is joined to the output, so a warning would fail this as
    // well.
    EXPECT_EQ(r.output, "");
}

TEST_F(LayerTree, AnIncludeOfAHigherLayerFails) {
    // The upward include stands on the second line, which is the 2 in the expected message.
    write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include \"b/y.h\"\nint x() { return 1; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/a/x.cpp:2: low includes b/y.h of the higher layer high"), std::string::npos)
        << r.output;
}

TEST_F(LayerTree, AnUpwardIncludeInAHeaderFails) {
    // The preprocessor allows blanks before and after the #, so a search for the plain text
    // "#include" would miss this line.
    write("firmware/a/x.h", "#pragma once\n  #  include \"b/y.h\"\nint x();\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/a/x.h:2:"), std::string::npos) << r.output;
}

TEST_F(LayerTree, ALayerHoldsWholeFoldersOnly) {
    // A file's path must tell its layer, so a line names folders of
    // firmware/ and nothing else.
    const struct {
        // The whole content of the LAYERS file for this case.
        const char* layers;
        // A part of the message that must name the offending entry.
        const char* says;
    } cases[] = {
        {"low   a b/y.h\nhigh  b\n", "b/y.h is no folder of firmware/"},
        {"low   a\nhigh  b/inner\n", "b/inner is no folder of firmware/"},
        {"low   a\nhigh  b c\n", "c is no folder of firmware/"},
        {"low   a b\nhigh  b\n", "b is in the layer low already"},
    };
    // Makes b/inner a real folder, so the second case is refused for being nested and not for
    // being absent. The folder c of the third case is never made.
    fs::create_directories(root / "firmware/b/inner");
    for (const auto& c : cases) {
        // Replaces the file of the case before, so each case is judged alone.
        write("firmware/LAYERS", c.layers);
        run_result r = check();
        EXPECT_NE(r.status, 0) << c.layers << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.layers << r.output;
    }
}

TEST_F(LayerTree, AHeaderIncludedTwiceInOneFileFails) {
    write("firmware/b/y.cpp", "#include \"b/y.h\"\n#include \"a/x.h\"\n#include \"a/x.h\"\nint y() { return x(); }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/b/y.cpp:3: includes a/x.h a second time"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AFileInNoLayerFails) {
    // Two ways to belong nowhere: a folder that LAYERS does not name, and a file directly in
    // firmware/. One run must report both.
    write("firmware/c/w.cpp", "int w() { return 0; }\n");
    write("firmware/v.cpp", "int v() { return 0; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/c/w.cpp: in no layer"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("firmware/v.cpp: in no layer"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AWeakDefinitionInTheSourcesFails) {
    write("firmware/b/y.cpp", "#include \"b/y.h\"\n__attribute__((weak)) int y() { return 0; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/b/y.cpp:2: a weak definition"), std::string::npos) << r.output;
}

TEST_F(LayerTree, EdgesNameAnUpwardEdge) {
    // Unlike check, edges prints its list on success too, so the tests look for parts of the
    // output and not for silence.
    run_result r = run(layers_command(root, "edges"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("high -> low"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward edges: 0"), std::string::npos) << r.output;

    // The low layer now includes the high one while b/y.cpp still includes a/x.h, so there are
    // edges both ways and just one of them counts as upward.
    write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include \"b/y.h\"\nint x() { return 1; }\n");
    r = run(layers_command(root, "edges"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("UP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward edges: 1"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AWeakSymbolOfTheSourcesInAProgramFails) {
    write("firmware/a/stand_in.cpp", "__attribute__((weak)) int stand_in() { return 1; }\n"
                                     "int main() { return stand_in(); }\n");
    fs::path program = root / "stand_in";
    // Built with -g because the expected message names a source file and line, which a program
    // carries only in its debug information.
    run_result built = run(std::string(PQ_CXX) + " -g -O0 -o " + quoted(program) + " " +
                           quoted(root / "firmware/a/stand_in.cpp"));
    // Fatal, since without the program there is nothing to read.
    ASSERT_EQ(built.status, 0) << built.output;
    run_result r = run(layers_command(root, "weak " + quoted(program) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/a/stand_in.cpp:1: weak stand_in()"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AFunctionBuiltForSeveralProcessorsIsNoStandIn) {
    // The compiler's resolver of such a function is a weak symbol of the
    // source; the stand-in beside it still counts.
    write("firmware/a/clones.cpp", "__attribute__((target_clones(\"avx2\", \"default\"))) int twice(int x) { return 2 * x; }\n"
                                   "__attribute__((weak)) int stand_in() { return 1; }\n"
                                   "int main() { return twice(stand_in()); }\n");
    fs::path program = root / "clones";
    run_result built = run(std::string(PQ_CXX) + " -g -O0 -o " + quoted(program) + " " +
                           quoted(root / "firmware/a/clones.cpp"));
    ASSERT_EQ(built.status, 0) << built.output;
    run_result r = run(layers_command(root, "weak " + quoted(program) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("weak stand_in()"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("twice"), std::string::npos) << r.output;
}

// The call check over objects built here from a small tree: low holds a/,
// high holds b/, and the objects mirror firmware/ as the build's do.
class LayerObjects : public LayerTree {
protected:
    void SetUp() override {
        LayerTree::SetUp();
        // Compiled here, so without the link library's header.
        write("firmware/b/y.cpp", "#include \"b/y.h\"\n#include \"a/x.h\"\nint y() { return x(); }\n");
    }
    // Compiles every .cpp of the tree into objects/<rel>.o.
    void build() {
        // The objects go beside firmware/ and not into it, so the walk does not meet files that it
        // has just made.
        for (const auto& entry : fs::recursive_directory_iterator(root / "firmware")) {
            if (entry.path().extension() != ".cpp") continue;
            // The source's full name is kept in the object's: firmware/a/x.cpp becomes
            // objects/a/x.cpp.o, from which the source can be found again.
            fs::path rel = fs::relative(entry.path(), root / "firmware");
            fs::path object = objects() / (rel.string() + ".o");
            fs::create_directories(object.parent_path());
            run_result built = run(std::string(PQ_CXX) + " -std=c++20 -O2 -c -I" + quoted(root / "firmware") +
                                   " -o " + quoted(object) + " " + quoted(entry.path()));
            // A fatal assertion needs a function returning void. It leaves build() at the first
            // source that does not compile.
            ASSERT_EQ(built.status, 0) << built.output;
        }
    }
    fs::path objects() const { return root / "objects"; }
    run_result calls() { return run(layers_command(root, "calls " + quoted(objects()) + " --nm " + PQ_NM)); }
    // With --objects the report counts upward calls as well as upward includes.
    run_result edges() {
        return run(layers_command(root, "edges --objects " + quoted(objects()) + " --nm " + PQ_NM));
    }
};

TEST_F(LayerObjects, UsesOfTheOwnLayerAndBelowPass) {
    // b/y.cpp calls x() of the low layer; an inline function of a low header
    // that both layers use is each object's own copy, no edge.
    write("firmware/a/x.h", "#pragma once\nint x();\ninline int twice(int v) { static int n; n += v; return 2 * n; }\n");
    // The static n has a symbol of its own, so the objects of w.cpp and y.cpp both define it even
    // where twice() is inlined. Such a shared definition must not be read as one layer using the
    // other.
    write("firmware/a/w.cpp", "#include \"a/x.h\"\nint w() { return twice(x()); }\n");
    write("firmware/b/y.cpp", "#include \"b/y.h\"\n#include \"a/x.h\"\nint y() { return twice(x()); }\n");
    build();
    run_result r = calls();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    r = edges();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("high -> low"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward calls: 0"), std::string::npos) << r.output;
}

TEST_F(LayerObjects, AUseOfAHigherLayersFunctionOrVariableFails) {
    // A declaration written in the low source itself hides the call from the
    // include check; the objects still show it, for a function and for a
    // variable alike, with the names readable.
    struct use_case {
        // Replaces a/x.cpp; it declares the name itself and includes nothing.
        const char* low_source;
        // Replaces b/y.cpp, which defines that name.
        const char* high_source;
        // The one line that calls should print, with C++ names demangled.
        const char* expected;
    } cases[] = {
        {"int y();\nint x() { return y(); }\n", "#include \"b/y.h\"\nint y() { return 2; }\n",
         "firmware/a/x.cpp: low uses y() of firmware/b/y.cpp (high)"},
        {"extern int level;\nint x() { return level; }\n", "#include \"b/y.h\"\nint level = 3;\nint y() { return 2; }\n",
         "firmware/a/x.cpp: low uses level of firmware/b/y.cpp (high)"},
        {"namespace deep { int depth(int); }\nint x() { return deep::depth(1); }\n",
         "#include \"b/y.h\"\nnamespace deep { int depth(int v) { return v; } }\nint y() { return 2; }\n",
         "firmware/a/x.cpp: low uses deep::depth(int) of firmware/b/y.cpp (high)"},
        // A function built for several processors is defined by nm's kind i
        // (the clones themselves are local).
        {"int twice(int);\nint x() { return twice(1); }\n",
         "#include \"b/y.h\"\n__attribute__((target_clones(\"avx2\", \"default\"))) int twice(int v) { return 2 * v; }\n"
         "int y() { return 2; }\n",
         "firmware/a/x.cpp: low uses twice(int) of firmware/b/y.cpp (high)"},
    };
    for (const use_case& c : cases) {
        write("firmware/a/x.cpp", c.low_source);
        write("firmware/b/y.cpp", c.high_source);
        // Clears the objects of the case before, so that only this case's sources are represented.
        fs::remove_all(objects());
        build();
        run_result r = calls();
        EXPECT_EQ(r.status, 1) << r.output;
        // Compared whole, so a second finding or a warning would fail the case too.
        EXPECT_EQ(r.output, std::string(c.expected) + "\n");
        r = edges();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("low -> high"), std::string::npos) << r.output;
        // Includes and calls are counted apart. The low source includes nothing, so there is no
        // upward edge, and the single upward call alone makes the exit code 1.
        EXPECT_NE(r.output.find("upward edges: 0"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("upward calls: 1"), std::string::npos) << r.output;
    }
}

TEST_F(LayerObjects, AnObjectWhoseSourceIsGoneIsNotRead) {
    // A leftover of an earlier build would otherwise name a use that no
    // source makes any more.
    write("firmware/a/old.cpp", "int y();\nint old() { return y(); }\n");
    // Built before the source is removed, which leaves old.cpp.o behind with its use of y().
    build();
    fs::remove(root / "firmware/a/old.cpp");
    run_result r = calls();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST_F(LayerObjects, AGeneratedTableOutsideTheFirmwareIsNoLayer) {
    // The build puts a generated source's object under "__"; it is no one's
    // layer, so a use of its table carries no edge.
    write("firmware/a/x.cpp", "extern const int table[2];\nint x() { return table[1]; }\n");
    // x.cpp.o keeps an undefined reference to table; that is no error here, because build()
    // compiles without linking.
    build();
    // Compiled by hand, since build() only walks firmware/ and would neither find this source nor
    // place its object under "__".
    fs::path generated = objects() / "__/generated/table.cpp.o";
    fs::create_directories(generated.parent_path());
    // A const at namespace scope is local to its file by default; extern gives the table a symbol
    // that x.cpp.o can refer to.
    write("generated/table.cpp", "extern const int table[2] = {1, 2};\n");
    run_result built = run(std::string(PQ_CXX) + " -c -o " + quoted(generated) + " " + quoted(root / "generated/table.cpp"));
    ASSERT_EQ(built.status, 0) << built.output;
    run_result r = calls();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(FirmwareLayers, NoIncludeGoesUpALayer) {
    // Takes the real source tree as root, so a new upward include anywhere the check looks fails
    // here with its file and line printed.
    run_result r = run(layers_command(PQ_SOURCE_DIR, "check"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(FirmwareLayers, EdgesShowNoUpwardEdge) {
    run_result r = run(layers_command(PQ_SOURCE_DIR, "edges"));
    EXPECT_EQ(r.status, 0) << r.output;
    // The blank in front keeps the mark from matching the end of a longer word.
    EXPECT_EQ(r.output.find(" UP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward edges: 0"), std::string::npos) << r.output;
}

TEST(FirmwareLayers, NoObjectUsesWhatAHigherLayerDefines) {
    // A pass below is an empty output, which a wrong or empty folder could give too, so one known
    // object is looked for first.
    ASSERT_TRUE(fs::exists(fs::path(PQ_FIRMWARE_OBJECTS) / "base/key_wait.cpp.o")) << PQ_FIRMWARE_OBJECTS;
    run_result r = run(layers_command(PQ_SOURCE_DIR, "calls " + quoted(PQ_FIRMWARE_OBJECTS) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    // Repeats the question through the edge report, whose explicit count of 0 shows that the
    // objects were taken into account.
    r = run(layers_command(PQ_SOURCE_DIR, "edges --objects " + quoted(PQ_FIRMWARE_OBJECTS) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(" UP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward calls: 0"), std::string::npos) << r.output;
}

TEST(FirmwareLayers, TessaryHasNoWeakSymbolOfTheFirmware) {
    fs::path program = fs::path(PQ_BIN_DIR) / "Tessary";
    // Fatal for a clear message: a program that was not built is reported as such and not as a
    // failure of the weak check.
    ASSERT_TRUE(fs::exists(program)) << program;
    run_result r = run(layers_command(PQ_SOURCE_DIR, "weak " + quoted(program) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 0) << r.output;
    // No weak symbol of the sources may be left in the linked program, so the expected output is
    // empty.
    EXPECT_EQ(r.output, "");
}

}  // namespace
