#pragma once
// The tool tests' scaffolding: a command run through the shell with its
// output caught, and a scratch tree under /tmp that a test writes sources
// into before pointing a tool at it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tool_test {

namespace fs = std::filesystem;

struct run_result {
    int status;
    std::string output;
};

// Runs the command with its standard error joined to its output; status is
// the exit code, -1 when it could not be started or did not exit.
inline run_result run(const std::string& command) {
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

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A fresh folder for each test, removed with everything in it afterwards.
class ScratchTree : public ::testing::Test {
protected:
    // prefix names the folder under /tmp.
    explicit ScratchTree(const char* prefix) : prefix_(prefix) {}
    void SetUp() override {
        std::string name = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root = name;
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& text) {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    fs::path root;

private:
    std::string prefix_;
};

}  // namespace tool_test
