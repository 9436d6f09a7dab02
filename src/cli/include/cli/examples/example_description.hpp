// What an example says about itself: title, summary and text from its README or the comment
// block of its pipeline, the node types and modes it uses, its size, and one picture of the part
// it inspects; many examples described at once on worker threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/shell/write_back.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

// One node type an example uses.
struct ToolSummary {
  std::string type;
  std::string name;  // the manifest's name, or the type id without a manifest
  std::optional<std::string> category;
  std::optional<std::string> icon;
};

// The picture file a thumbnail is made from: its path with forward slashes, and
// "{size}-{modification time in ns}", which changes whenever the file does.
struct PictureOf {
  std::string path;
  std::string version;
};

enum class ExampleState { here, kept, available };

struct ExampleDescription {
  std::string id;
  std::string path;
  std::string group;
  std::string title;
  std::string summary;
  std::vector<ToolSummary> tools;
  std::vector<std::string> modes;  // "{type}: {setting}={value}"
  std::string text;
  std::optional<std::string> application;
  std::optional<std::string> picture;  // "data:image/jpeg;base64,..."
  std::optional<PictureOf> picture_of;
  std::uint64_t bytes = 0;
  std::uint64_t nodes = 0;
  ExampleState state = ExampleState::here;
};

// One file of an example folder: its path below the folder with "/", and its full path.
struct ExampleFile {
  std::string relative;
  std::filesystem::path path;
};

// The files of an example folder, depth first, names beginning with `.` and the folders target,
// gym and out left out; a link to a folder counts as a file. The first error ends the walk.
Result<std::vector<ExampleFile>> list_example_files(const std::filesystem::path& folder);

// The setting that names where a node's pictures come from, when the node reads them from files
// (its source setting, as set or by default, is the one that means files); none otherwise.
const ParamDecl* file_input_setting(const Manifest& manifest, const toml::Value& params);

// Describes one found pipeline; `base` is the listed folder's text in the form of the found
// pipeline's display text, `pictures` whether the thumbnail is wanted. Never fails: what cannot
// be read leaves its field empty.
ExampleDescription describe_example(const ManifestRegistry& registry, std::string_view base,
                                    const FoundPipeline& found, bool pictures);

// How many threads describe `inputs` examples: no more than the inputs (at least 1) and no more
// than the processors offered (4 when the system does not say).
std::size_t example_worker_count(std::size_t inputs, std::optional<std::uint32_t> offered);

// Describes every found pipeline on worker threads; the descriptions in the order of `found`.
std::vector<ExampleDescription> describe_examples(const ManifestRegistry& registry,
                                                  std::string_view base,
                                                  std::span<const FoundPipeline> found,
                                                  bool pictures);
// The same on exactly `threads` threads (at most one per input), for measuring.
std::vector<ExampleDescription> describe_examples(const ManifestRegistry& registry,
                                                  std::string_view base,
                                                  std::span<const FoundPipeline> found,
                                                  bool pictures, std::size_t threads);

std::string_view example_state_word(ExampleState state);  // "here", "kept", "available"

// The JSON object of a description (absent values as null).
nlohmann::json example_json(const ExampleDescription& description);

}  // namespace velmor::cli
