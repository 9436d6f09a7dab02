/*
 * Checks how a control channel numbers, sends, repeats and gives up its requests, and what errors
 * come out of it. The first cases call plain functions on fixed values and need no network. The
 * exchange cases run a Responder thread that plays the camera and open a channel to it, then
 * compare both what the call returned and which datagrams the peer recorded, since the number of
 * requests shows whether anything was sent again. Cases that need a particular starting id or a
 * shorter wait change ChannelState through with_state before the exchange they measure.
 */
#include "gige/gvcp.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "gige/device.hpp"
#include "gige/gige_support.hpp"
#include "net/socket.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;
using test::Received;
using test::Responder;
using test::responder_address;

Bytes readreg_payload(std::uint32_t address) {
  Bytes payload;
  put_u32(payload, address);
  return payload;
}

// Returns the acknowledge's payload as it came, so a case can look at an empty answer that
// gige_read_register would turn into an error. The transaction runs inside with_state because it
// needs the channel's state, which holds the last id used and the wait per try.
Result<Bytes> exchange(ControlChannel& channel, std::uint16_t command, const Bytes& payload) {
  return channel.with_state([&](ChannelState& state) {
    return gvcp_transaction(state, flag_ack_required, command, payload);
  });
}

// Ids are 16 bits wide and 0 is not a valid request id in GVCP, so the successor of 0xFFFF is 1.
// Starting from 0, a fresh state gives 1 as its first id.
TEST(GvcpIds, SkipZeroWhenTheyWrap) {
  EXPECT_EQ(next_request_id(0), 1);
  EXPECT_EQ(next_request_id(1), 2);
  EXPECT_EQ(next_request_id(0xFFFE), 0xFFFF);
  EXPECT_EQ(next_request_id(0xFFFF), 1);
}

TEST(GvcpRefused, TextsNameTheCommandAndAddress) {
  struct Case {
    Refused refused;
    const char* text;
  };
  // The cases cover each way the text varies. A refused write to reg_ccp with 0x8006 gets advice
  // in place of an address; READMEM reads like READREG as "a read", and WRITEMEM is "a write".
  // Without an address the text says only "a command", while address 0 is a real one and is
  // printed as 0x0. 0x8FFF and 0x800A end in the same general wording.
  const Case cases[] = {
      {Refused(0x8006, cmd_writereg, reg_ccp),
       "another program has control of the camera (access denied). Close it, whether a vendor "
       "viewer or another Velmor still running, and try again"},
      {Refused(0x8003, cmd_readreg, 0x0D04),
       "the camera refused a read at 0xd04: the camera has nothing at that address (invalid "
       "address)"},
      {Refused(0x8004, cmd_writemem, 0x10000),
       "the camera refused a write at 0x10000: that setting is read-only, or locked while the "
       "camera is acquiring (write protected)"},
      {Refused(0x8014, 0x0040, std::nullopt),
       "the camera refused a command: the camera no longer holds the picture data it was asked to "
       "send again"},
      {Refused(0x8FFF, cmd_readmem, 0),
       "the camera refused a read at 0x0: the camera reported an error without saying which"},
      {Refused(0x800A, cmd_readmem, 0x200),
       "the camera refused a read at 0x200: the camera reported an error without saying which"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused_text(c.refused), c.text);
}

// The check must survive context added on the way up and wrapping as the cause of another error.
// The last two expectations set its limits: a refusal with another status does not count, nor does
// an error that merely has similar words but carries no Refused.
TEST(GvcpRefused, AccessDeniedIsFoundAnywhereInAChain) {
  Error denied = refused_error(Refused(0x8006, cmd_writereg, reg_ccp));
  EXPECT_TRUE(is_access_denied(denied));
  denied.context("taking control of the camera");
  EXPECT_TRUE(is_access_denied(denied));
  EXPECT_TRUE(is_access_denied(Error::caused_by("opening the camera", denied)));
  EXPECT_FALSE(is_access_denied(refused_error(Refused(0x8003, cmd_readreg, 0xd04))));
  EXPECT_FALSE(is_access_denied(Error("the camera refused a write: another program")));
}

TEST(GvcpPending, ExtensionsAreCappedPerAcknowledgeAndPerExchange) {
  struct Case {
    std::vector<std::uint32_t> announced;
    std::vector<std::optional<long long>> extensions;
  };
  // Each extension is the announced time plus 200 ms, and the announced times of one exchange may
  // add up to 60000 ms. For {500, 70000} the first gives 500 + 200 = 700; 59500 is then left, so
  // the second gives 59500 + 200 = 59700. For {60000, 1} the first uses up everything and the
  // second gets nothing. The 200 ms margins are not charged: two announcements of 30000 both fit.
  const Case cases[] = {
      {{70000}, {60200}},
      {{0}, {200}},
      {{500, 70000}, {700, 59700}},
      {{60000, 1}, {60200, std::nullopt}},
      {{30000, 30000, 30000}, {30200, 30200, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Carries the time granted so far from one call to the next, so it must start at zero for each
    // case and not for each acknowledge.
    std::chrono::milliseconds granted{0};
    for (std::size_t i = 0; i < c.announced.size(); ++i) {
      // The cap for a single acknowledge is applied here, before the call; the function itself is
      // tested for the cap over the whole exchange.
      const auto got = pending_extension(std::min<std::uint32_t>(c.announced[i], 60000), granted);
      ASSERT_EQ(got.has_value(), c.extensions[i].has_value()) << i;
      if (got) {
        EXPECT_EQ(got->count(), *c.extensions[i]) << i;
      }
    }
  }
}

TEST(GvcpExchange, IdsStartAtOneAndWrapPastZero) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address, [](const Received& r) {
    return std::vector<Responder::Reply>{
        {test::ack(0, cmd_readreg + 1, test::request_id(r), {0, 0, 0, 7})}};
  });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok()) << channel.error().text();
  EXPECT_EQ((*channel)->local(), Ipv4(127, 0, 0, 1));
  ASSERT_TRUE(exchange(**channel, cmd_readreg, readreg_payload(0x934)).ok());
  // Sets the state just before the wrap instead of sending 65534 requests: the next exchange uses
  // 0xFFFF and the one after it 1.
  ASSERT_TRUE((*channel)
                  ->with_state([](ChannelState& s) -> Status {
                    s.last_request_id = 0xFFFE;
                    return ok();
                  })
                  .ok());
  ASSERT_TRUE(exchange(**channel, cmd_readreg, readreg_payload(0x934)).ok());
  auto value = gige_read_register(**channel, 0x934);
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(*value, 7u);
  const auto got = peer.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(test::request_id(got[0]), 1);
  EXPECT_EQ(test::request_id(got[1]), 0xFFFF);
  EXPECT_EQ(test::request_id(got[2]), 1);
  // A command packet opens with the key byte 0x42, followed by the flags, here only the request
  // for an acknowledge.
  EXPECT_EQ(got[0].bytes[0], 0x42);
  EXPECT_EQ(got[0].bytes[1], 0x01);
}

