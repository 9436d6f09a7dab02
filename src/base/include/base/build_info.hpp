// This build's description of itself: its release, commit, build time and protocol, and how two
// builds stand to each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace velmor {

// Fixed when the program is built; nothing changes it at run time.
struct BuildInfo {
  std::string version;         // the release version
  std::string commit;          // short source revision; "unknown" when the build does not know it
  bool dirty = false;          // built from sources that differ from that revision
  std::string built;           // UTC time of the build, ISO 8601 to the second with a trailing Z
  std::uint32_t protocol = 0;  // the desk-agent protocol; equal numbers work together
};

// The release this build belongs to: `--version`, the build's record, the update check and
// support reports all name it.
inline constexpr std::string_view kReleaseVersion = "0.1.0-beta.2";

// The engine's version number: what locks pin an inspection to and what an agent says it runs.
inline constexpr std::string_view kEngineVersion = "0.1.0";

// The desk-agent protocol this build speaks.
inline constexpr std::uint32_t kAgentProtocol = 1;

// This build: the release, the protocol and what the build stamped in (its commit, whether the
// sources differed from it, when it was built).
BuildInfo build_info();

// A build's record read back from its JSON object: `version`, `commit` and `built` strings,
// `dirty` a boolean, `protocol` an integer in 0..2^32-1 written without fraction or exponent.
// Anything else gives none; other members are ignored.
std::optional<BuildInfo> build_info_from_json(const nlohmann::json& value);

// How a target's build stands to this computer's, told from the target's side.
enum class BuildOrder { same, older, newer, unknown };
// "same", "older", "newer", "unknown".
std::string_view build_order_word(BuildOrder order);

// Orders the target's build against this computer's: by commit when both are clean builds of
// one commit, else by the `built` texts as bytes; unknown when either commit is unknown.
BuildOrder compare_builds(const BuildInfo& here, const std::optional<BuildInfo>& target);

// Why the target `name` cannot work with this computer (their protocols differ, or the target
// does not say which build it is); none when the two work together.
std::optional<std::string> build_mismatch_message(std::string_view name, const BuildInfo& here,
                                                  const std::optional<BuildInfo>& target);

// The refusal of an update that would put an older build on the target; none otherwise.
std::optional<std::string> downgrade_refusal_message(std::string_view name, const BuildInfo& here,
                                                     const std::optional<BuildInfo>& target);

// The JSON object of a build: compact, members in byte order of their names
// (built, commit, dirty, protocol, version).
std::string build_info_to_json(const BuildInfo& info);

// "velmor {version} ({commit text}, {date text}, protocol {protocol})".
std::string version_text(const BuildInfo& info);
// "{commit text}, {date text}", the form used inside messages.
std::string build_text_short(const BuildInfo& info);

}  // namespace velmor
