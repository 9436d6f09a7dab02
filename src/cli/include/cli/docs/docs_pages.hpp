// The documentation index and pages among the program's assets.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "server/asset_table.hpp"

namespace velmor::cli {

// One page of the index.
struct DocPage {
  std::string slug;  // area, "/", the page's own name
  std::string title;
  std::string summary;
  std::vector<std::string> words;  // the texts of `tags`, then those of `terms`
};

// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann::json's move only asserts its invariant
struct DocsIndex {
  nlohmann::json document;  // the whole of docs/pages.json
  std::vector<DocPage> pages;
};

// The index `docs/pages.json` of the table; fails when the program carries none or it is not JSON.
Result<DocsIndex> docs_index(std::span<const server::Asset> assets = server::program_assets());

// The Markdown of "docs/md/{slug}.md"; none when there is no such asset or it is not UTF-8.
std::optional<std::string> docs_page_text(
    std::string_view slug, std::span<const server::Asset> assets = server::program_assets());

}  // namespace velmor::cli
