#pragma once
// What every bench needs around the engine: where the project's files are,
// a copy of an input file into its run folder, a console that says nothing,
// and the seconds since a start.
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

using clock_type = std::chrono::steady_clock;

// The source tree this bench was built from.
inline std::string source_dir() {
  std::string file = __FILE__;
  const size_t at = file.rfind("/bench/");
  return at == std::string::npos ? std::string(".") : file.substr(0, at);
}

inline bool copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

// Makes the temporary folder named by the template `folder` (its last six
// letters XXXXXX) and puts the default input files into it, as a run
// folder holds them.
inline bool make_run_folder(char* folder) {
  if (mkdtemp(folder) == nullptr) return false;
  const std::string inputs = source_dir() + "/assets/inputs/";
  for (const char* name : {"zorudata.tst", "zoruwave.tst", "motor.txt"})
    copy_file(inputs + name, std::string(folder) + "/" + name);
  return true;
}

// A console sink: the engine's traces cost nothing in a timed run.
inline void discard(const char*, std::size_t) {}

inline double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

}  // namespace bench
