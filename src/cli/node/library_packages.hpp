// The packages a node's libraries bring in, read from cargo's `metadata` answer: what the library
// commands show of each and check it against.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// One package of a node's dependency graph.
struct LibraryPackage {
  std::string name;     // empty when cargo gives none
  std::string version;  // empty when cargo gives none
  // For a direct dependency, "{name} {version}" of every package it brings in, through any number
  // of steps, sorted by bytes; empty for every other package.
  std::vector<std::string> pulls_in;
  std::optional<std::string> license;  // the licence expression, when cargo gives a text
  bool build_script = false;           // a target of kind "custom-build"
  bool proc_macro = false;             // a target of kind "proc-macro"
  bool from_registry = false;          // `source` begins with "registry+"
  bool direct = false;                 // the node's own package depends on it

  bool operator==(const LibraryPackage&) const = default;
};

// The resolved dependency graph: each package id with the ids of its dependencies.
using DependencyGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// One record per package of cargo's `packages` list, in the list's order, leaving out the node's
// own package (`root_id`) and the node SDK that lives beside the nodes (the package
// "velmor-node-sdk" without a source). Members missing or of another kind give empty fields;
// a `packages` value that is not an array gives no records. Never fails.
std::vector<LibraryPackage> library_packages(const nlohmann::json& packages,
                                             std::string_view root_id,
                                             const std::vector<std::string>& direct_ids,
                                             const DependencyGraph& graph);

}  // namespace velmor::cli
