/*
 * Checks how cameras are found on a network card and how they are given an IPv4 address that fits
 * it. The addressing tests are plain computation: a card's prefix gives masks, broadcasts and
 * candidate addresses, and byte buffers built by hand pin the offsets of discovery answers and of
 * the address-setting request. The discovery tests exchange real datagrams with a peer, which has
 * to be ready before the client asks. A scripted peer runs its callback on its own thread, so what
 * the callback captures is shared with the test body and has to outlive the peer.
 */
#include "gige/discovery.hpp"

#include <gtest/gtest.h>

#include "gige/gige_support.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::Responder;

NetworkCard card(Ipv4 address, std::uint8_t prefix, std::string name = "Ethernet 2") {
  NetworkCard c;
  c.name = std::move(name);
  c.address = address;
  c.prefix_length = prefix;
  return c;
}

// Fills in just the card and the camera's address, so a test that looks at the MAC has to set it
// afterwards.
DiscoveryRecord record_on(const NetworkCard& c, Ipv4 camera) {
  DiscoveryRecord r;
  r.card = c;
  r.address = camera;
  return r;
}

TEST(GigeAddressing, MasksAndBroadcasts) {
  EXPECT_EQ(prefix_to_netmask(card(Ipv4(10, 0, 0, 1), 0)), Ipv4(0, 0, 0, 0));
  // Twenty network bits leave the third octet its upper four, 11110000, which is 240.
  EXPECT_EQ(prefix_to_netmask(card(Ipv4(10, 0, 0, 1), 20)), Ipv4(255, 255, 240, 0));
  EXPECT_EQ(prefix_to_netmask(card(Ipv4(10, 0, 0, 1), 32)), Ipv4(255, 255, 255, 255));
  // A prefix beyond 32 is treated as 32 instead of shifting by a negative count of bits.
  EXPECT_EQ(prefix_to_netmask(card(Ipv4(10, 0, 0, 1), 40)), Ipv4(255, 255, 255, 255));
  EXPECT_EQ(directed_broadcast(card(Ipv4(192, 168, 1, 10), 24)), Ipv4(192, 168, 1, 255));
  // With no host bits to set, the broadcast is the card's own address; with prefix 0 all 32 bits
  // are set.
  EXPECT_EQ(directed_broadcast(card(Ipv4(192, 168, 1, 10), 32)), Ipv4(192, 168, 1, 10));
  EXPECT_EQ(directed_broadcast(card(Ipv4(192, 168, 1, 10), 0)), Ipv4(255, 255, 255, 255));
}

