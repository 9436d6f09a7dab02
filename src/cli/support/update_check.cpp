/*
 * Tells whether the latest-release record on this computer names a newer release than the running
 * one. update_check reads the file, checks its shape, parses both versions and compares them; a
 * failure at any of these steps gives null, just as an up-to-date build does. update_check_kept
 * wraps it in a function that holds the last answer for a given time, shared under a lock.
 */
#include "cli/support/update_check.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/shell/decimal_text.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Whether identifier `r` of the candidate's pre-release decides newer over `b` of the current
// one; called only for two different texts.
bool identifier_newer(std::string_view r, std::string_view b) {
  const auto rn = plus_decimal<std::uint64_t>(r);
  const auto bn = plus_decimal<std::uint64_t>(b);
  // Two numbers compare by value, so "10" is newer than "9" although it sorts before it as text.
  // "01" and "1" are different texts but equal numbers, so neither is newer.
  if (rn && bn) return *rn > *bn;
  // A number ranks below a text: "alpha" is newer than "1". Two texts compare byte by byte.
  if (rn) return false;
  if (bn) return true;
  return r > b;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  ReleaseVersion version;
  // The pre-release is cut off before the split, so its dots do not add core numbers:
  // "v1.2.0-rc.1" gives 1, 2, 0 and "rc.1". "1.0-" has a pre-release that is present but empty.
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    version.prerelease = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  for (std::string_view part : split_text(rest, '.')) {
    const auto number = plus_decimal<std::uint64_t>(part);
    if (!number) return std::nullopt;
    version.core.push_back(*number);
  }
  if (version.core.size() > 4) return std::nullopt;
  return version;
}

bool is_newer_release(const ReleaseVersion& candidate, const ReleaseVersion& current) {
  const std::size_t parts = std::max(candidate.core.size(), current.core.size());
  for (std::size_t i = 0; i < parts; ++i) {
    // A missing number counts as 0, so 1.2 and 1.2.0 are equal here and the first differing pair
    // decides.
    const std::uint64_t r = i < candidate.core.size() ? candidate.core[i] : 0;
    const std::uint64_t b = i < current.core.size() ? current.core[i] : 0;
    if (r != b) return r > b;
  }
  // With equal cores, 1.2.0 is newer than 1.2.0-rc.1 but not the other way round, and not newer
  // than itself.
  if (!candidate.prerelease) return current.prerelease.has_value();
  if (!current.prerelease) return false;
  const auto rs = split_text(*candidate.prerelease, '.');
  const auto bs = split_text(*current.prerelease, '.');
  for (std::size_t i = 0;; ++i) {
    // The candidate's end must be tested first: equal lists run out together and must give false.
    // Past that, the longer list wins, so rc.1 is newer than rc.
    if (i >= rs.size()) return false;
    if (i >= bs.size()) return true;
    if (rs[i] != bs[i]) return identifier_newer(rs[i], bs[i]);
  }
}

std::optional<LatestRelease> read_latest_release(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("version");
  const auto url = document.find("url");
  if (version == document.end() || !version->is_string()) return std::nullopt;
  if (url == document.end() || !url->is_string()) return std::nullopt;
  LatestRelease release{version->get<std::string>(), url->get<std::string>(), false};
  // The flag is optional; when it is absent or not a boolean, the record still counts and the flag
  // stays false.
  const auto must = document.find("lines_must_update");
  if (must != document.end() && must->is_boolean()) release.lines_must_update = must->get<bool>();
  return release;
}

nlohmann::json latest_release_to_json(const LatestRelease& release) {
  return {{"lines_must_update", release.lines_must_update},
          {"url", release.url},
          {"version", release.version}};
}

Result<fs::path> latest_release_path() {
  return home_file("latest.json");
}

nlohmann::json update_check(std::string_view this_version) {
  fs::path path;
  if (const char* named = std::getenv("VELMOR_LATEST"); named != nullptr && *named != '\0') {
    path = utf8_path(named);
  } else {
    auto home = latest_release_path();
    if (!home.ok()) return nullptr;
    path = *home;
  }
  auto text = read_file(path);
  if (!text.ok() || !utf8_valid(*text)) return nullptr;
  // The last argument turns off exceptions, so bad JSON comes back as a discarded value, tested
  // next.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) return nullptr;
  const auto release = read_latest_release(document);
  if (!release) return nullptr;
  const auto theirs = parse_release_version(release->version);
  const auto ours = parse_release_version(this_version);
  if (!theirs || !ours || !is_newer_release(*theirs, *ours)) return nullptr;
  return latest_release_to_json(*release);
}

std::function<nlohmann::json()> update_check_kept(std::string this_version,
                                                  std::chrono::nanoseconds fresh_for) {
  struct Kept {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> read_at;
    nlohmann::json record;
  };
  // The function returned can be copied although a mutex cannot; its copies share this one state.
  auto kept = std::make_shared<Kept>();
  return [kept, this_version = std::move(this_version), fresh_for] {
    // Held during the read too, so callers arriving together wait for one read and then share its
    // answer.
    const std::lock_guard lock(kept->mutex);
    const auto now = std::chrono::steady_clock::now();
    // The first call has no read time and so always reads. A null answer is kept as long as any
    // other.
    if (!kept->read_at || now - *kept->read_at >= fresh_for) {
      kept->record = update_check(this_version);
      kept->read_at = now;
    }
    return kept->record;
  };
}

}  // namespace velmor::cli
