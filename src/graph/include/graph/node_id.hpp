// The rule for node ids, applied wherever ids are read or written.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Whether a text may be a node id: an ASCII letter or `_`, then ASCII letters, digits or `_`,
// and not `var`.
Status valid_node_id(std::string_view id);

}  // namespace velmor
