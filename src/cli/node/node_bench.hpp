// A plug-in node's bench: a scratch inspection of its own in `nodes/.bench/<name>.bench.toml`, in
// which a `camera_source` reads one picture and hands it to the node under development. `node
// bench` rewrites it; `node keep` and the editor's Node Builder read it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "node_builder/nodes_folder.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// The id of the node under test in every bench, and of the picture node before it.
inline constexpr std::string_view kBenchNodeId = "node";
inline constexpr std::string_view kBenchPictureId = "picture";

// What an existing bench holds.
struct BenchState {
  // The picture as the bench names it: relative to the bench's inspection folder, or absolute.
  std::optional<std::string> picture;
  // The params of the bench's node under test; an empty table when it has none or they are not
  // a table.
  toml::Value settings = toml::Value::table({});
};

using node_builder::nodes_folder_of;

// The node folder as the bench names it: one that ends in no name of its own ("" or ".") by its
// absolute path, so that the bench lands beside the node and is named after it.
std::filesystem::path named_node_folder(const std::filesystem::path& folder);

// `<nodes folder>/.bench/<last component of the node folder>.bench.toml`.
std::filesystem::path bench_file_path(const std::filesystem::path& node_folder);

// The picture and settings of the bench file; none when it cannot be read, is not TOML or has no
// `[[node]]` whose id is "node".
std::optional<BenchState> read_bench(const std::filesystem::path& bench_file);

// The rectangle a required region setting starts as: centred on the picture (at 100, 75 without
// a size), half its width and height but at least 4 by 4.
toml::Value bench_default_region(const std::optional<std::pair<double, double>>& picture_size);

// The picture node's params for a picture text: `source` = "file", and the text split at its last
// "/" into `directory` and, when not empty, `frame`; "." and the whole text without a "/"; only
// `directory` = "." without a picture, so the source steps through the inspection folder.
toml::Value bench_picture_params(const std::optional<std::string>& picture);

}  // namespace velmor::cli
