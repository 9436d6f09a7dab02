// The hits of a library search: lines of cargo's `search` answer, and the folders of a library
// source folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::node_builder {

struct SearchHit {
  std::string name;
  std::string version;
  std::string about;  // the one-line description; empty when there is none

  bool operator==(const SearchHit&) const = default;
};

// One line of cargo's search answer, `name = "version"    # about`; none for a line that names no
// library (such as the closing "... and 42 crates more" line).
std::optional<SearchHit> search_line_hit(std::string_view line);

// An entry `<name>-<version>` of a library source folder, when some word, lower-cased, occurs in
// its name; files and folders alike.
std::optional<SearchHit> source_entry_hit(const std::filesystem::path& entry,
                                          const std::vector<std::string>& words);

// `name`, `version` and `about`.
nlohmann::json search_hit_json(const SearchHit& hit);

}  // namespace velmor::node_builder
