// Finding a node of a loaded inspection by the id a screen writes, and the sentence for an id that
// names none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/pipeline.hpp"

namespace velmor::screens {

// The index in the node table of the first node whose id is exactly `id`, or none.
std::optional<std::size_t> node_index(const Pipeline& pipeline, std::string_view id);

// "there is no node `{}` in this pipeline. It has: {}", with every node id in node-table order.
std::string no_node_message(const Pipeline& pipeline, std::string_view id);

}  // namespace velmor::screens
