// A folder first on PATH of copies of the recording stand-in, each under the name of a program a
// test cannot run for real (winget, code, net …), and the command lines they were run with.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/build_target.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

class RecordingStandIns {
 public:
  RecordingStandIns() {
    std::filesystem::create_directories(bin());
    const char* path = std::getenv("PATH");
    const std::string separator = os::built_for_windows() ? ";" : ":";
    env_.set("PATH", bin().string() + (path ? separator + path : std::string()));
    env_.set("VELMOR_STAND_IN_RECORD", record().string());
    env_.unset("VELMOR_STAND_IN_OUTPUT");
    env_.unset("VELMOR_STAND_IN_EXIT");
  }

  // The built stand-in program itself.
  static std::filesystem::path program() {
    return std::filesystem::path(VELMOR_BIN_DIR) /
           (os::built_for_windows() ? "recording_stand_in.exe" : "recording_stand_in");
  }

  // A copy of the stand-in as `name` (with ".exe" on Windows when the name has none) in the
  // folder first on PATH.
  std::filesystem::path add(std::string_view name) const {
    std::string file(name);
    if (os::built_for_windows() && std::filesystem::path(file).extension().empty()) file += ".exe";
    const std::filesystem::path copy = bin() / file;
    std::filesystem::copy_file(program(), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  // What every stand-in writes to standard output, and the status it exits with.
  void answer(std::string_view output, int exit_code = 0) {
    env_.set("VELMOR_STAND_IN_OUTPUT", std::string(output));
    env_.set("VELMOR_STAND_IN_EXIT", std::to_string(exit_code));
  }

  // The command lines recorded so far, one per run, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(record())) return lines;
    std::istringstream text(folder_.read(record()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path bin() const { return folder_ / "bin"; }
  std::filesystem::path record() const { return folder_ / "runs.txt"; }
  const TempFolder& folder() const { return folder_; }
  ScopedEnv& env() { return env_; }

 private:
  TempFolder folder_{"stand-in"};
  ScopedEnv env_;
};

}  // namespace velmor::test
