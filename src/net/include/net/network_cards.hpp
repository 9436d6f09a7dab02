// This computer's network cards as the system lists them, and an ARP request sent on one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::net {

// One IPv4 address of one card. Where the system says so with the list (Windows), it carries
// the card's MTU, link speed and whether it is wireless; on Linux they are read from /sys.
struct CardAddress {
  std::string name;           // as the system names the card, not always UTF-8 on Linux
  std::uint32_t address = 0;  // 32 bits, the first octet highest
  std::uint8_t prefix_length = 0;
  std::optional<std::uint32_t> mtu;
  std::optional<std::uint64_t> link_speed;  // bits per second
  std::optional<bool> wireless;
};

// Every IPv4 address of every card, loopback included, in the system's order; on Windows only
// the cards that are up, without 0.0.0.0. A failure's root is the system's text with its error
// number ("... (os error N)"); on Windows "GetAdaptersAddresses failed with error N".
Result<std::vector<CardAddress>> ipv4_card_addresses();

// One ARP request for `target` from `source` on the card `card`, whose hardware address is
// `mac`, tried three times: true when a reply came, false when none came; none when the request
// cannot be made (no such card, no privilege, no hardware address where one is needed). Windows
// sends it itself from `source` (SendARP), needs neither the card's name nor its address, and
// answers false for every failure.
std::optional<bool> arp_request(const std::string& card,
                                const std::optional<std::array<std::uint8_t, 6>>& mac,
                                std::uint32_t source, std::uint32_t target);

// The IPv4 addresses of the complete, learned entries of the system's neighbour table, empty on
// a failure; none where the system shows the table as a file instead (/proc/net/arp on Linux).
std::optional<std::vector<std::uint32_t>> neighbour_ipv4_addresses();

}  // namespace velmor::net
