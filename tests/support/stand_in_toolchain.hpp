// Stand-ins for the Rust toolchain's programs: a folder of small shell scripts that is the whole
// PATH, with HOME and CARGO_HOME pointed at empty folders, so no real cargo or rustup is found.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

namespace fs = std::filesystem;

class StandInToolchain {
 public:
  StandInToolchain() {
    fs::create_directories(bin());
    fs::create_directories(folder_ / "home/cargo");
    env_.set("PATH", bin().string());
    env_.set("HOME", (folder_ / "home").string());
    env_.set("CARGO_HOME", (folder_ / "home/cargo").string());
  }

  fs::path bin() const { return folder_ / "bin"; }
  const TempFolder& folder() const { return folder_; }
  ScopedEnv& env() { return env_; }

  // A program `name` in the PATH folder that runs `script` with /bin/sh.
  fs::path program(std::string_view name, std::string_view script) const {
    return program_at(bin() / name, script);
  }
  fs::path program_at(const fs::path& path, std::string_view script) const {
    const fs::path written = folder_.write(path, "#!/bin/sh\n" + std::string(script));
    fs::permissions(written, fs::perms::owner_all);
    return written;
  }

  // A cargo that answers, and a rustup whose `target list --installed` prints `targets`.
  void cargo_and_rustup(std::string_view targets) const {
    program("cargo", "echo cargo 1.0.0\n");
    program("rustup", "printf '" + std::string(targets) + "'\n");
  }

 private:
  TempFolder folder_{"toolchain"};
  ScopedEnv env_;
};

}  // namespace velmor::test
