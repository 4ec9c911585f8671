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

std::string layers_command(const fs::path& root, const std::string& args) {
    return std::string(PQ_PYTHON) + " " + quoted(fs::path(PQ_SOURCE_DIR) / "tools/layers/layers.py") + " --root " +
           quoted(root) + " " + args;
}

class LayerTree : public tool_test::ScratchTree {
protected:
    LayerTree() : ScratchTree("layers-test") {}
    void SetUp() override {
        ScratchTree::SetUp();
        // Two layers: low holds a/, high holds b/.
        write("firmware/LAYERS", "# lowest first\nlow   a\nhigh  b\n");
        write("firmware/a/x.h", "#pragma once\nint x();\n");
        write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include <cstdio>\nint x() { return 1; }\n");
        write("firmware/b/y.h", "#pragma once\nint y();\n");
        write("firmware/b/y.cpp", "#include \"b/y.h\"\n#include \"a/x.h\"\n#include \"link/vantor.h\"\nint y() { return x(); }\n");
    }

    run_result check() { return run(layers_command(root, "check")); }
};

TEST_F(LayerTree, IncludesOfTheOwnLayerAndBelowPass) {
    run_result r = check();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST_F(LayerTree, AnIncludeOfAHigherLayerFails) {
    write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include \"b/y.h\"\nint x() { return 1; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/a/x.cpp:2: low includes b/y.h of the higher layer high"), std::string::npos)
        << r.output;
}

TEST_F(LayerTree, AnUpwardIncludeInAHeaderFails) {
    write("firmware/a/x.h", "#pragma once\n  #  include \"b/y.h\"\nint x();\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/a/x.h:2:"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AFilePlacedApartFromItsFolderTakesItsOwnLayer) {
    // b/y.h sits low although b/ is high: a low file may include it, and it
    // may not include the rest of b/.
    write("firmware/LAYERS", "low   a b/y.h\nhigh  b\n");
    write("firmware/a/x.cpp", "#include \"a/x.h\"\n#include \"b/y.h\"\nint x() { return 1; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 0) << r.output;

    write("firmware/b/z.h", "#pragma once\n");
    write("firmware/b/y.h", "#pragma once\n#include \"b/z.h\"\nint y();\n");
    r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/b/y.h:2: low includes b/z.h of the higher layer high"), std::string::npos)
        << r.output;
}

TEST_F(LayerTree, AFileInNoLayerFails) {
    write("firmware/c/w.cpp", "int w() { return 0; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/c/w.cpp: in no layer"), std::string::npos) << r.output;
}

TEST_F(LayerTree, AWeakDefinitionInTheSourcesFails) {
    write("firmware/b/y.cpp", "#include \"b/y.h\"\n__attribute__((weak)) int y() { return 0; }\n");
    run_result r = check();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("firmware/b/y.cpp:2: a weak definition"), std::string::npos) << r.output;
}

TEST_F(LayerTree, EdgesNameAnUpwardEdge) {
    run_result r = run(layers_command(root, "edges"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("high -> low"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward edges: 0"), std::string::npos) << r.output;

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
    run_result built = run(std::string(PQ_CXX) + " -g -O0 -o " + quoted(program) + " " +
                           quoted(root / "firmware/a/stand_in.cpp"));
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

TEST(FirmwareLayers, NoIncludeGoesUpALayer) {
    run_result r = run(layers_command(PQ_SOURCE_DIR, "check"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(FirmwareLayers, EdgesShowNoUpwardEdge) {
    run_result r = run(layers_command(PQ_SOURCE_DIR, "edges"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(" UP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("upward edges: 0"), std::string::npos) << r.output;
}

TEST(FirmwareLayers, TessaryHasNoWeakSymbolOfTheFirmware) {
    fs::path program = fs::path(PQ_BIN_DIR) / "Tessary";
    ASSERT_TRUE(fs::exists(program)) << program;
    run_result r = run(layers_command(PQ_SOURCE_DIR, "weak " + quoted(program) + " --nm " + PQ_NM));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

}  // namespace
