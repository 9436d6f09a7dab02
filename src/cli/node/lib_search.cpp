// `velmor node lib search <words>...`: libraries found by name, in the public registry through
// cargo or in the folder of library sources.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <tuple>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/node/node_lib.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_output.hpp"
#include "node_builder/cargo_path.hpp"
#include "node_builder/library_policy.hpp"
#include "node_builder/library_search.hpp"
#include "os/folder_iterator.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using node_builder::SearchHit;

namespace {

constexpr std::chrono::minutes kSearchLimit{10};

Result<std::vector<SearchHit>> hits_in_source_folder(const fs::path& folder,
                                                     const std::vector<std::string>& words) {
  std::error_code code;
  os::FolderIterator entries(folder, code);
  if (code) return os_error(code.value()).context("reading " + path_utf8(folder));
  std::vector<SearchHit> hits;
  for (; entries != os::FolderIterator(); entries.increment(code)) {
    if (code) break;
    if (auto hit = node_builder::source_entry_hit(entries->path(), words))
      hits.push_back(std::move(*hit));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    return std::tie(a.name, a.version, a.about) < std::tie(b.name, b.version, b.about);
  });
  return hits;
}

Result<std::vector<SearchHit>> hits_in_registry(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {node_builder::cargo_path("cargo"), "search", "--limit", "10"};
  // The words are what is searched for, even one that begins with "-".
  argv.emplace_back("--");
  argv.insert(argv.end(), words.begin(), words.end());
  const platform::CapturedRun run = platform::run_child_capturing(argv, kSearchLimit, true);
  if (run.end.kind == platform::ChildEnd::Kind::not_started)
    return platform::start_error(run.end).context("running cargo");
  if (!run.end.succeeded()) {
    return Error(fmt::format(
        "{} could not be searched. If this computer has no route to the internet, that is "
        "why.\nWhat cargo said:\n{}",
        node_builder::kPublicRegistryName, node_builder::condense_cargo_output(run.errors)));
  }
  std::vector<SearchHit> hits;
  const std::string answer = utf8_lossy(run.output);
  for (const std::string_view line : split_text(answer, '\n'))
    if (auto hit = node_builder::search_line_hit(line)) hits.push_back(std::move(*hit));
  return hits;
}

}  // namespace

Result<int> node_lib_search(const std::vector<std::string>& words, bool json) {
  const std::optional<fs::path> source = node_builder::library_source_folder();
  Result<std::vector<SearchHit>> found =
      source ? hits_in_source_folder(*source, words) : hits_in_registry(words);
  if (!found.ok()) return std::move(found).error();
  const std::vector<SearchHit>& hits = *found;
  if (json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const SearchHit& hit : hits) listed.push_back(node_builder::search_hit_json(hit));
    std::cout << json_text(nlohmann::json{{"found", listed}}) << '\n';
    return 0;
  }
  if (hits.empty()) {
    std::cout << "nothing found for: " << join_texts(words, " ") << '\n';
    return 0;
  }
  for (const SearchHit& hit : hits)
    std::cout << hit.name << '\t' << hit.version << '\t' << hit.about << '\n';
  std::cout << "`velmor node lib info <library>` says what one brings and whether it may be "
               "added\n";
  return 0;
}

}  // namespace velmor::cli
