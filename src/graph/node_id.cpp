/*
 * Accepts or refuses a node id: the shape is tested first, then the one reserved word, each
 * refusal with its own explanation.
 */
#include "graph/node_id.hpp"

#include <fmt/format.h>

namespace velmor {

Status valid_node_id(std::string_view id) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // The empty test must come first, since an empty view has no id[0]. `2nd` fails here; `seat
  // width` passes and fails at index 4 in the loop.
  bool fits = !id.empty() && letter(id[0]);
  for (std::size_t i = 1; fits && i < id.size(); ++i)
    fits = letter(id[i]) || (id[i] >= '0' && id[i] <= '9');
  if (!fits)
    return Error(fmt::format(
        "`{0}` cannot be a node id. An id is a letter or `_` followed by letters, digits or `_` "
        "\u2014 because expressions reference a node by writing its id, and anything else could "
        "not be written there. `seat_width` and `edge1` are ids; `seat width` and `2nd-edge` are "
        "not.",
        id));
  // Only the exact text is reserved: `Var` and `var1` pass.
  if (id == "var")
    return Error(fmt::format(
        "`{0}` cannot be a node id: it is how a variable is read. `var.pass_count` names a "
        "`[[variable]]` block, so a node called `{0}` would make every such reference ambiguous. "
        "Any other name will do.",
        id));
  return ok();
}

}  // namespace velmor
