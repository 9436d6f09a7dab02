// The operators of the expression language as the reference lists them: how each is written,
// the heading it stands under and what it does. The functions are in builtin_catalogue.
#pragma once

#include <span>
#include <string_view>

namespace velmor {

struct OperatorDoc {
  std::string_view spelling;
  std::string_view group;  // "Logic", "Comparison", "Arithmetic", "Reading a value", "Literals"
  std::string_view summary;
};

// The 21 operators in reference order.
std::span<const OperatorDoc> operator_catalogue();

}  // namespace velmor