TEST(GigeAddressing, PickFreeAddress) {
  struct Case {
    Ipv4 card;
    std::uint8_t prefix;
    Ipv4 camera;
    std::vector<Ipv4> taken;
    std::optional<Ipv4> pick;
  };
  const Ipv4 card24(192, 168, 1, 10);
  const Case cases[] = {
      {card24, 24, Ipv4(10, 0, 0, 57), {}, Ipv4(192, 168, 1, 57)},
      {card24, 24, Ipv4(10, 0, 0, 57), {Ipv4(192, 168, 1, 57)}, Ipv4(192, 168, 1, 100)},
      {card24, 24, Ipv4(10, 0, 0, 1), {}, Ipv4(192, 168, 1, 100)},
      {card24, 24, Ipv4(10, 0, 0, 255), {}, Ipv4(192, 168, 1, 100)},
      {card24, 24, Ipv4(10, 0, 0, 0), {Ipv4(192, 168, 1, 100)}, Ipv4(192, 168, 1, 101)},
      {card24, 24, Ipv4(10, 0, 0, 10), {}, Ipv4(192, 168, 1, 100)},  // its host is the card's
      {card24, 24, Ipv4(192, 168, 1, 57), {}, std::nullopt},         // already in range
      {Ipv4(192, 168, 1, 10), 26, Ipv4(10, 0, 0, 1), {}, Ipv4(192, 168, 1, 2)},
      {Ipv4(192, 168, 1, 2), 26, Ipv4(10, 0, 0, 1), {}, Ipv4(192, 168, 1, 3)},
      {Ipv4(192, 168, 1, 10), 26, Ipv4(10, 0, 0, 40), {}, Ipv4(192, 168, 1, 40)},
      {Ipv4(192, 168, 1, 10), 31, Ipv4(10, 0, 0, 1), {}, std::nullopt},
      {Ipv4(192, 168, 1, 10), 32, Ipv4(10, 0, 0, 1), {}, std::nullopt},
      {Ipv4(10, 1, 2, 3), 7, Ipv4(192, 0, 0, 1), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = pick_free_address(record_on(card(c.card, c.prefix), c.camera), c.taken);
    EXPECT_EQ(got.has_value(), c.pick.has_value()) << ipv4_text(c.camera) << "/" << int(c.prefix);
    // Both sides are tested before they are dereferenced, so a wrong outcome fails the check above
    // and the remaining cases still run.
    if (got && c.pick) {
      EXPECT_EQ(ipv4_text(*got), ipv4_text(*c.pick));
    }
  }
  // On a /26 every host from 2 to 62 is tried after the camera's own, and none from 100.
  std::vector<Ipv4> taken;
  for (std::uint8_t host = 2; host <= 62; ++host) taken.push_back(Ipv4(192, 168, 1, host));
  EXPECT_EQ(pick_free_address(record_on(card(Ipv4(192, 168, 1, 10), 26), Ipv4(10, 0, 0, 1)), taken),
            std::nullopt);
}

TEST(GigeAddressing, DiscoveryAnswersAndForceIpBytes) {
  const NetworkCard c = card(Ipv4(10, 0, 0, 1), 24);
  Bytes payload(248, 0);
  // The MAC takes bytes 10 to 15 of the answer's payload.
  for (int i = 0; i < 6; ++i)
    payload[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  // The mask starts at byte 52. It differs from the card's /24, so the check below shows that it
  // comes from the answer.
  payload[52] = 255;
  payload[53] = 255;
  const std::string maker = "Acme Vision";
  // The texts start at 72 (manufacturer), 104 (model) and 216 (serial). The zeros left after each
  // one end it.
  std::copy(maker.begin(), maker.end(), payload.begin() + 72);
  payload[104] = 'M';
  payload[105] = '1';
  payload[216] = 'S';
  payload[217] = '1';
  // The payload holds no camera address, so the one in the record can come only from the argument,
  // the datagram's sender.
  const DiscoveryRecord full = discovery_record(c, Ipv4(10, 0, 0, 7), payload);
  EXPECT_EQ(full.mac, (Mac{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(full.mask, Ipv4(255, 255, 0, 0));
  EXPECT_EQ(full.manufacturer, "Acme Vision");
  EXPECT_EQ(full.model, "M1");
  EXPECT_EQ(full.serial, "S1");
  EXPECT_EQ(full.address, Ipv4(10, 0, 0, 7));
  // Forty bytes hold the whole MAC but stop before the mask at 52, so later fields come out zero
  // or empty and the record is still made.
  const DiscoveryRecord short_one =
      discovery_record(c, Ipv4(10, 0, 0, 7), std::span<const std::uint8_t>(payload.data(), 40));
  EXPECT_EQ(short_one.mac, (Mac{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(short_one.mask, Ipv4(0, 0, 0, 0));
  EXPECT_EQ(short_one.manufacturer, "");
  // Cut at 76, the payload holds four bytes of the manufacturer, 72 to 75, and the text ends there
  // without a terminator.
  const DiscoveryRecord cut =
      discovery_record(c, Ipv4(10, 0, 0, 7), std::span<const std::uint8_t>(payload.data(), 76));
  EXPECT_EQ(cut.manufacturer, "Acme");

  const Bytes force = forceip_payload(Mac{1, 2, 3, 4, 5, 6}, Ipv4(192, 168, 1, 57),
                                      Ipv4(255, 255, 255, 0), Ipv4(192, 168, 1, 1));
  // Fields sit at 2 (MAC), 20 (address), 36 (mask) and 52 (gateway), and the last one ends exactly
  // at 56. Comparing the whole buffer also checks that the gaps stay zero.
  Bytes expected(56, 0);
  const std::uint8_t mac[] = {1, 2, 3, 4, 5, 6};
  std::copy(mac, mac + 6, expected.begin() + 2);
  const std::uint8_t fields[][4] = {{192, 168, 1, 57}, {255, 255, 255, 0}, {192, 168, 1, 1}};
  std::copy(fields[0], fields[0] + 4, expected.begin() + 20);
  std::copy(fields[1], fields[1] + 4, expected.begin() + 36);
  std::copy(fields[2], fields[2] + 4, expected.begin() + 52);
  EXPECT_EQ(force, expected);
}

// Our card in the test's namespace, as list_network_cards gives it.
std::optional<NetworkCard> our_card(Ipv4 address) {
  auto cards = list_network_cards();
  if (!cards.ok()) return std::nullopt;
  for (const auto& c : *cards)
    if (c.address == address) return c;
  return std::nullopt;
}

TEST(GigeDiscovery, TheFakeCameraAnswersOnItsCable) {
  VELMOR_REQUIRE_ISOLATED();
  test::PeerNamespace ns("10.64.0.1", "10.64.0.2");
  VELMOR_REQUIRE_PEER(ns);
  test::FakeCamera fake(ns.peer(), ns.name());
  ASSERT_TRUE(fake.wait_ready(Ipv4(10, 64, 0, 2)));
  auto records = gige_discover(500ms);
  ASSERT_TRUE(records.ok()) << records.error().text();
  ASSERT_EQ(records->size(), 1u);
  const DiscoveryRecord& found = records->front();
  EXPECT_EQ(found.address, Ipv4(10, 64, 0, 2));
  EXPECT_EQ(found.card.name, ns.host());
  EXPECT_EQ(found.card.address, Ipv4(10, 64, 0, 1));
  EXPECT_EQ(found.manufacturer, "Aravis");
  EXPECT_EQ(found.model, "Fake");
  EXPECT_EQ(found.serial, "GV01");

  // The same card twice, as two cards cabled to one switch: the camera is listed once.
  const auto twice = discover_on({found.card, found.card}, 300ms);
  EXPECT_EQ(twice.size(), 1u);

  // The fake never confirms a new address.
  const auto status = gige_force_ip(found.card, found.mac, Ipv4(10, 64, 0, 3),
                                    Ipv4(255, 255, 255, 0), Ipv4(0, 0, 0, 0));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(),
            "the camera did not confirm the new address; `velmor camera scan` shows whether it "
            "moved anyway");
}

TEST(GigeDiscovery, ForceIpConfirmedRefusedAndMovedBack) {
  VELMOR_REQUIRE_ISOLATED();
  test::PeerNamespace ns("10.65.0.1", "10.65.0.2");
  VELMOR_REQUIRE_PEER(ns);
  // Atomic because the responder's thread reads it while the test body changes it between calls.
  std::atomic<std::uint16_t> status{0};
  Responder peer(
      Ipv4(0),
      [&](const Received& r) {
        std::vector<Responder::Reply> replies;
        // Other commands get no reply and are still recorded in the peer's received list.
        if (test::request_command(r) != cmd_forceip) return replies;
        replies.push_back({test::ack(0, 0x0005, 0x0F1F)});             // another id
        replies.push_back({test::ack(0, cmd_discovery + 1, 0x0F1E)});  // another command
        // The one reply that matches the request in both command and id. The client has to pass
        // over the two before it, which carry status 0 and would look like a success in the
        // refused case.
        replies.push_back({test::ack(status, 0x0005, 0x0F1E)});
        return replies;
      },
      ns.name());
  ASSERT_TRUE(peer.ready());
  const auto c = our_card(Ipv4(10, 65, 0, 1));
  ASSERT_TRUE(c);
  const Mac mac{0, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_TRUE(gige_force_ip(*c, mac, Ipv4(10, 65, 0, 9), Ipv4(255, 255, 255, 0), Ipv4(0)).ok());
  const auto sent = peer.received();
  ASSERT_FALSE(sent.empty());
  // The header's last six bytes are the command 0x0004, the payload length 0x0038, which is 56,
  // and the id 0x0F1E that the script echoes.
  EXPECT_EQ(Bytes(sent[0].bytes.begin(), sent[0].bytes.begin() + 8),
            (Bytes{0x42, 0x11, 0x00, 0x04, 0x00, 0x38, 0x0F, 0x1E}));
  EXPECT_EQ(Bytes(sent[0].bytes.begin() + 8, sent[0].bytes.end()),
            forceip_payload(mac, Ipv4(10, 65, 0, 9), Ipv4(255, 255, 255, 0), Ipv4(0)));

  // Set before the next request goes out, so the script answers that one with a refusal.
  status = 0x8006;
  const auto refused = gige_force_ip(*c, mac, Ipv4(10, 65, 0, 9), Ipv4(255, 255, 255, 0), Ipv4(0));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the camera refused the new address: another program has control of the camera "
            "(access denied). Close it, whether a vendor viewer or another Velmor still running, "
            "and try again");
  EXPECT_TRUE(is_access_denied(refused.error()));

  // A camera that answers elsewhere on the card is put back where it should be.
  status = 0;
  std::vector<DiscoveryRecord> records{record_on(*c, Ipv4(169, 254, 3, 4))};
  records[0].mac = mac;
  auto moved = find_moved_camera(records, mac, Ipv4(10, 65, 0, 50));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, Ipv4(169, 254, 3, 4));
  const auto last = peer.received().back();
  EXPECT_EQ(Bytes(last.bytes.begin() + 8, last.bytes.end()),
            forceip_payload(mac, Ipv4(10, 65, 0, 50), Ipv4(255, 255, 255, 0), Ipv4(0)));
  // Another MAC, the expected address itself, or an address off the card: nothing to move.
  EXPECT_EQ(*find_moved_camera(records, Mac{9, 9, 9, 9, 9, 9}, Ipv4(10, 65, 0, 50)), std::nullopt);
  EXPECT_EQ(*find_moved_camera(records, mac, Ipv4(169, 254, 3, 4)), std::nullopt);
  EXPECT_EQ(*find_moved_camera(records, mac, Ipv4(10, 66, 0, 50)), std::nullopt);
}

TEST(GigeDiscovery, PersistentAddressRegisters) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  // Declared before the responder, whose thread answers from it through a reference, so it is
  // destroyed after that thread has been joined.
  test::MemoryCamera camera;
  // Two bits are set beforehand to show that they survive: the last write below is 6 | 1 = 7.
  camera.set_u32(reg_interface_config, 0x6);
  Responder peer(test::responder_address, [&](const Received& r) { return camera.answer(r); });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(test::responder_address);
  ASSERT_TRUE(channel.ok());
  ASSERT_TRUE(gige_set_persistent_ip(**channel, Ipv4(192, 168, 1, 57), Ipv4(255, 255, 255, 0),
                                     Ipv4(192, 168, 1, 1))
                  .ok());
  // The order matters: address, mask and gateway are stored first and the configuration register
  // is written last, so the bit is not switched on over half-written values.
  ASSERT_EQ(camera.writes.size(), 4u);
  EXPECT_EQ(camera.writes[0], (Bytes{0, 0, 0x06, 0x4C, 192, 168, 1, 57}));
  EXPECT_EQ(camera.writes[1], (Bytes{0, 0, 0x06, 0x5C, 255, 255, 255, 0}));
  EXPECT_EQ(camera.writes[2], (Bytes{0, 0, 0x06, 0x6C, 192, 168, 1, 1}));
  EXPECT_EQ(camera.writes[3], (Bytes{0, 0, 0x00, 0x14, 0, 0, 0, 7}));
}

}  // namespace
}  // namespace velmor::gige
