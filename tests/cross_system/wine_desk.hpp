// The engineer's computer of a cross-system case: the program a desk runs, and how paths of this
// machine are written for it. The Linux desk is the test tree's own program; the Windows desk is
// the Windows program under Wine, in a desk folder of its own that carries the Linux program as
// its Linux build, with a Wine prefix of its own whose server starts inside the test's network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace velmor::test {

class Desk {
 public:
  virtual ~Desk() = default;
  // The program run with `args`, with `input` on its standard input when given.
  ProgramOutput run(const std::vector<std::string>& args,
                    const std::optional<std::string>& input = std::nullopt) const {
    return run_words(args, input);
  }
  // A path of this machine as the desk program takes it on its command line.
  virtual std::string path(const std::filesystem::path& path) const = 0;

 protected:
  virtual ProgramOutput run_words(const std::vector<std::string>& args,
                                  const std::optional<std::string>& input) const = 0;
};

// The Linux program of this test tree.
class LinuxDesk : public Desk {
 public:
  std::string path(const std::filesystem::path& path) const override { return path.string(); }

 protected:
  ProgramOutput run_words(const std::vector<std::string>& args,
                          const std::optional<std::string>& input) const override;
};

// The Windows program named by VELMOR_WINDOWS_PROGRAM, run through scripts/wine-run. Its Wine
// prefix is a copy of VELMOR_WINE_PREFIX (else the `wineprefix` folder of the program's build
// tree): hard links for Windows' own files, real copies of what Wine or the program write (the
// registry, the profiles, ProgramData). The copy's server is stopped when the desk goes.
class WineDesk : public Desk {
 public:
  // `folder` becomes the desk folder: velmor.exe, builds/velmor-linux-x86_64 and the prefix.
  WineDesk(const std::filesystem::path& folder, const std::filesystem::path& linux_program);
  ~WineDesk() override;
  WineDesk(const WineDesk&) = delete;
  WineDesk& operator=(const WineDesk&) = delete;

  bool ready() const { return skip_reason_.empty(); }
  const std::string& skip_reason() const { return skip_reason_; }

  // Z: and the path with backslashes: Wine's Z: drive is this machine's root.
  std::string path(const std::filesystem::path& path) const override;

  // Puts the SSH keys of `home` (its .ssh folder) in every profile of the prefix: Wine sets
  // USERPROFILE itself, and the program looks for keys there first.
  void use_ssh_keys_of(const std::filesystem::path& home) const;

 protected:
  ProgramOutput run_words(const std::vector<std::string>& args,
                          const std::optional<std::string>& input) const override;

 private:
  bool make_prefix(const std::filesystem::path& from);

  std::string skip_reason_;
  std::filesystem::path program_;
  std::filesystem::path prefix_;
};

}  // namespace velmor::test
