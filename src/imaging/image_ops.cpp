/*
 * Looks up an operation's name by its enum value.
 */
#include "imaging/image_ops.hpp"

#include <array>

namespace velmor::imaging {

std::string_view op_kind_name(OpKind kind) {
  // Entries must keep the enum's order: `erode`, value 2, reads names[2].
  static constexpr std::array<std::string_view, kOpKindCount> names = {
      "binarize", "adaptive_binarize", "erode", "dilate", "open", "close",
      "blur",     "window_level",      "mask",  "crop"};
  return names[static_cast<std::size_t>(kind)];
}

}  // namespace velmor::imaging
