// `velmor examples publish <dir> -o <store>`: a folder of example inspections written as an
// example store (one package and, where a picture allows, one thumbnail per example, and the
// catalogue), each example first checked to be complete on another desk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "manifest/registry.hpp"
#include "package/package.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// The words after `publish`; gives exit code 0 or a failure.
Result<int> examples_publish(std::vector<std::string> words, bool json);

// Every file of an example folder as (package path, bytes); a link that leads outside the folder
// is refused before anything is read.
Result<std::vector<PackageFile>> example_package_files(const std::filesystem::path& folder);

// The first string anywhere in the value that reaches outside the example's folder: absolute, a
// drive path, or climbing above the folder through `..`.
std::optional<std::string> reads_outside_folder(const toml::Value& value);

// The first string in the value that names a relative file (it holds `/`, no "://", no white
// space, none of `$%{}`) missing from the example folder; `type` keys are not file names.
std::optional<std::string> missing_named_file(const toml::Value& value,
                                              const std::filesystem::path& folder);

// The first file input of the pipeline's nodes that reads pictures from files and names neither
// a file nor a folder with a picture in it.
std::optional<std::string> missing_node_input(const ManifestRegistry& registry,
                                              const toml::Value& document,
                                              const std::filesystem::path& folder);

// The node types examples are described with: the built-in ones and the line's trigger and
// send_results.
const NodeRegistry& example_node_registry();

}  // namespace velmor::cli
