// The node type registry: for each type id, the type's validated manifest and the factory that
// makes its nodes. It guards the names authors find types by (ids and aliases) and looks types up
// by their id only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/result.hpp"
#include "manifest/manifest.hpp"

namespace velmor {

class Node;

// Makes one new node of a type, in its default, unconfigured state, each time it is called.
// Shared so that the code that calls it can keep it.
using NodeFactoryFn = std::function<std::unique_ptr<Node>()>;
using NodeFactory = std::shared_ptr<const NodeFactoryFn>;

// Type id to manifest, sorted by id in byte order; walking it walks the types in id order.
//
// A type shipped in the program may be added with only its `[type]` table read: its whole text is
// loaded the first time anything asks for the manifest (find, at, walking them all), so a command
// pays only for the types it uses. Lookups are safe from several threads at once. A shipped text
// that does not load on first use is a fault of the program: the fault handler, when one is set,
// is called with the error (the command line ends the program there). Should it return, the type
// is dropped, so lookups find no such type, and the first such failure is kept (load_status).
class ManifestRegistry {
 public:
  using Map = std::map<std::string, Manifest, std::less<>>;
  using const_iterator = Map::const_iterator;
  using FaultHandler = void (*)(const Error&);

  ManifestRegistry();
  ManifestRegistry(const ManifestRegistry& other);
  ManifestRegistry(ManifestRegistry&& other) noexcept;
  ManifestRegistry& operator=(const ManifestRegistry& other);
  ManifestRegistry& operator=(ManifestRegistry&& other) noexcept;
  ~ManifestRegistry();

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  std::size_t count(std::string_view type_id) const { return contains(type_id) ? 1 : 0; }
  bool contains(std::string_view type_id) const { return map_.find(type_id) != map_.end(); }

  // The whole manifest of a type, loaded first when only its `[type]` table was read.
  const_iterator find(std::string_view type_id) const;
  // Walking them all loads every manifest first (in registration order for the fault handler).
  const_iterator begin() const;
  const_iterator end() const { return map_.end(); }

  // Every type with its `[type]` table, without loading a manifest: the entries of types not
  // loaded yet hold nothing else. For what needs only the types' names and palette places; not
  // while another thread may be loading one.
  const Map& type_tables() const { return map_; }

  void set_fault_handler(FaultHandler handler) { fault_ = handler; }
  // The first shipped text that did not load on first use, or success.
  const Status& load_status() const { return load_failure_; }

  // Inserts a loaded manifest under `type_id`, as a map does; the registry's rules are
  // registry_add_type's.
  template <typename... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    return map_.emplace(std::forward<Args>(args)...);
  }
  // The manifest under `type_id`, a default one inserted if there is none, as a map does.
  Manifest& operator[](const std::string& type_id);
  std::size_t erase(std::string_view type_id);
  // Inserts a type whose `text` (which lives as long as the program) is loaded on first use;
  // `table` holds its `[type]` table.
  void insert_shipped(Manifest table, std::string_view text);

 private:
  struct Pending;

  mutable Map map_;                   // a shipped type's entry is filled in when it is loaded
  std::unique_ptr<Pending> pending_;  // the types not loaded yet; none once all are
  FaultHandler fault_ = nullptr;
  mutable Status load_failure_;

  void load(std::string_view type_id) const;
  void drop_unloadable(Map::iterator place, Error error) const;
  void load_all() const;
};

struct NodeRegistry {
  std::unordered_map<std::string, NodeFactory> factories;
  ManifestRegistry manifests;
};

NodeRegistry registry_new();

// Adds a type; on failure the registry is unchanged and the factory is released.
Status registry_add_type(NodeRegistry& registry, NodeFactory factory,
                         std::string_view manifest_text);
// Adds a type whose manifest text is loaded already (by manifest_load), as registry_add_type adds
// one: for loading several texts at once and adding them in a fixed order.
Status registry_add_loaded(NodeRegistry& registry, NodeFactory factory, Manifest loaded);
// Adds a type shipped in the program: its `[type]` table is read now and the whole text, which
// lives as long as the program, on first use. A text whose `[type]` table cannot be read alone is
// loaded now, as registry_add_type does.
Status registry_add_shipped(NodeRegistry& registry, NodeFactory factory,
                            std::string_view manifest_text);
// Adds a built-in type: its plain factory function and its embedded manifest text. A template
// only so that `Node` need be complete where it is called.
template <typename N = Node>
Status registry_add_builtin(NodeRegistry& registry, std::unique_ptr<N> (*factory)(),
                            std::string_view manifest_text) {
  return registry_add_type(registry, std::make_shared<const NodeFactoryFn>(factory), manifest_text);
}
// Loads a manifest text and inserts it under its id, refusing clashes of ids and aliases.
Status manifest_registry_add(ManifestRegistry& manifests, std::string_view manifest_text);
// The manifest registered under exactly this id; aliases are never resolved.
const Manifest* manifest_registry_get(const ManifestRegistry& manifests, std::string_view type_id);

// The factory for a type id, or the "unknown node type" error (with the built-in name when the id
// is a retired `velmor/` plug-in id of a type that is now built in).
Result<NodeFactory> registry_factory(const NodeRegistry& registry, std::string_view type_id);

// A new node of the type. A template only so that `Node` need be complete where it is called.
template <typename N = Node>
Result<std::unique_ptr<N>> registry_create_node(const NodeRegistry& registry,
                                                std::string_view type_id) {
  Result<NodeFactory> factory = registry_factory(registry, type_id);
  if (!factory.ok()) return std::move(factory).error();
  return (**factory)();
}

}  // namespace velmor
