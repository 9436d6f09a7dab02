/*
 * Searches a folder for pipelines, turns each one found into a line, sorts the lines and prints
 * them as text or JSON. An unchecked listing only counts nodes; a checked one loads the pipelines
 * on workers that share one registry of builtin types. A load that fails becomes the problem of
 * its own line, so one broken pipeline does not stop the listing.
 */
#include "cli/inspect/pipelines_command.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/examples/example_description.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "platform/processor_set.hpp"
#include "platform/scoped_workers.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// Seconds since 1970 of the path's last change; none when it cannot be read or lies before.
std::optional<std::int64_t> modified_seconds(const fs::path& path) {
  os::FileStatus info;
  if (os::status_of(path, info, true) != 0 || info.modified_ns < 0) return std::nullopt;
  // Integer division drops the fraction: 1'500'000'000 ns gives 1.
  return info.modified_ns / 1'000'000'000;
}

// The first line of a problem, a carriage return before its break taken off.
std::string first_text_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // The line is shorter than the text only when a break was found. So "bad\r\nmore" gives "bad",
  // while a text that ends in a carriage return with no break keeps it.
  if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.pop_back();
  return line;
}

// A line holds the path and then either the first line of its problem or its node count, with the
// variant added when there is one. Cutting the problem to one line keeps one pipeline to one line
// of output.
std::string pipelines_text(std::span<const ListedPipeline> lines) {
  std::string out;
  for (const ListedPipeline& line : lines) {
    out += line.path;
    out += '\t';
    if (line.problem) {
      out += first_text_line(*line.problem);
    } else {
      out += std::to_string(line.nodes) + " nodes";
      if (line.variant) out += '\t' + *line.variant;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Variant and problem stay empty because nothing was loaded; an empty problem here does not mean
// that the pipeline loads.
ListedPipeline unchecked_listing_entry(const FoundPipeline& found) {
  auto [path, nodes] = pipeline_node_count(found);
  return ListedPipeline{std::move(path), std::nullopt, std::nullopt, nodes};
}

ListedPipeline load_listed_pipeline(const NodeRegistry& shared, const FoundPipeline& found) {
  RunOptions options;
  options.pipeline = found.path;
  // The steps run inside a lambda called at once, so an early return from the macros lands in
  // `loaded` and becomes this line's problem instead of leaving the function.
  auto loaded = [&]() -> Result<Pipeline> {
    std::error_code error;
    // Declared outside the `if` because the load below still uses it. It stays empty without a
    // `nodes` folder, and the shared registry is used then.
    std::optional<NodeRegistry> own;
    if (os::is_directory(pipeline_folder(found.path) / "nodes", error)) {
      VELMOR_TRY_ASSIGN(own, node_registry_for(found.path));
    }
    VELMOR_TRY_ASSIGN(const MachineContext context, open_machine_context(options));
    return load_for_run_with_registry(options, context, own ? *own : shared);
  }();
  if (!loaded.ok()) {
    return ListedPipeline{found.display, std::nullopt, loaded.error().text(), 0};
  }
  return ListedPipeline{found.display, loaded->active_variant, std::nullopt,
                        loaded->graph.nodes.size()};
}

Result<std::vector<ListedPipeline>> list_pipelines(std::span<const FoundPipeline> found,
                                                   bool unchecked,
                                                   std::optional<std::size_t> threads) {
  std::vector<ListedPipeline> lines;
  if (unchecked) {
    lines.reserve(found.size());
    for (const FoundPipeline& one : found) lines.push_back(unchecked_listing_entry(one));
  } else {
    // Built once before the workers start and passed to them by const reference. If it cannot be
    // built the whole listing fails, unlike a failed load of a single pipeline.
    VELMOR_TRY_ASSIGN(const NodeRegistry shared, builtin_types_registry());
    const std::size_t workers =
        threads.value_or(example_worker_count(found.size(), affinity_cpu_count()));
    // A load never fails the map: its failure is the line's problem.
    VELMOR_TRY_ASSIGN(lines, map_by_queue(found, workers, [&](const FoundPipeline& one) {
                        return load_listed_pipeline(shared, one);
                      }));
  }
  // Compares whole path strings byte by byte, so "a-b/x" comes before "a/x", as '-' is a lower
  // byte than '/'. Entries with equal paths keep their relative order.
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const ListedPipeline& a, const ListedPipeline& b) { return a.path < b.path; });
  return lines;
}

// Writes the keys of each object in alphabetical order by hand, so a new key has to be placed to
// match. `checked` is the same for every line and tells a reader whether a null problem means the
// load succeeded or was not tried.
std::string pipelines_json(const fs::path& root, std::span<const ListedPipeline> lines,
                           bool checked) {
  std::string out;
  JsonStream json(out);
  json.begin_object().key("pipeline").begin_array();
  for (const ListedPipeline& line : lines) {
    json.begin_object().key("checked").boolean(checked).key("modified");
    // Line paths are relative, so `root` must be the folder that was searched. A time that cannot
    // be read is written as null and the line stays.
    if (const auto seconds = modified_seconds(root / utf8_path(line.path))) {
      json.integer(*seconds);
    } else {
      json.null();
    }
    json.key("nodes").integer(static_cast<std::uint64_t>(line.nodes)).key("path").string(line.path);
    json.key("problem");
    line.problem ? json.string(*line.problem) : json.null();
    json.key("variant");
    line.variant ? json.string(*line.variant) : json.null();
    json.end_object();
  }
  json.end_array().end_object();
  out += '\n';
  return out;
}

Result<int> pipelines_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  // std::remove shifts the other words forward and returns their new end. Whether the flag was
  // given is read from that end before the erase, which invalidates the iterator; repeated flags
  // are removed together.
  const auto unchecked_end = std::remove(words.begin(), words.end(), "--unchecked");
  const bool unchecked = unchecked_end != words.end();
  words.erase(unchecked_end, words.end());
  // Runs after both flags are gone, so the one word allowed is the folder; without it the current
  // directory is searched.
  VELMOR_CHECK(reject_extra_args_from(words, 1));
  const std::string word = words.empty() ? "." : words.front();
  std::error_code error;
  if (!os::is_directory(utf8_path(word), error)) {
    return Error(word +
                 " is not a directory. `pipelines` searches a directory for inspections; `graph` "
                 "or `validate` is what answers about one.");
  }
  std::vector<FoundPipeline> found;
  find_pipelines(utf8_path(word), utf8_path(word), 0, found);
  VELMOR_TRY_ASSIGN(const std::vector<ListedPipeline> lines, list_pipelines(found, unchecked));
  print_stdout(json ? pipelines_json(utf8_path(word), lines, !unchecked) : pipelines_text(lines));
  // Pipelines that fail to load are reported in the listing and do not change the exit code.
  return 0;
}

}  // namespace velmor::cli
