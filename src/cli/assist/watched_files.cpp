/*
 * Detects changed files by comparing each one's current digest with the one remembered from the
 * last check.
 */
#include "cli/assist/watched_files.hpp"

#include "base/digest.hpp"
#include "base/path_text.hpp"

namespace velmor::cli {

std::optional<std::string> file_fingerprint(const std::filesystem::path& path) {
  auto digest = file_sha256(path);
  if (!digest) return std::nullopt;
  return std::move(digest).value();
}

std::vector<AssistEvent> report_changed_files(std::vector<WatchedFile>& watched) {
  std::vector<AssistEvent> events;
  for (auto& file : watched) {
    auto now = file_fingerprint(file.path);
    // An unreadable file has no fingerprint, so deleting or creating a file counts as a change,
    // but staying unreadable does not.
    if (now == file.fingerprint) continue;
    file.fingerprint = std::move(now);
    events.push_back(AssistEvent{{"event", "changed"}, {"path", generic_path_utf8(file.path)}});
  }
  return events;
}

}  // namespace velmor::cli
