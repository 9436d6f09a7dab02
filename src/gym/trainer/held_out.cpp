#include "gym/trainer/held_out.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace velmor::gym {
namespace {

using Group = std::vector<std::string>;

// The item's class index when it is a whole number.
std::optional<std::uint64_t> class_index(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto found = item.find("class");
  if (found == item.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer()) {
    const std::int64_t value = found->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint64_t>(value);
  }
  return std::nullopt;
}

const std::string* capture_id(const nlohmann::json& item) {
  if (!item.is_object()) return nullptr;
  const auto found = item.find("capture");
  return found != item.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The ids of the items of class `index` (every item when none), in item order.
Group group_of(const std::vector<nlohmann::json>& items, std::optional<std::uint64_t> index) {
  Group group;
  for (const nlohmann::json& item : items) {
    const std::string* id = capture_id(item);
    if (id != nullptr && (!index || class_index(item) == index)) group.push_back(*id);
  }
  return group;
}

// Shuffles the group from its byte order and moves its first k ids to `held_out`.
void hold_back(Group group, double hold_out, SplitMix64& draws, Group& held_out) {
  const std::size_t n = group.size();
  if (n >= 2) {
    std::stable_sort(group.begin(), group.end());
    for (std::size_t i = n; i >= 2; --i) {
      const std::size_t j = static_cast<std::size_t>(draws.next() % i);
      std::swap(group[i - 1], group[j]);
    }
  }
  if (n == 0) return;
  const double wanted = std::round(static_cast<double>(n) * hold_out);
  const std::size_t k = std::min(static_cast<std::size_t>(wanted), n - 1);
  held_out.insert(held_out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(k));
}

}  // namespace

std::uint64_t SplitMix64::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::vector<std::string> choose_held_out(const std::vector<nlohmann::json>& items, GymTask task,
                                         std::size_t class_count, double hold_out,
                                         std::uint64_t seed) {
  SplitMix64 draws(seed);
  Group held_out;
  switch (task) {
    case GymTask::Classify:
      for (std::size_t index = 0; index < class_count; ++index) {
        hold_back(group_of(items, index), hold_out, draws, held_out);
      }
      break;
    case GymTask::Anomaly:
      held_out = group_of(items, 1);
      hold_back(group_of(items, 0), hold_out, draws, held_out);
      break;
    case GymTask::Segment:
    case GymTask::Detect:
      hold_back(group_of(items, std::nullopt), hold_out, draws, held_out);
      break;
  }
  std::sort(held_out.begin(), held_out.end());
  return held_out;
}

}  // namespace velmor::gym
