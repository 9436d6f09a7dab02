// Whether a newer release than this build exists, from a latest-release record on this computer
// (`VELMOR_LATEST`, else latest.json in the per-user folder). Nothing is fetched.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmor::cli {

struct ReleaseVersion {
  std::vector<std::uint64_t> core;        // 1 to 4 numbers
  std::optional<std::string> prerelease;  // what follows the first `-`, possibly empty
};

struct LatestRelease {
  std::string version;  // as written in the record
  std::string url;
  bool lines_must_update = false;
};

// Trimmed, leading lower-case `v`s dropped, then core numbers (an optional `+`, digits, below
// 2^64) joined by `.` and an optional pre-release after the first `-`; none when it does not
// parse.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Whether `candidate` is a newer release than `current`: cores compared padded with zeros, then a
// release beats its pre-releases, then the pre-release identifiers pair by pair.
bool is_newer_release(const ReleaseVersion& candidate, const ReleaseVersion& current);

// The record in a parsed document; none unless it is an object with string `version` and `url`.
std::optional<LatestRelease> read_latest_release(const nlohmann::json& document);
// {"lines_must_update":…,"url":…,"version":…}, the texts as read.
nlohmann::json latest_release_to_json(const LatestRelease& release);

// latest.json in the per-user folder.
Result<std::filesystem::path> latest_release_path();

// The record when it names a release newer than `this_version`, else null; never fails.
nlohmann::json update_check(std::string_view this_version);

// update_check(this_version), read again only once `fresh_for` has passed since the last read:
// for a server asked many times a second, where every read costs looks at the per-user folder.
std::function<nlohmann::json()> update_check_kept(std::string this_version,
                                                  std::chrono::nanoseconds fresh_for);

}  // namespace velmor::cli
