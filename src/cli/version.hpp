// This build's description of itself and the `--version` command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Fixed when the program is built; nothing changes it at run time.
struct BuildInfo {
  std::string version;         // the release version
  std::string commit;          // short source revision; "unknown" when the build does not know it
  bool dirty = false;          // built from sources that differ from that revision
  std::string built;           // UTC time of the build, ISO 8601 to the second with a trailing Z
  std::uint32_t protocol = 0;  // the desk-agent protocol; equal numbers work together
};

// The desk-agent protocol this build speaks.
inline constexpr std::uint32_t kAgentProtocol = 1;

BuildInfo build_info();

// The JSON object of a build: compact, members in byte order of their names
// (built, commit, dirty, protocol, version).
std::string build_info_to_json(const BuildInfo& info);

// "velmor {version} ({commit text}, {date text}, protocol {protocol})".
std::string version_text(const BuildInfo& info);
// "{commit text}, {date text}", the form used inside messages.
std::string build_text_short(const BuildInfo& info);

// `velmor --version [--json]` (also `version` and `-V`): prints version_text, or with --json the
// build's JSON object, and a line feed on standard output. Any word but --json is a usage error.
Result<int> version_command(std::vector<std::string> words);

}  // namespace velmor::cli
