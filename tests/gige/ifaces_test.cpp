/*
 * Checks how network cards and neighbours are read from the system, in two layers. The text
 * parsers get literal strings, including malformed ones, and need nothing from the machine. The
 * card and ARP tests run against the real kernel: they require an isolated network, build veth
 * pairs with PeerNamespace, change them with ip commands and then compare what the library
 * reports. Isolation matters because an extra card on the machine would change the counts.
 */
#include "gige/ifaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "gige/gige_support.hpp"
#include "net/udp.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;

TEST(GigeIfaceTexts, MtuAndSpeed) {
  // Surrounding white space and a single plus sign are accepted, but inner spaces, trailing
  // letters and a minus sign are not. 4294967295 is the largest value 32 bits hold, so one more
  // must give no value instead of wrapping to 0.
  const std::pair<const char*, std::optional<std::uint32_t>> mtus[] = {
      {" 9000 \n", 9000}, {"+1500", 1500}, {"0", 0},   {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},        {"-1", {}}, {"15 00", {}},
      {"1500x", {}},      {"++1", {}}};
  for (const auto& [text, mtu] : mtus) EXPECT_EQ(parse_mtu_text(text), mtu) << text;
  // The number is multiplied by 1,000,000, so "1000" gives 1000000000. Unlike an MTU, a speed of 0
  // counts as not known.
  const std::pair<const char*, std::optional<std::uint64_t>> speeds[] = {{"1000\n", 1000000000u},
                                                                         {"+10", 10000000u},
                                                                         {"0", {}},
                                                                         {"-1\n", {}},
                                                                         {"fast", {}},
                                                                         {"", {}},
                                                                         {"+-1", {}}};
  for (const auto& [text, speed] : speeds) EXPECT_EQ(parse_speed_text(text), speed) << text;
}

TEST(GigeIfaceTexts, NeighbourTableRows) {
  EXPECT_TRUE(parse_arp_table("").empty());
  EXPECT_TRUE(
      parse_arp_table("IP address       HW type     Flags       HW address            Mask     "
                      "Device\n")
          .empty());
  // A row is kept when its flags have bit 0x2 set and bit 0x4 clear. So 0xa (0x8 + 0x2) stays,
  // while 0x6 (0x4 + 0x2) and 0xc (0x8 + 0x4) are dropped. Rows with a bad address, no flags or
  // unreadable flags are skipped without ending the parse, and columns after the flags may be
  // absent.
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.0.0.1         0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
      "10.0.0.2         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "10.0.0.3         0x1         0x6         aa:bb:cc:dd:ee:01     *        eth0\n"
      "10.0.0.4         0x1         0xa         aa:bb:cc:dd:ee:02     *        eth0\n"
      "10.0.0.5         0x1         0xc         aa:bb:cc:dd:ee:03     *        eth0\n"
      "10.0.0.6         0x1         0x0x2\n"
      "10.0.0.7         0x1         2\n"
      "10.0.0.256       0x1         0x2\n"
      "10.0.0.8         0x1\n"
      "10.0.0.9         0x1         0xzz\n"
      "  10.0.0.1   0x1   0x2  \n";
  const std::vector<Ipv4> expected{Ipv4(10, 0, 0, 1), Ipv4(10, 0, 0, 4), Ipv4(10, 0, 0, 6),
                                   Ipv4(10, 0, 0, 7), Ipv4(10, 0, 0, 1)};
  EXPECT_EQ(parse_arp_table(table), expected);
}

TEST(GigeIfaceTexts, HardwareAddresses) {
  using Mac6 = std::array<std::uint8_t, 6>;
  EXPECT_EQ(parse_mac_text("aa:bb:cc:00:11:ff\n"), (Mac6{0xaa, 0xbb, 0xcc, 0, 0x11, 0xff}));
  // A group is judged by its value, not its number of digits: 0ff is 255 and fits a byte, while
  // 100 further down is 256 and does not. There must be exactly six groups, none empty.
  EXPECT_EQ(parse_mac_text("0ff:1:2:3:4:5"), (Mac6{0xff, 1, 2, 3, 4, 5}));
  EXPECT_EQ(parse_mac_text("aa:bb:cc:00:11"), std::nullopt);
  EXPECT_EQ(parse_mac_text("aa:bb:cc:00:11:ff:00"), std::nullopt);
  EXPECT_EQ(parse_mac_text("aa::cc:00:11:ff"), std::nullopt);
  EXPECT_EQ(parse_mac_text("100:bb:cc:00:11:ff"), std::nullopt);
}

