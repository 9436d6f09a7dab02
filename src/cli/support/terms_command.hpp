// `velmor terms [--accept] [--json]`: the terms of use built into the program, and the record in
// terms.toml saying which version this computer accepted, when and from where.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The terms as built in from terms.md.
std::string_view terms_markdown();

struct TermsRecord {
  std::uint32_t version = 0;
  std::string accepted_on;  // YYYY-MM-DD, UTC
  std::string from;         // "editor" or "command line"
};

// The text `terms` prints: line ends made LF, the maintainers' comment cut out with the line
// feeds after it, trailing white space replaced by one line feed.
std::string terms_shown_text(std::string_view markdown);

struct TermsVersion {
  std::uint32_t number = 0;
  std::string effective;
};
// The first line "Version <n>, effective <date>." of the shown text; none without one.
std::optional<TermsVersion> find_terms_version(std::string_view shown);

// VELMOR_TERMS when set and not empty, else terms.toml in the per-user folder.
Result<std::filesystem::path> terms_path();

// This computer's acceptance of exactly `version`; none for anything else. Never fails.
std::optional<TermsRecord> read_terms_record(std::uint32_t version);

Result<int> terms_command(const std::vector<std::string>& words);

}  // namespace velmor::cli
