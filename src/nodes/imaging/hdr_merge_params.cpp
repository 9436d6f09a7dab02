/*
 * Reads a TOML array into a list of doubles, stopping at the first element that read_f64 refuses.
 */
#include "nodes/imaging/hdr_merge_params.hpp"

#include <algorithm>
#include <cstddef>

namespace velmor::nodes::hdr_merge {

namespace {

// Room taken before reading, whatever the array's length claims.
constexpr std::size_t kMaxReserved = 131072;

}  // namespace

Result<std::vector<double>> number_list(const toml::Value& value, toml::Source source) {
  if (!value.is_array()) {
    return toml::located(toml::invalid_type(toml::describe_found(value, source), "a sequence"),
                         value, source);
  }
  const toml::Array& items = value.as_array();
  std::vector<double> numbers;
  // Only the first allocation is capped; a longer list is still read in full, with the vector
  // growing as needed.
  numbers.reserve(std::min(items.size(), kMaxReserved));
  for (const toml::Value& item : items) {
    VELMOR_TRY_ASSIGN(const double number, toml::read_f64(item, source));
    numbers.push_back(number);
  }
  return numbers;
}

}  // namespace velmor::nodes::hdr_merge