TEST(GvcpExchange, StraysShortDatagramsAndEmptyAnswers) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address, [](const Received& r) {
    const std::uint16_t id = test::request_id(r);
    return std::vector<Responder::Reply>{
        {Bytes{0, 0, 0}},                                                          // short
        {test::ack(0, cmd_readreg + 1, static_cast<std::uint16_t>(id + 7), {9})},  // stray
        {test::ack(0, cmd_readreg + 1, id)},                                       // 8 bytes
    };
  });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok());
  auto answer = exchange(**channel, cmd_readreg, readreg_payload(0x934));
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_TRUE(answer->empty());
  // A register read of an empty answer is cut short.
  auto value = gige_read_register(**channel, 0xd04);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().text(), "the camera's answer to a read at 0xd04 was cut short");
  // One request for each of the two calls: the short datagram and the one with a foreign id were
  // passed over within the same try, without a resend.
  EXPECT_EQ(peer.received().size(), 2u);
}

// The answer comes 500 ms after the pending acknowledge, while a try lasts 300 ms. Without the
// extension a second request would go out first, so the single request recorded at the end is what
// proves the longer wait.
TEST(GvcpExchange, PendingAckExtendsTheWaitWithoutResending) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address, [](const Received& r) {
    const std::uint16_t id = test::request_id(r);
    return std::vector<Responder::Reply>{
        {test::ack(0, ack_pending, id, {0, 0, 0x02, 0x58})},        // 600 ms
        {test::ack(0, cmd_readreg + 1, id, {0, 0, 0, 5}), 500ms}};  // after the per-try wait
  });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok());
  ASSERT_TRUE((*channel)
                  ->with_state([](ChannelState& s) -> Status {
                    s.per_try_wait = 300ms;
                    return ok();
                  })
                  .ok());
  auto value = gige_read_register(**channel, 0x934);
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(*value, 5u);
  EXPECT_EQ(peer.received().size(), 1u);
}

