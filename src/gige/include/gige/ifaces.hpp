// This computer's network cards, its neighbour (ARP) table, and one ARP request to learn whether
// anything answers at an address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gige/ipv4.hpp"

namespace velmor::gige {

// One IPv4 address of one network card.
struct NetworkCard {
  std::optional<std::uint64_t> link_speed;  // bits per second
  std::string name;
  std::optional<std::uint32_t> mtu;
  Ipv4 address;
  std::optional<bool> wireless;  // unknown when the card's details could not be read
  std::uint8_t prefix_length = 0;
};

// Every IPv4 address of every card, except 127.x.x.x, in the kernel's order.
Result<std::vector<NetworkCard>> list_network_cards();
// The addresses of the complete, learned entries of the neighbour table; empty on any failure.
std::vector<Ipv4> read_arp_table();
// One ARP request for `target` from the card holding `source`: true when a reply came, false when
// none came in three tries, none when the request cannot be made (no such card, no privilege).
// Windows sends it itself and answers true or false, never none.
std::optional<bool> send_arp(Ipv4 target, Ipv4 source);

// The readers of the kernel's texts, shared with the tests.
// An `mtu` file: an unsigned 32-bit decimal between white space.
std::optional<std::uint32_t> parse_mtu_text(std::string_view text);
// A `speed` file in megabits per second, as bits per second; none for 0, -1 or junk.
std::optional<std::uint64_t> parse_speed_text(std::string_view text);
// The rows of /proc/net/arp that are complete and not permanent.
std::vector<Ipv4> parse_arp_table(std::string_view text);
// A hardware address file: six hexadecimal octets joined by ":".
std::optional<std::array<std::uint8_t, 6>> parse_mac_text(std::string_view text);

}  // namespace velmor::gige
