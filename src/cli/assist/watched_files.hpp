// The files whose change a turn reports: the inspection's pipeline and its draft.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// "sha256:" and the hex digest of the file's bytes; none when it cannot be read.
std::optional<std::string> file_fingerprint(const std::filesystem::path& path);

// One `changed` event per watched file whose fingerprint moved, in list order; the list takes
// the new fingerprints.
std::vector<AssistEvent> report_changed_files(std::vector<WatchedFile>& watched);

}  // namespace velmor::cli
