// `pipelines`: every inspection under a folder, with whether it loads, its node count and the
// variant it would run with. The editor's open dialog asks twice: `--unchecked` answers from the
// files alone, the checked form loads every inspection on worker threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/shell/write_back.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

// One line of the answer.
struct ListedPipeline {
  std::string path;                    // relative to the searched folder, "/" between parts
  std::optional<std::string> variant;  // the variant it loaded under
  std::optional<std::string> problem;  // the whole text of the error that stopped the load
  std::size_t nodes = 0;               // 0 when the load failed
};

// The line of a found inspection without loading it: the number of its `node` entries.
ListedPipeline unchecked_listing_entry(const FoundPipeline& found);

// Loads one inspection as a run would (its own registry when it has a `nodes` folder, else the
// shared one; a machine context of its own) and reports it.
ListedPipeline load_listed_pipeline(const NodeRegistry& shared, const FoundPipeline& found);

// The lines of every inspection found, checked on `threads` workers (none: as many as the
// machine offers, no more than there are inspections), sorted by path bytes.
Result<std::vector<ListedPipeline>> list_pipelines(
    std::span<const FoundPipeline> found, bool unchecked,
    std::optional<std::size_t> threads = std::nullopt);

// The JSON answer: {"pipeline":[...]} with each line's modification time read below `root`.
std::string pipelines_json(const std::filesystem::path& root, std::span<const ListedPipeline> lines,
                           bool checked);

Result<int> pipelines_command(std::vector<std::string> words);

}  // namespace velmor::cli
