// An inspection's own node types: the node folders under its `nodes` folder, their registration
// beside the built-in types, the builds they report for the lock file, and one folder opened as a
// node. Nothing here compiles or checks `node.wasm`; registration only hashes it, and the module
// is made on the first demand through the type's shared record.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node.hpp"
#include "manifest/manifest.hpp"
#include "manifest/registry.hpp"
#include "node_host/wasm_module.hpp"
#include "node_host/wire_values.hpp"

namespace velmor::node_host {

using CompiledModule = std::shared_ptr<const wasm::Module>;

class PluginNodeType;
// Makes the compiled module of a type, or says why it cannot.
using ModuleLoader = std::function<Result<CompiledModule>(const PluginNodeType&)>;

// Reads the type's node.wasm, proves it is the build it should be (the fingerprint of the source
// beside it in its `velmor-source` section, or without source the pin of pipeline.lock two folders
// up) and compiles it with the process-wide engine.
Result<CompiledModule> load_node_module(const PluginNodeType& type);

// The shared record of one plug-in node type: its folder, its manifest and a once-only slot for
// its module. Every node of the type holds it, so the module is loaded once per record.
class PluginNodeType {
 public:
  PluginNodeType(std::filesystem::path folder, Manifest manifest,
                 ModuleLoader loader = load_node_module);
  PluginNodeType(const PluginNodeType&) = delete;
  PluginNodeType& operator=(const PluginNodeType&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const Manifest& manifest() const { return manifest_; }

  // The module, loaded on the first demand; callers that demand it meanwhile wait for that load.
  // A failed load is kept as the text of its whole chain and every later demand gets that text
  // again, without a second attempt.
  Result<CompiledModule> module() const;

 private:
  std::filesystem::path folder_;
  Manifest manifest_;
  ModuleLoader loader_;
  mutable std::once_flag loaded_;
  mutable CompiledModule module_;
  mutable std::optional<Error> failure_;
};

// The record as the calling and loading code of the plug-in host names it.
using NodeModule = PluginNodeType;

// One registered node folder, as registration reports it for the lock file.
struct PluginEntry {
  std::filesystem::path folder;
  std::string type_id;
  std::string version;
  std::optional<std::string> build;  // "sha256:" and the digest of node.wasm; none without it
};

// The end of the name of the input that carries the fixture a region setting is placed
// relative to: setting `roi` with `relative_to` adds the input `roi.relative_to`.
inline constexpr std::string_view kRelativeTo = ".relative_to";

struct NodeInstance;

// The node of a plug-in type. It overrides bind, configure and run; the module it runs comes from
// the type's shared record, and its instance is made on the first call that needs it.
class PluginNode : public Node {
 public:
  explicit PluginNode(std::shared_ptr<const PluginNodeType> type);
  ~PluginNode() override;

  const PluginNodeType& type() const { return *type_; }
  const std::shared_ptr<const PluginNodeType>& shared_type() const { return type_; }
  const toml::Value& settings() const { return settings_; }
  // Whether the node holds an instance now (none before its first call and after a fault).
  bool has_instance() const { return instance_ != nullptr; }

  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<const PluginNodeType> type_;
  toml::Value settings_;
  std::optional<NodeContext> context_;
  std::vector<NamedRegion> regions_;
  std::vector<PortDecl> outputs_;
  std::vector<std::string> list_inputs_;  // at most one
  std::optional<std::string> picture_input_;
  std::unique_ptr<NodeInstance> instance_;
};

// The factory registered for a plug-in type: every call makes a new node over the same record.
NodeFactory plugin_node_factory(std::shared_ptr<const PluginNodeType> type);

// The sub-folders of an inspection folder's `nodes` folder whose names are UTF-8 and do not begin
// with ".", sorted, whether or not they hold a `node.toml`: the nodes and the folders meant to be
// nodes whose manifest is missing. Never fails: a `nodes` folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_node_subfolders(const std::filesystem::path& inspection);

// The node folders of an inspection folder, sorted: the sub-folders of its `nodes` folder that
// hold a `node.toml` file and whose names are UTF-8 and do not begin with ".". Never fails: a
// `nodes` folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_node_dirs(const std::filesystem::path& inspection);

// The short text by which messages name a node folder: from the last "nodes/" on, "/" separated.
std::string node_dir_display(const std::filesystem::path& folder);

// The rule of a plug-in node's type id, `<publisher>/<name>`.
Status check_node_id(std::string_view type_id);

// Registers the type of every node folder of the inspection, in folder order, into `registry`.
// The first failure ends the call; the types registered before it stay.
Result<std::vector<PluginEntry>> register_inspection_nodes(NodeRegistry& registry,
                                                           const std::filesystem::path& inspection);

// What register_inspection_nodes reports, over a registry of its own that nothing else sees.
Result<std::vector<PluginEntry>> plugin_entries_for_inspection(
    const std::filesystem::path& inspection);

// One node folder as a node, to try outside any inspection. Its type id is not checked and its
// module is not read until it is first demanded.
Result<std::unique_ptr<Node>> open_plugin_node(const std::filesystem::path& folder);

}  // namespace velmor::node_host
