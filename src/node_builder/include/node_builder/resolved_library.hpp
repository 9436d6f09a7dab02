// One library of a node as cargo resolved it, made from a package of cargo's `metadata` answer,
// and its JSON form.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::node_builder {

// The SDK every node names as a path dependency beside the nodes: never one of its libraries.
inline constexpr std::string_view kSdkCrateName = "velmor-node-sdk";

struct ResolvedLibrary {
  std::string name;     // empty when cargo gives none
  std::string version;  // empty when cargo gives none
  // For a library the project names itself, "{name} {version}" of every package it brings with
  // it through any number of steps, sorted by bytes; empty for every other library.
  std::vector<std::string> brings;
  std::optional<std::string> licence;  // the licence expression, when cargo gives a text
  bool build_script = false;           // a target of kind "custom-build"
  bool proc_macro = false;             // a target of kind "proc-macro"
  bool from_registry = false;          // `source` begins with "registry+"
  bool direct = false;                 // the project's own package depends on it

  // Whether a program of the library's own runs on this computer while the node is built.
  bool runs_build_code() const { return build_script || proc_macro; }
  // "{name} {version}", as every sentence names the library.
  std::string label() const { return name + " " + version; }

  bool operator==(const ResolvedLibrary&) const = default;
};

// The resolved dependency graph: each package id with the ids of its dependencies.
using DependencyGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// The record of one package object of cargo's `packages` array. `root_id` is the project's own
// package, `root_dependencies` its dependency ids, `graph` the resolve graph and `packages` the
// whole array (for the names of what the package brings). Members missing or of another kind
// give empty fields. Never fails.
ResolvedLibrary library_from_package(const nlohmann::json& package, std::string_view root_id,
                                     const std::vector<std::string>& root_dependencies,
                                     const DependencyGraph& graph, const nlohmann::json& packages);

// Whether the package is the project itself (`id` equal to `root_id`) or the SDK beside the nodes
// (named "velmor-node-sdk" with no source): the packages that are no library.
bool is_project_or_path_sdk(const nlohmann::json& package, std::string_view root_id);

// One record per package of `packages`, in the array's order, leaving out the project itself and
// the SDK beside the nodes; a `packages` value that is not an array gives no records.
std::vector<ResolvedLibrary> library_packages(const nlohmann::json& packages,
                                              std::string_view root_id,
                                              const std::vector<std::string>& root_dependencies,
                                              const DependencyGraph& graph);

// The library as the `--json` answers show it: `brings`, `build_code`, `direct`, `licence` (null
// when the library does not say), `name` and `version`.
nlohmann::json library_json(const ResolvedLibrary& library);

}  // namespace velmor::node_builder
