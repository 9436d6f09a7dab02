/*
 * Looks up an asset by name and picks its cache header and the body, plain or compressed, that
 * suits the client's Accept-Encoding.
 */
#include "server/asset_table.hpp"

#include <algorithm>
#include <array>

#include "net/accept_encoding.hpp"

namespace velmor::server {

std::string_view asset_cache_line(const Asset& asset) {
  return asset.name.starts_with("assets/") ? kImmutableLine : kNoCacheLine;
}

AssetBody asset_body(const Asset& asset, const std::string* accept_encoding) {
  // With any compressed copy, even a plain answer carries `Vary`, so that caches keep the variants
  // apart.
  if (asset.gzip.empty() && asset.brotli.empty()) return {asset.bytes, ""};
  AssetBody body{asset.bytes, "Vary: Accept-Encoding\r\n"};
  if (accept_encoding == nullptr) return body;
  struct Coded {
    std::string_view coding;
    std::string_view bytes;
  };
  const std::array<Coded, 2> copies = {Coded{"br", asset.brotli}, Coded{"gzip", asset.gzip}};
  // At equal weights for all three, `br` replaces the plain bytes, and `gzip` then fails to
  // replace `br` because a later copy must weigh strictly more.
  int best = net::coding_weight(*accept_encoding, "identity");
  const Coded* chosen = nullptr;
  for (const Coded& copy : copies) {
    if (copy.bytes.empty()) continue;
    const int weight = net::coding_weight(*accept_encoding, copy.coding);
    // A copy wins a tie with the plain bytes: it is the smaller.
    if (weight > 0 && (weight > best || (chosen == nullptr && weight == best))) {
      best = weight;
      chosen = &copy;
    }
  }
  if (chosen == nullptr) return body;
  body.bytes = chosen->bytes;
  body.lines += "Content-Encoding: " + std::string(chosen->coding) + "\r\n";
  return body;
}

const Asset* find_asset(std::span<const Asset> assets, std::string_view name) {
  // The binary search needs `assets` sorted by name; the result points into the caller's span.
  const auto at = std::lower_bound(assets.begin(), assets.end(), name,
                                   [](const Asset& a, std::string_view n) { return a.name < n; });
  return at != assets.end() && at->name == name ? &*at : nullptr;
}

}  // namespace velmor::server
