#pragma once
// Shared by the spine's tests: a working folder holding minimal input
// files (start-up reads them from the working directory), console capture,
// and a record of the steps the spine takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/key_wait.h"

namespace spine_test {

inline std::string& console_text() {
    static std::string text;
    return text;
}
inline void capture_console(const char* data, std::size_t n) { console_text().append(data, n); }

inline std::vector<std::string>& steps() {
    static std::vector<std::string> s;
    return s;
}
inline void record_step(const char* step) { steps().push_back(step); }

// The position of each needle in order inside the haystack; fails when one
// is missing or out of order.
inline ::testing::AssertionResult appear_in_order(const std::string& haystack,
                                                   const std::vector<std::string>& needles) {
    std::size_t at = 0;
    for (const std::string& n : needles) {
        std::size_t found = haystack.find(n, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing after byte " << at << ": \"" << n << "\" in \""
                                                 << haystack << "\"";
        at = found + n.size();
    }
    return ::testing::AssertionSuccess();
}

class run_folder {
 public:
    run_folder() {
        char templ[] = "/tmp/spine-run-XXXXXX";
        if (!mkdtemp(templ)) return;
        path_ = templ;
        write("zorudata.tst", "rms 120\n");
        write("zoruwave.tst", "");
        char old[4096];
        if (getcwd(old, sizeof old)) old_ = old;
        if (chdir(path_.c_str()) != 0) path_.clear();
    }
    ~run_folder() {
        if (!old_.empty()) (void)chdir(old_.c_str());
        if (path_.empty()) return;
        std::remove((path_ + "/zorudata.tst").c_str());
        std::remove((path_ + "/zoruwave.tst").c_str());
        rmdir(path_.c_str());
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

 private:
    void write(const char* name, const char* text) {
        std::string p = path_ + "/" + name;
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) return;
        std::fputs(text, f);
        std::fclose(f);
    }
    std::string path_;
    std::string old_;
};

// Captures the console and the steps for the fixture's lifetime.
class spine_capture {
 public:
    spine_capture() {
        console_text().clear();
        steps().clear();
        set_console_sink(capture_console);
        set_step_observer(record_step);
    }
    ~spine_capture() {
        set_console_sink(nullptr);
        set_step_observer(nullptr);
    }
};

}  // namespace spine_test

namespace spine_test {
// Reads a field of a packed record by value: the test macros bind
// references, which a packed member cannot carry.
template <class T>
constexpr T val(T value) {
    return value;
}
}  // namespace spine_test
