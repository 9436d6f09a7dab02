#include "node_builder/library_search.hpp"

#include <algorithm>

#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::node_builder {

std::optional<SearchHit> search_line_hit(std::string_view line) {
  SearchHit hit;
  std::string_view rest = line;
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
    hit.about = trim(line.substr(hash + 1));
    rest = line.substr(0, hash);
  }
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string name = trim(rest.substr(0, equals));
  const std::string version_text = trim(rest.substr(equals + 1));
  std::string_view version = version_text;
  while (!version.empty() && version.front() == '"') version.remove_prefix(1);
  while (!version.empty() && version.back() == '"') version.remove_suffix(1);
  if (name.empty() || version.empty() || name.find(' ') != std::string::npos) return std::nullopt;
  hit.name = name;
  hit.version = std::string(version);
  return hit;
}

std::optional<SearchHit> source_entry_hit(const std::filesystem::path& entry,
                                          const std::vector<std::string>& words) {
  const std::string file_name = utf8_lossy(path_utf8(entry.filename()));
  const std::size_t dash = file_name.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  SearchHit hit{file_name.substr(0, dash), file_name.substr(dash + 1), ""};
  const bool found = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return hit.name.find(to_lower(word)) != std::string::npos;
  });
  if (!found) return std::nullopt;
  return hit;
}

nlohmann::json search_hit_json(const SearchHit& hit) {
  return {{"about", hit.about}, {"name", hit.name}, {"version", hit.version}};
}

}  // namespace velmor::node_builder
