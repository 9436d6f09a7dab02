#include "gym/percent_text.hpp"

#include "base/number_text.hpp"

namespace velmor::gym {

std::string percent_of(double fraction) {
  return fixed_text(fraction * 100.0, 1) + "%";
}

std::string percent_text(const nlohmann::json& value) {
  if (!value.is_number()) return "-";
  return percent_of(value.get<double>());
}

}  // namespace velmor::gym