TEST(GigeCards, OnlyLoopbackGivesNoCards) {
  VELMOR_REQUIRE_ISOLATED();
  auto cards = list_network_cards();
  ASSERT_TRUE(cards.ok()) << cards.error().text();
  EXPECT_TRUE(cards->empty());
}

// The pointer refers into the vector passed in, so it is good only while that vector lives and is
// not resized. Null means no card has the address.
const NetworkCard* card_at(const std::vector<NetworkCard>& cards, Ipv4 address) {
  const auto found = std::find_if(cards.begin(), cards.end(),
                                  [&](const NetworkCard& c) { return c.address == address; });
  return found == cards.end() ? nullptr : &*found;
}

TEST(GigeCards, EveryAddressOfEveryCardButLoopback) {
  VELMOR_REQUIRE_ISOLATED();
  test::PeerNamespace up("192.168.61.10", "192.168.61.20");
  VELMOR_REQUIRE_PEER(up);
  ASSERT_TRUE(test::run("ip addr add 10.0.0.5/8 dev " + up.host()));
  ASSERT_TRUE(test::run("ip addr add 127.0.1.1/8 dev " + up.host()));
  ASSERT_TRUE(test::run("ip addr add 169.254.10.20/16 dev " + up.host()));
  ASSERT_TRUE(test::run("ip link set " + up.host() + " mtu 9000"));
  test::PeerNamespace down("192.168.62.10", "192.168.62.20");
  VELMOR_REQUIRE_PEER(down);
  ASSERT_TRUE(test::run("ip link set " + down.host() + " down"));

  auto cards = list_network_cards();
  ASSERT_TRUE(cards.ok()) << cards.error().text();
  EXPECT_EQ(cards->size(), 4u);
  const NetworkCard* first = card_at(*cards, Ipv4(192, 168, 61, 10));
  const NetworkCard* second = card_at(*cards, Ipv4(10, 0, 0, 5));
  const NetworkCard* link_local = card_at(*cards, Ipv4(169, 254, 10, 20));
  ASSERT_TRUE(first && second && link_local);
  EXPECT_EQ(first->name, up.host());
  EXPECT_EQ(second->name, up.host());
  EXPECT_EQ(first->prefix_length, 24);
  EXPECT_EQ(second->prefix_length, 8);
  EXPECT_EQ(link_local->prefix_length, 16);
  EXPECT_EQ(first->mtu, 9000u);
  EXPECT_EQ(first->wireless, false);
  EXPECT_LT(first - cards->data(), second - cards->data());  // the kernel's order
  EXPECT_EQ(card_at(*cards, Ipv4(127, 0, 1, 1)), nullptr);
  // A card that is down keeps its address, and its speed is not known.
  const NetworkCard* idle = card_at(*cards, Ipv4(192, 168, 62, 10));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->link_speed, std::nullopt);
  EXPECT_EQ(idle->mtu, 1500u);
}

TEST(GigeArp, AProbeFindsThePeerAndNotAnUnusedAddress) {
  VELMOR_REQUIRE_ISOLATED();
  test::PeerNamespace ns("10.63.0.1", "10.63.0.2");
  VELMOR_REQUIRE_PEER(ns);
  const Ipv4 ours(10, 63, 0, 1);
  // The answer has three states: true when the peer replies, false when nobody does, and no value
  // when the probe cannot be sent from the given source address.
  EXPECT_EQ(send_arp(Ipv4(10, 63, 0, 2), ours), true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_arp(Ipv4(10, 63, 0, 99), ours), false);
  // A silent address must not hold the caller for long, so the wait for a reply is bounded too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(send_arp(Ipv4(10, 63, 0, 2), Ipv4(10, 63, 0, 7)), std::nullopt);  // not our card

  // A datagram to the peer makes the kernel learn it.
  if (const Result<net::UdpSocket> socket = net::open_udp(); socket.ok()) {
    (void)socket->send_to(net::ipv4_address(Ipv4(10, 63, 0, 2).value, 9),
                          std::array<std::uint8_t, 1>{'x'});
  }
  // Nobody has to listen on the port, because the kernel must resolve the peer's hardware address
  // before it can send the datagram. That happens in the background, so the table is read again
  // every 20 ms.
  std::vector<Ipv4> learned;
  // The loop ends once the kernel has learned it; the bound is only against one that never does.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    learned = read_arp_table();
    if (std::find(learned.begin(), learned.end(), Ipv4(10, 63, 0, 2)) != learned.end()) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(std::find(learned.begin(), learned.end(), Ipv4(10, 63, 0, 2)), learned.end());
}

}  // namespace
}  // namespace velmor::gige
