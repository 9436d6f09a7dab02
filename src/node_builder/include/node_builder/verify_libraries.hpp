// The check of a node's libraries before every build: only libraries added with `node lib add`,
// unchanged, pinned by Cargo.lock and inside the licence and build-code policy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {

// What a node that has libraries builds with.
struct NodeLibraries {
  std::vector<ResolvedLibrary> libraries;  // as cargo resolved them from `vendor/`
  std::vector<std::string> source_args;    // source_replacement_args of `vendor/`
};

// None for a node without libraries; else its libraries, or the refusal that names the node and
// says how to put things right.
Result<std::optional<NodeLibraries>> verify_libraries(const std::filesystem::path& node_folder);

// Every way the library folders under `vendor` differ from their `.cargo-checksum.json`, in the
// order found: folders in path order, each one's missing and changed files before those it did
// not come with. Links are never followed: one under a library folder, or in place of one, is
// reported as a file the library did not come with; other files directly in `vendor` are not
// looked at.
std::vector<std::string> library_folder_problems(const std::filesystem::path& vendor);

// The arguments a node build appends after `--manifest-path`: none without libraries, else the
// source replacement of `vendor/` and "--locked"; LIBRARIES.md is rewritten when it changed.
Result<std::vector<std::string>> library_build_args(const std::filesystem::path& node_folder);

}  // namespace velmor::node_builder
