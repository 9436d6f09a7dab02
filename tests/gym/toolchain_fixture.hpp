// A training environment of a test's own: VELMOR_GYM_ENV in a temporary folder, a PATH without
// uv, a stand-in uv in the environment's bin folder that the test steers through files, a
// stand-in nvidia-smi when the test wants a graphics card, and the console caught while the
// command runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "base/files.hpp"
#include "platform/toolchain.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym::toolchain_test {

namespace fs = std::filesystem;

// What a command wrote on standard output and standard error.
struct Console {
  std::string out;
  std::string err;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_all(const fs::path& file) {
  Result<std::string> text = read_file(file);
  return text ? std::move(*text) : std::string();
}

// Runs `run` with standard output and error (of this process and of its children) going to files.
inline Console catch_console(const fs::path& folder, const std::function<void()>& run) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  const fs::path out_file = folder / "console.out";
  const fs::path err_file = folder / "console.err";
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(out, 1);
  ::dup2(err, 2);
  run();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  for (int fd : {out, err, saved_out, saved_err}) ::close(fd);
  return {read_all(out_file), read_all(err_file)};
}

inline void write_script(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, fs::perms::owner_all);
}

// A stand-in uv: `--version` answers, then `cases` (shell `case` branches on the first word, each
// `word) ... ;;`) with $control the control folder; any other word fails with status 2.
inline std::string uv_script(const fs::path& control, const std::string& cases) {
  return "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "control=" +
         platform::shell_quote(control.string()) +
         "\n"
         "case \"$1\" in\n"
         "--version) echo 'uv 0.0.0 (stand-in)'; exit 0 ;;\n" +
         cases +
         "esac\n"
         "exit 2\n";
}

// The stand-in uv of the toolchain tests. `sync --project D` makes D's lock file and
// site-packages (or fails when the control file sync-fails exists, or runs sync-script when it
// exists); `run --no-sync --project D python ARGS…` counts itself in probes and answers the text
// of the file answer, fails when probe-fails exists, else runs the system's python3 with ARGS.
inline std::string stand_in_uv(const fs::path& control) {
  return uv_script(
      control,
      "sync)\n"
      "  [ -e \"$control/sync-script\" ] && exec sh \"$control/sync-script\"\n"
      "  [ -e \"$control/sync-fails\" ] && { echo 'error: no network, as asked' >&2; exit 1; }\n"
      "  mkdir -p \"$3/.venv/lib/python3.11/site-packages\" || exit 1\n"
      "  echo '# resolved' > \"$3/uv.lock\"\n"
      "  echo 'Installed 6 packages'; exit 0 ;;\n"
      "run)\n"
      "  echo probe >> \"$control/probes\"\n"
      "  [ -e \"$control/probe-fails\" ] && exit 1\n"
      "  [ -e \"$control/answer\" ] && { cat \"$control/answer\"; exit 0; }\n"
      "  shift 5\n"
      "  exec /usr/bin/python3 \"$@\" ;;\n");
}

class ToolchainFixture : public ::testing::Test {
 protected:
  ToolchainFixture() : ToolchainFixture("gym env") {}
  explicit ToolchainFixture(const std::string& env_name) {
    env_folder = folder / env_name;
    fs::create_directories(folder / "path");
    fs::create_directories(control);
    env.set("VELMOR_GYM_ENV", env_folder.string());
    // The stand-ins' folder first; the system's tools for the installer's shell, none of them uv.
    env.set("PATH", (folder / "path").string() + ":/usr/bin:/bin");
    env.set("HOME", (folder / "home").string());
    env.unset("XDG_BIN_HOME");
    env.set("TMPDIR", folder.path().string());
  }

  void add_uv() { write_script(env_folder / "bin" / "uv", stand_in_uv(control)); }
  // A graphics card: nvidia-smi -L succeeds.
  void add_card() { write_script(folder / "path" / "nvidia-smi", "#!/bin/sh\necho 'GPU 0'\n"); }
  void control_file(const std::string& name, const std::string& text = "") {
    std::ofstream(control / name, std::ios::binary) << text;
  }
  int probes() const {
    const std::string text = read_all(control / "probes");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // The environment as a sync leaves it, with `project` as its project file.
  void build_environment(const std::string& project) {
    fs::create_directories(env_folder / ".venv" / "lib" / "python3.11" / "site-packages");
    std::ofstream(env_folder / "pyproject.toml", std::ios::binary) << project;
    std::ofstream(env_folder / "uv.lock", std::ios::binary) << "# resolved\n";
  }

  velmor::test::TempFolder folder{"gym-toolchain"};
  fs::path control = folder / "control";
  fs::path env_folder;
  velmor::test::ScopedEnv env;
};

}  // namespace velmor::gym::toolchain_test
