// Values that nodes bound with one context share under a text key, such as the lead picture of
// the folder sources. The table travels with the context: every copy of it refers to the same one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "base/result.hpp"
#include "graph/node_context.hpp"

namespace velmor::nodes {

namespace detail {
// The entry under `key` for the context's pipeline: made by `make` when missing; an entry of
// another kind is refused.
Result<std::shared_ptr<void>> shared_resource_entry(const NodeContext& context,
                                                    std::string_view key, std::type_index kind,
                                                    std::shared_ptr<void> (*make)());
}  // namespace detail

// The shared value of kind T under `key`; a new default T the first time. "'{}' is shared by two
// kinds of node that disagree about what it is" when the key holds another kind.
template <typename T>
Result<std::shared_ptr<T>> shared_resource(const NodeContext& context, std::string_view key) {
  auto entry = detail::shared_resource_entry(context, key, std::type_index(typeid(T)), [] {
    return std::static_pointer_cast<void>(std::make_shared<T>());
  });
  if (!entry.ok()) return std::move(entry).error();
  return std::static_pointer_cast<T>(std::move(entry).value());
}

}  // namespace velmor::nodes
