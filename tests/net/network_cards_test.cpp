#include "net/network_cards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/build_target.hpp"

namespace velmor::net {
namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;
// An address of the documentation range that no network here uses.
constexpr std::uint32_t kNobody = 0xc6336409;  // 198.51.100.9

// The loopback card is on every computer, with its whole range; Windows lists only cards that
// are up, never 0.0.0.0, and always says a card's MTU and whether it is wireless.
TEST(NetworkCards, ListLoopbackWithItsRange) {
  const Result<std::vector<CardAddress>> cards = ipv4_card_addresses();
  ASSERT_TRUE(cards.ok()) << cards.error().text();
  const auto loopback = std::find_if(cards->begin(), cards->end(), [](const CardAddress& card) {
    return card.address == kLoopback;
  });
  ASSERT_NE(loopback, cards->end());
  EXPECT_EQ(loopback->prefix_length, 8);
  EXPECT_FALSE(loopback->name.empty());
  if (!os::built_for_windows()) return;
  for (const CardAddress& card : *cards) {
    EXPECT_NE(card.address, 0u) << card.name;
    EXPECT_LE(card.prefix_length, 32) << card.name;
    EXPECT_TRUE(card.mtu.has_value()) << card.name;
    EXPECT_TRUE(card.wireless.has_value()) << card.name;
  }
}

// Windows reads the neighbour table from the system and always answers an ARP request yes or
// no; Linux reads the table from a file instead, and cannot send a request on a card it cannot
// find or without the card's hardware address.
TEST(NetworkCards, NeighboursAndArpAnswerAsTheSystemCan) {
  const std::array<std::uint8_t, 6> mac{0x02, 0, 0, 0, 0, 1};
  if (os::built_for_windows()) {
    EXPECT_TRUE(neighbour_ipv4_addresses().has_value());
    const std::optional<bool> answered = arp_request("", std::nullopt, kLoopback, kNobody);
    EXPECT_TRUE(answered.has_value());
    return;
  }
  EXPECT_FALSE(neighbour_ipv4_addresses().has_value());
  EXPECT_EQ(arp_request("lo", std::nullopt, kLoopback, kNobody), std::nullopt);
  EXPECT_EQ(arp_request("no-such-card0", mac, kLoopback, kNobody), std::nullopt);
  EXPECT_EQ(arp_request(std::string("lo\0x", 4), mac, kLoopback, kNobody), std::nullopt);
}

}  // namespace
}  // namespace velmor::net
