#include "server/asset_table.hpp"

#include <algorithm>

namespace velmor::server {

std::string_view asset_cache_line(const Asset& asset) {
  return asset.name.starts_with("assets/") ? kImmutableLine : kNoCacheLine;
}

const Asset* find_asset(std::span<const Asset> assets, std::string_view name) {
  const auto at = std::lower_bound(assets.begin(), assets.end(), name,
                                   [](const Asset& a, std::string_view n) { return a.name < n; });
  return at != assets.end() && at->name == name ? &*at : nullptr;
}

}  // namespace velmor::server
