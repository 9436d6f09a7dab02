// The ranges of addresses `target scan` sweeps: those named on the command line, and those of
// this computer's networks, cut to a /24 when wide, with the neighbours it has talked to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "deploy/scan_texts.hpp"

namespace velmor {

// One range of IPv4 addresses (32 bits, the first octet highest) to sweep.
struct SweepRange {
  std::string name;   // the network's name; "named" for a range given as an argument
  std::string label;  // the swept network and prefix length, "192.168.1.0/24"
  std::vector<std::uint32_t> addresses;
  bool narrowed = false;  // the network is wider than the sweep, which covers only a /24 of it
  std::uint32_t network_prefix = 32;  // the network's own prefix length
  std::optional<std::uint32_t> own;   // this computer's address on it
};

// One IPv4 address of one of this computer's network cards.
struct ScanCard {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t prefix = 0;
};

// Networks wider than this are swept only on the /24 around this computer.
inline constexpr std::uint32_t kNarrowedPrefix = 24;

// The dotted form of an address, "192.168.1.10".
std::string dotted_address(std::uint32_t address);
// The address with its host bits under `prefix` (at most 32) cleared.
std::uint32_t network_address(std::uint32_t address, std::uint32_t prefix);

// The host addresses of the network of `address` under `prefix`, ascending, without the
// network and broadcast addresses; for a prefix of 31 or 32 the address alone.
std::vector<std::uint32_t> subnet_hosts(std::uint32_t address, std::uint32_t prefix);

// The addresses of a range given as an argument.
SweepRange named_sweep_range(const NamedScanRange& named);

// The sweep of one card: its network (a /24 of it when wider than a /22), then each neighbour on
// the whole network that is not yet listed, without this computer's own address.
SweepRange card_sweep_range(const ScanCard& card, std::span<const std::uint32_t> neighbours);

// The cards called `on` exactly, or all of them without a name; an error when none is called so.
Result<std::vector<ScanCard>> cards_to_sweep(std::vector<ScanCard> cards,
                                             const std::optional<std::string>& on);

// The range as the scan's report lists it.
SearchedNetwork searched_network(const SweepRange& range);

}  // namespace velmor
