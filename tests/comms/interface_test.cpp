/*
 * Checks how a link's request and answer halves become addressed points, and how the values for
 * firing a request are gathered. One sample interface is planned under several protocols, with
 * roots that suit each: a word for telegrams, a register number for Modbus. Flags are then looked
 * up among the planned points, so planning comes first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/interface.hpp"
#include "toml/value.hpp"

namespace velmor::comms {
namespace {

// Both request fields start without a design value, so a test that needs one sets it on its own
// copy.
Interface sample(const std::string& request_root, const std::string& answer_root) {
  Interface interface;
  interface.request = RequestHalf{request_root,
                                  {{"part_id", FieldType::string(), std::nullopt},
                                   {"recipe", FieldType::integer(), std::nullopt}}};
  interface.answer =
      AnswerHalf{answer_root, {{"slots", FieldType::list_of(FieldType::real(), 24).value()}}};
  return interface;
}

// The addresses of the planned points; the planning must have succeeded.
std::vector<std::string> result_addresses(const Result<std::vector<LinkPoint>>& points) {
  // Copies the addresses out, so the caller may pass a temporary result.
  std::vector<std::string> out;
  for (const LinkPoint& p : points.value()) out.push_back(p.address);
  return out;
}

TEST(LinkInterface, PointsPerProtocolAndFlagAddresses) {
  const Interface telegram = sample("TRIG", "RES");
  EXPECT_EQ(result_addresses(Interface::request_addresses(telegram, "tcp")),
            (std::vector<std::string>{"#1", "#2"}));
  EXPECT_EQ(result_addresses(Interface::answer_addresses(telegram, "serial")),
            (std::vector<std::string>{"#1"}));
  const auto telegram_points = Interface::request_addresses(telegram, "tcp").value();
  // The telegram plan holds no flag points, so the lookup comes back empty.
  EXPECT_EQ(handshake_flag_address(telegram_points, "Trigger"), std::nullopt);

  const Interface modbus = sample("100", "200");
  const auto request = Interface::request_addresses(modbus, "modbus_tcp").value();
  EXPECT_EQ(handshake_flag_address(request, "Trigger"), "100.0");
  // `recipe` is a planned point but not a handshake flag, so the lookup must not return its
  // address.
  EXPECT_EQ(handshake_flag_address(request, "recipe"), std::nullopt);

  // No request half: the answer points alone.
  Interface answer_only = modbus;
  // With the request gone, four points remain: three handshake flags in register 200, then the
  // list.
  answer_only.request.reset();
  const std::vector<PeerPoint> peer = fake_peer_points(answer_only, "modbus_tcp").value();
  ASSERT_EQ(peer.size(), 4u);
  EXPECT_EQ(peer.front().address, "200.0");
  EXPECT_EQ(peer.back().type, FieldType::list_of(FieldType::real(), 24).value());
}

// A field typed twice keeps the later value, so recipe is 8 and the result still has one entry per
// field. `part_id` needs no typing because its design value fills in. Without typed values, recipe
// has nothing to fall back on and the request is refused.
TEST(LinkInterface, FiringValuesAndPhases) {
  RequestHalf half = sample("TRIG", "RES").request.value();
  half.fields[0].design = toml::Value::string("P-1");
  const std::vector<TypedValue> given{{"recipe", "7"}, {"recipe", "8"}};
  const FiringValues fired = firing_values(half, given).value();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].second, LinkValue::integer(8));
  EXPECT_EQ(design_request(half).error().text(),
            "field 'recipe' has no value to send. Type one before firing, or give it a design "
            "value on the trigger node.");

  // Phase names match exactly: neither a capital nor a leading blank is forgiven.
  EXPECT_EQ(handshake_phase_from_name("stale"), HandshakePhase::stale);
  EXPECT_EQ(handshake_phase_from_name("idle"), HandshakePhase::idle);
  EXPECT_EQ(handshake_phase_from_name("Stale"), std::nullopt);
  EXPECT_EQ(handshake_phase_from_name(" stale"), std::nullopt);
}

}  // namespace
}  // namespace velmor::comms
