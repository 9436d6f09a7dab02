/*
 * Keeps the node types known to the program: their manifests and the factories that make their
 * nodes. A shipped type is registered from its `[type]` table alone, and its full text is loaded
 * when the type is first looked up, or with all the others when the registry is iterated. Types
 * added the other way are loaded in full at once. Both ways pass the same rules on ids and aliases
 * before anything is stored. Loading happens inside const lookups, under the mutex of the pending
 * list, and a shipped text that fails to load removes its type and leaves the first error behind.
 */
#include "manifest/registry.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "manifest/manifest_load.hpp"

namespace velmor {

// The shipped types not loaded yet, in registration order. `left` counts them, so that a lookup
// once all are loaded takes no lock.
struct ManifestRegistry::Pending {
  struct Text {
    std::string type_id;
    std::string_view text;  // empty once loaded
  };
  // Held while a pending text is loaded and its map entry replaced, so two lookups of one type
  // cannot both load it.
  std::mutex mutex;
  std::atomic<std::size_t> left{0};
  // Entries are never removed, only emptied, because `position` holds indexes into this list.
  std::vector<Text> order;
  std::map<std::string, std::size_t, std::less<>> position;  // of the types not loaded yet
};

namespace {

// Threads that load the shipped manifests when all are asked for: past a few, starting one costs
// more than it saves.
constexpr std::uint32_t kLoadThreads = 6;

bool claims_alias(const Manifest& m, std::string_view alias) {
  return std::find(m.type.aliases.begin(), m.type.aliases.end(), alias) != m.type.aliases.end();
}

// The registry's rules for a new type, from its `[type]` table alone.
Status check_new_type(const ManifestRegistry::Map& manifests, const TypeDecl& type) {
  // Together the checks below keep one namespace for ids and aliases: a new id may not match a
  // registered id or alias, and neither may a new alias.
  const std::string& id = type.id;
  if (auto present = manifests.find(id); present != manifests.end()) {
    return Error("two manifests claim the type id '" + id + "' (from plugins '" +
                 present->second.type.plugin + "' and '" + type.plugin + "')");
  }
  for (const std::string& alias : type.aliases) {
    if (auto shadowed = manifests.find(alias); shadowed != manifests.end()) {
      return Error("manifest '" + id + "' claims the alias '" + alias +
                   "', which is the type id of '" + shadowed->first + "' (plugin '" +
                   shadowed->second.type.plugin +
                   "'). An alias that shadows a type id makes typing that id find the wrong "
                   "tool.");
    }
    for (const auto& [other_id, other] : manifests) {
      if (claims_alias(other, alias)) {
        return Error("manifests '" + other_id + "' and '" + id + "' both claim the alias '" +
                     alias +
                     "'. An alias names one tool; where a benchmark node genuinely decomposes "
                     "into several of ours, put it on the one an author should reach for "
                     "first.");
      }
    }
  }
  for (const auto& [other_id, other] : manifests) {
    if (claims_alias(other, id)) {
      return Error("manifest '" + id + "' has the type id '" + id + "', which '" + other_id +
                   "' already claims as an alias.");
    }
  }
  return ok();
}

Status insert_manifest(ManifestRegistry& manifests, Manifest m) {
  VELMOR_CHECK(check_new_type(manifests.type_tables(), m.type));
  // The id is copied out first, since the manifest it lives in is moved in the same call that uses
  // it as the key.
  std::string id = m.type.id;
  manifests.emplace(std::move(id), std::move(m));
  return ok();
}

// The text of a manifest up to the table after `[type]`, when `[type]` is its first table: what
// the palette needs of a type, read without the rest.
std::optional<std::string_view> type_table_text(std::string_view text) {
  // Looks only at the first character of each line. For `[type]`, an id line and then `[[param]]`,
  // it returns everything before `[[param]]`, including any lines above `[type]`. It gives none
  // when another table comes first, when the header line holds more than `[type]`, or when no
  // table follows; the caller then loads the whole text at once.
  std::size_t line = 0;
  bool in_type = false;
  while (line < text.size()) {
    if (text[line] == '[') {
      if (in_type) return text.substr(0, line);
      if (!text.substr(line).starts_with("[type]\n")) return std::nullopt;
      in_type = true;
    }
    const std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// The copy carries over types still waiting, with their texts as views, so the text behind them
// must outlive the copies too. The map and the pending list are copied under one lock, because a
// lookup in the source could otherwise load a type between the two and leave them disagreeing.
ManifestRegistry::ManifestRegistry(const ManifestRegistry& other)
    : fault_(other.fault_), load_failure_(other.load_failure_) {
  if (!other.pending_) {
    map_ = other.map_;
    return;
  }
  std::lock_guard lock(other.pending_->mutex);
  map_ = other.map_;
  // With nothing left to load, the copy gets no pending list and its lookups skip the lock
  // entirely.
  if (other.pending_->left.load() == 0) return;
  pending_ = std::make_unique<Pending>();
  pending_->order = other.pending_->order;
  pending_->position = other.pending_->position;
  pending_->left.store(other.pending_->left.load());
}

ManifestRegistry::ManifestRegistry() = default;
ManifestRegistry::ManifestRegistry(ManifestRegistry&& other) noexcept = default;

ManifestRegistry& ManifestRegistry::operator=(const ManifestRegistry& other) {
  // Builds the copy first and then moves it in, so a copy that throws leaves this registry
  // unchanged.
  if (this != &other) *this = ManifestRegistry(other);
  return *this;
}

ManifestRegistry& ManifestRegistry::operator=(ManifestRegistry&& other) noexcept = default;

ManifestRegistry::~ManifestRegistry() = default;

// Loads the type before searching, so the manifest found is complete and not just its `[type]`
// table. A type whose text fails to load is removed by that step and is reported as not found.
ManifestRegistry::const_iterator ManifestRegistry::find(std::string_view type_id) const {
  load(type_id);
  return map_.find(type_id);
}

// Iteration may reach any type, so all pending ones are loaded first.
ManifestRegistry::const_iterator ManifestRegistry::begin() const {
  load_all();
  return map_.begin();
}

// The load must come first: were the type still pending, a later lookup would replace the manifest
// and lose what the caller wrote through this reference. An unknown id gets a new default
// manifest.
Manifest& ManifestRegistry::operator[](const std::string& type_id) {
  load(type_id);
  return map_[type_id];
}

std::size_t ManifestRegistry::erase(std::string_view type_id) {
  const auto found = map_.find(type_id);
  if (found == map_.end()) return 0;
  if (pending_) {
    std::lock_guard lock(pending_->mutex);
    if (const auto waiting = pending_->position.find(type_id);
        waiting != pending_->position.end()) {
      // Empties the entry instead of removing it, which would shift the indexes of later types.
      // load_all skips empty texts, so an erased type is not loaded afterwards.
      pending_->order[waiting->second].text = {};
      pending_->position.erase(waiting);
      pending_->left.fetch_sub(1, std::memory_order_release);
    }
  }
  map_.erase(found);
  return 1;
}

// Expects an id already checked as new, as registry_add_shipped does. Only a view of the text is
// kept, so the text must stay alive until the type is loaded or erased. The index is taken before
// the push, which makes it the new entry's own.
void ManifestRegistry::insert_shipped(Manifest table, std::string_view text) {
  if (!pending_) pending_ = std::make_unique<Pending>();
  std::string id = table.type.id;
  pending_->position.emplace(id, pending_->order.size());
  pending_->order.push_back(Pending::Text{id, text});
  pending_->left.fetch_add(1);
  map_.emplace(std::move(id), std::move(table));
}

// A lookup that sees zero left returns without locking; the acquire here pairs with the release
// after each load, so it also sees the manifests those loads stored. Under the lock the position
// is searched again, because another thread may have loaded the type meanwhile.
void ManifestRegistry::load(std::string_view type_id) const {
  if (!pending_ || pending_->left.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(pending_->mutex);
  const auto found = pending_->position.find(type_id);
  if (found == pending_->position.end()) return;
  Pending::Text& entry = pending_->order[found->second];
  Result<Manifest> loaded = manifest_load(entry.text);
  const auto place = map_.find(type_id);
  if (loaded.ok()) {
    place->second = std::move(loaded).value();
  } else {
    drop_unloadable(place, std::move(loaded).error());
  }
  entry.text = {};
  pending_->position.erase(found);
  pending_->left.fetch_sub(1, std::memory_order_release);
}

// Runs with the pending mutex held by the caller, so the fault callback must not look up types in
// this registry. Only the first error is kept in load_failure_; later ones reach the callback
// alone.
void ManifestRegistry::drop_unloadable(Map::iterator place, Error error) const {
  if (fault_ != nullptr) fault_(error);
  map_.erase(place);
  if (load_failure_.ok()) load_failure_ = std::move(error);
}

// Every type not loaded yet, on a few threads at once, the longest text first so that no thread
// is left with a long one at the end; the first failure in registration order is the fault.
void ManifestRegistry::load_all() const {
  if (!pending_ || pending_->left.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(pending_->mutex);
  std::vector<Pending::Text*> texts;
  for (Pending::Text& entry : pending_->order) {
    if (!entry.text.empty()) texts.push_back(&entry);
  }
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&texts](std::size_t a, std::size_t b) {
    return texts[a]->text.size() > texts[b]->text.size();
  });
  // One slot per text, indexed by registration order and not by loading order, so each thread
  // writes slots no other thread touches. For lengths 10, 40 and 20 the loading order is 1, 2, 0,
  // yet the results still land in slots 0 to 2 as registered.
  std::vector<std::optional<Result<Manifest>>> loaded(texts.size());
  const auto load_one = [&](std::size_t n) {
    const std::size_t i = order[n];
    loaded[i].emplace(manifest_load(texts[i]->text));
  };
  // On one core this thread loads them, as it does when the system refuses a thread (before any
  // manifest was loaded): a pool thread would only add its start.
  const std::size_t threads = std::min(worker_count(), kLoadThreads);
  // The job returns ok even when a manifest fails, because that error is kept in its slot. A
  // failure here therefore concerns the pool itself, and the loop below then loads the texts on
  // this thread.
  const bool pooled = threads > 1 && run_on_worker_pool(order.size(), threads, [&](std::size_t n) {
                                       load_one(n);
                                       return ok();
                                     }).ok();
  if (!pooled) {
    for (std::size_t n = 0; n < order.size(); ++n) load_one(n);
  }
  // Results are applied on this thread in registration order, so which error is kept as the first
  // does not depend on thread timing.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto place = map_.find(texts[i]->type_id);
    if (loaded[i]->ok()) {
      place->second = std::move(*loaded[i]).value();
    } else {
      drop_unloadable(place, std::move(*loaded[i]).error());
    }
    texts[i]->text = {};
  }
  pending_->position.clear();
  // Stored last, so a thread that reads zero without the lock finds the map already filled.
  pending_->left.store(0, std::memory_order_release);
}

NodeRegistry registry_new() {
  return NodeRegistry{};
}

// Loading is pure, so the text is loaded once and the manifest handed to the registry's rules;
// the outcome is the same as loading it again for the manifest table.
Status registry_add_type(NodeRegistry& registry, NodeFactory factory,
                         std::string_view manifest_text) {
  VELMOR_TRY_ASSIGN(Manifest loaded, manifest_load(manifest_text));
  return registry_add_loaded(registry, std::move(factory), std::move(loaded));
}

Status registry_add_loaded(NodeRegistry& registry, NodeFactory factory, Manifest loaded) {
  // The manifest goes in first and the factory follows only once the rules have passed, so a
  // refused type leaves neither table changed. The id is copied because the manifest is moved
  // away.
  std::string id = loaded.type.id;
  VELMOR_CHECK(insert_manifest(registry.manifests, std::move(loaded)));
  registry.factories[std::move(id)] = std::move(factory);
  return ok();
}

Status registry_add_shipped(NodeRegistry& registry, NodeFactory factory,
                            std::string_view manifest_text) {
  const std::optional<std::string_view> table_text = type_table_text(manifest_text);
  Result<Manifest> table =
      table_text ? manifest_parse(*table_text) : Result<Manifest>(Error("no `[type]` table"));
  // Without a readable `[type]` table the type cannot wait, so it takes the eager path, whose
  // error, if any, comes from the full text.
  if (!table.ok()) return registry_add_type(registry, std::move(factory), manifest_text);
  std::string id = table->type.id;
  // The id and alias rules run now, so a clash shows at registration and not at a later lookup.
  // Errors elsewhere in the text surface when it is loaded.
  VELMOR_CHECK(check_new_type(registry.manifests.type_tables(), table->type));
  registry.manifests.insert_shipped(std::move(table).value(), manifest_text);
  registry.factories[std::move(id)] = std::move(factory);
  return ok();
}

Status manifest_registry_add(ManifestRegistry& manifests, std::string_view manifest_text) {
  VELMOR_TRY_ASSIGN(Manifest loaded, manifest_load(manifest_text));
  return insert_manifest(manifests, std::move(loaded));
}

// The pointer leads into the registry itself. The lookup may load the type first, and null covers
// both an unknown id and a shipped type that failed to load.
const Manifest* manifest_registry_get(const ManifestRegistry& manifests, std::string_view type_id) {
  auto found = manifests.find(type_id);
  return found == manifests.end() ? nullptr : &found->second;
}

// Matches exact ids only; aliases are not resolved here.
Result<NodeFactory> registry_factory(const NodeRegistry& registry, std::string_view type_id) {
  const std::string id(type_id);
  if (auto found = registry.factories.find(id); found != registry.factories.end()) {
    return found->second;
  }
  constexpr std::string_view retired = "velmor/";
  if (type_id.size() >= retired.size() && type_id.starts_with(retired)) {
    const std::string rest(type_id.substr(retired.size()));
    // The hint is given only if the rest names a registered type: "velmor/x" points to "x" when
    // "x" has a factory, and otherwise falls through to the general message.
    if (registry.factories.count(rest) != 0) {
      return Error("unknown node type '" + id + "': it is built in now, as '" + rest +
                   "'. Change the node's `type` to \"" + rest + "\"");
    }
  }
  std::vector<std::string> known;
  known.reserve(registry.factories.size());
  for (const auto& entry : registry.factories) known.push_back(entry.first);
  // Sorted so that the message lists the types in a steady order, whatever order the factories are
  // held in.
  std::sort(known.begin(), known.end());
  return Error("unknown node type '" + escape_for_terminal(id) +
               "'. Known types: " + join_texts(known, ", "));
}

}  // namespace velmor
