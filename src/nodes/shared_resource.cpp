/*
 * Gives nodes one shared object per key, made on first request and returned to later requests that
 * name the same kind.
 */
#include "nodes/shared_resource.hpp"

#include <utility>

namespace velmor::nodes {
namespace detail {

Result<std::shared_ptr<void>> shared_resource_entry(const NodeContext& context,
                                                    std::string_view key, std::type_index kind,
                                                    std::shared_ptr<void> (*make)()) {
  if (!context.shared_resources) return make();  // a context without a table shares nothing
  auto& entries = context.shared_resources->entries;
  auto found = entries.find(key);
  if (found == entries.end()) {
    std::shared_ptr<void> value = make();
    entries.emplace(std::string(key), SharedResources::Entry{kind, value});
    return value;
  }
  // The pointer is untyped, so the stored kind is what tells a later request that the object is of
  // the type it expects.
  if (found->second.kind != kind) {
    return Error("'" + std::string(key) +
                 "' is shared by two kinds of node that disagree about what it is");
  }
  return found->second.value;
}

}  // namespace detail
}  // namespace velmor::nodes