TEST(GvcpExchange, RefusalsKeepTheChannelUsable) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address, [](const Received& r) {
    const std::uint16_t id = test::request_id(r);
    // Only this address is refused, so the later read of 0x934 shows that the same channel still
    // works.
    if (test::request_command(r) == cmd_readreg && test::payload_u32(r, 0) == 0xd04)
      return std::vector<Responder::Reply>{{test::ack(0x8003, cmd_readreg + 1, id)}};
    return std::vector<Responder::Reply>{
        {test::ack(0, test::request_command(r) + 1, id, {0, 0, 0, 1})}};
  });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok());
  auto refused = gige_read_register(**channel, 0xd04);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the camera refused a read at 0xd04: the camera has nothing at that address (invalid "
            "address)");
  EXPECT_EQ(refused.error().kind(), ErrorKind::Hardware);
  // Callers can get at the status, command and address without parsing the text, because the
  // Refused stays attached to the error.
  const auto* detail = refused.error().find_detail<Refused>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->status, 0x8003);
  EXPECT_EQ(detail->command, cmd_readreg);
  EXPECT_EQ(detail->address, 0xd04u);
  EXPECT_TRUE(gige_read_register(**channel, 0x934).ok());
  // A refusal is still an answer, so it must not mark the camera as lost.
  EXPECT_FALSE((*channel)->lost());
}

TEST(GvcpExchange, ASilentCameraIsLostAfterThreeTries) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  Responder peer(responder_address,
                 [](const Received&) { return std::vector<Responder::Reply>{}; });
  ASSERT_TRUE(peer.ready());
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok());
  const auto start = std::chrono::steady_clock::now();
  auto silent = gige_read_register(**channel, 0x934);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent.ok());
  const std::string camera = "the camera at " + ipv4_text(responder_address);
  EXPECT_EQ(silent.error().text(),
            camera +
                " did not answer (3 tries over 3.0 s). Check that it has power and that its "
                "cable is plugged in at both ends; `velmor camera scan` shows whether it "
                "answers from here");
  EXPECT_EQ(silent.error().kind(), ErrorKind::Hardware);
  // Three tries of one second make 3 s. The lower bound leaves 100 ms for timer slack, the upper
  // one 1.5 s for a busy machine.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
  const auto sends = peer.received();
  ASSERT_EQ(sends.size(), 3u);
  // A repeat keeps the id of the first try, so an answer to either one matches the request being
  // waited for.
  EXPECT_EQ(test::request_id(sends[0]), test::request_id(sends[2]));
  EXPECT_TRUE((*channel)->lost());

  auto after = gige_read_register(**channel, 0x934);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().text(),
            camera +
                " stopped answering earlier, so nothing more is sent to it until it is "
                "opened again");
  EXPECT_EQ(after.error().kind(), ErrorKind::Hardware);
  // Still three: once the channel is lost, a read fails before anything is sent.
  EXPECT_EQ(peer.received().size(), 3u);
}

TEST(GvcpExchange, NetworkErrorsAreNamed) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  // Nothing listens at 127.0.0.3: the kernel reports every send as refused.
  auto channel = open_control_socket(Ipv4(127, 0, 0, 3));
  ASSERT_TRUE(channel.ok());
  // Shortens the tries to 100 ms, which gives the 0.3 s expected in the text below.
  ASSERT_TRUE((*channel)
                  ->with_state([](ChannelState& s) -> Status {
                    s.per_try_wait = 100ms;
                    return ok();
                  })
                  .ok());
  auto silent = gige_read_register(**channel, 0x934);
  ASSERT_FALSE(silent.ok());
  // In the system's words for a refused connection ("Connection refused" on Linux).
  const std::string refused = net::socket_error(ECONNREFUSED).root();
  EXPECT_NE(silent.error().text().find("(3 tries over 0.3 s) (the network said: " + refused + ")."),
            std::string::npos)
      << silent.error().text();
}

TEST(GvcpChannel, AnExceptionUnderTheLockBreaksIt) {
  VELMOR_REQUIRE_OWN_LOOPBACK();
  auto channel = open_control_socket(responder_address);
  ASSERT_TRUE(channel.ok());
  // The exception must reach the caller unchanged, yet the channel may not be used afterwards, as
  // the state could have been left half changed. No Responder is needed, since the later read
  // fails on the broken channel.
  EXPECT_THROW((void)(*channel)->with_state(
                   [](ChannelState&) -> Status { throw std::runtime_error("inside"); }),
               std::runtime_error);
  auto after = gige_read_register(**channel, 0x934);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().text(),
            "an earlier failure inside Velmor left this camera's connection unusable; open the "
            "camera again");
}

TEST(GvcpChannel, NoRouteIsExplained) {
  VELMOR_REQUIRE_ISOLATED();
  auto channel = open_control_socket(Ipv4(10, 9, 8, 7));
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().message(),
            "no network card on this computer has a route to 10.9.8.7: is the card connected and "
            "given an address?");
}

}  // namespace
}  // namespace velmor::gige
