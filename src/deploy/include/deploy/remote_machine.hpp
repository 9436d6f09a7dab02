// One machine that commands run on and files are written to: a line PC over SSH, or this
// computer. Installing, pairing, updating and firewalling a line PC are written against this
// interface alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file_owner.hpp"

namespace velmor {

// What a command printed and how it ended. Both texts are UTF-8, invalid bytes replaced.
struct CommandOutput {
  std::string standard_output;
  std::string standard_error;
  std::int32_t code = -1;  // the exit code; -1 when the command ended without one (a signal)
};

class RemoteMachine {
 public:
  RemoteMachine() = default;
  RemoteMachine(const RemoteMachine&) = delete;
  RemoteMachine& operator=(const RemoteMachine&) = delete;
  virtual ~RemoteMachine() = default;

  // Runs a command line and waits for it. `input`, when given, is written whole to the command's
  // standard input before its end is signalled; without it the command reads an empty input.
  // A failure only when the command could not be run or its output not collected.
  virtual Result<CommandOutput> run(std::string_view command,
                                    const std::optional<std::string_view>& input) = 0;

  // Writes `contents` as the file at `path` on the machine, replacing it.
  virtual Status upload(std::string_view contents, std::string_view path) = 0;

  // Who owns the folder at the Windows path `folder` on the machine; none when it is not there.
  // Asked through PowerShell (windows_owner_query); this computer asks its system directly.
  virtual Result<std::optional<platform::FileOwner>> windows_folder_owner(std::string_view folder);
};

// This computer as a RemoteMachine: commands run through `sh -c` (the Windows build says it does
// not run them yet), files are written here.
class LocalMachine final : public RemoteMachine {
 public:
  Result<CommandOutput> run(std::string_view command,
                            const std::optional<std::string_view>& input) override;
  // A Windows path written for SFTP ("/C:/...") loses its leading slash; writing this program's
  // own file over itself writes nothing and succeeds.
  Status upload(std::string_view contents, std::string_view path) override;
  Result<std::optional<platform::FileOwner>> windows_folder_owner(std::string_view folder) override;
};

}  // namespace velmor
