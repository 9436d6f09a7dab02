#include "deploy/sweep_ranges.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace velmor {

namespace {

std::uint32_t mask_of(std::uint32_t prefix) {
  if (prefix == 0) return 0;
  if (prefix >= 32) return ~std::uint32_t{0};
  return ~std::uint32_t{0} << (32 - prefix);
}

std::string range_label(std::uint32_t address, std::uint32_t prefix) {
  return fmt::format("{}/{}", dotted_address(network_address(address, prefix)), prefix);
}

// Whether a neighbour belongs to the card's network: on it, and for a /30 or wider neither its
// network nor its broadcast address.
bool neighbour_on_network(std::uint32_t neighbour, std::uint32_t own, std::uint32_t prefix) {
  const std::uint32_t mask = mask_of(prefix);
  if (((neighbour ^ own) & mask) != 0) return false;
  if (prefix >= 31) return true;
  const std::uint32_t host = neighbour & ~mask;
  return host != 0 && host != ~mask;
}

}  // namespace

std::string dotted_address(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                     address & 0xff);
}

std::uint32_t network_address(std::uint32_t address, std::uint32_t prefix) {
  return address & mask_of(prefix);
}

std::vector<std::uint32_t> subnet_hosts(std::uint32_t address, std::uint32_t prefix) {
  if (prefix >= 31) return {address};
  const std::uint32_t network = network_address(address, prefix);
  const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
  std::vector<std::uint32_t> hosts;
  hosts.reserve(static_cast<std::size_t>(size - 2));
  for (std::uint64_t offset = 1; offset + 1 < size; ++offset) {
    hosts.push_back(static_cast<std::uint32_t>(network + offset));
  }
  return hosts;
}

SweepRange named_sweep_range(const NamedScanRange& named) {
  SweepRange range;
  range.name = "named";
  range.label = named.range;
  range.addresses = named.prefix >= 32 ? std::vector<std::uint32_t>{named.network}
                                       : subnet_hosts(named.network, named.prefix);
  range.network_prefix = named.prefix;
  return range;
}

SweepRange card_sweep_range(const ScanCard& card, std::span<const std::uint32_t> neighbours) {
  const std::uint32_t prefix = std::min<std::uint32_t>(card.prefix, 32);
  const bool narrowed = prefix < kWidestScanPrefix;
  const std::uint32_t swept = narrowed ? kNarrowedPrefix : prefix;

  SweepRange range;
  range.name = card.name;
  range.label = range_label(card.address, swept);
  range.addresses = subnet_hosts(card.address, swept);
  range.narrowed = narrowed;
  range.network_prefix = prefix;
  range.own = card.address;

  std::unordered_set<std::uint32_t> listed(range.addresses.begin(), range.addresses.end());
  for (const std::uint32_t neighbour : neighbours) {
    if (!neighbour_on_network(neighbour, card.address, prefix)) continue;
    if (listed.insert(neighbour).second) range.addresses.push_back(neighbour);
  }
  std::erase(range.addresses, card.address);
  return range;
}

Result<std::vector<ScanCard>> cards_to_sweep(std::vector<ScanCard> cards,
                                             const std::optional<std::string>& on) {
  if (!on) return cards;
  std::vector<ScanCard> named;
  std::copy_if(cards.begin(), cards.end(), std::back_inserter(named),
               [&](const ScanCard& card) { return card.name == *on; });
  if (!named.empty()) return named;
  std::string listed;
  for (const ScanCard& card : cards) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format("{} ({})", card.name, dotted_address(card.address));
  }
  return Error(
      fmt::format("this computer has no network called '{}'. Its networks: {}. "
                  "`velmor target networks` lists them.",
                  *on, listed.empty() ? "none" : listed));
}

SearchedNetwork searched_network(const SweepRange& range) {
  SearchedNetwork searched;
  searched.addresses = range.addresses.size();
  searched.interface = range.name;
  if (range.narrowed) searched.narrowed_from = range.network_prefix;
  if (range.own) searched.own = dotted_address(*range.own);
  searched.range = range.label;
  return searched;
}

}  // namespace velmor
