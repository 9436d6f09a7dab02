// `velmor camera force-ip`: the command line, the checks made before anything is sent (against
// the aravis fake behind a veth pair), the fake's unconfirmed FORCEIP, and a scripted camera that
// moves, keeps its address, or is held by another program.
#include "cli/camera/camera_force_ip.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "gige/discovery.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using namespace std::chrono_literals;
using velmor::test::ProgramOutput;
using velmor::test::run_program;

// The parser is called directly, so this test needs no camera and no network. The options are
// mixed in with the two plain words to show that their order is free: the first plain word is the
// camera, the second the new address.
TEST(ForceIpArgs, ReadsTheCommandLine) {
  auto args =
      read_force_ip_args({"--keep", "GV01", "--json", "192.168.0.100", "--gateway", "192.168.0.1"});
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_EQ(args->camera, "GV01");
  EXPECT_EQ(args->address, gige::Ipv4(192, 168, 0, 100));
  EXPECT_EQ(args->gateway, gige::Ipv4(192, 168, 0, 1));
  EXPECT_TRUE(args->keep && args->json);
  auto plain = read_force_ip_args({"a", "10.0.0.1"});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->gateway, gige::Ipv4(0));
  EXPECT_FALSE(plain->keep || plain->json);

  const std::string needs =
      "camera force-ip needs the camera's current address or serial, and the address to move it "
      "to. For example: velmor camera force-ip 169.254.122.100 192.168.0.100 --keep";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a"}, needs},
      {{"a", "10.0.0.1", "--persist"}, needs},
      {{"a", "10.0.0.1", "--gateway"}, "--gateway needs an address"},
      {{"a", "10.0.0.1", "--gateway", "192.168.0.256"},
       "--gateway takes an IPv4 address, not '192.168.0.256'"},
      {{"a", "10.0.0.01"}, "the new address must be IPv4, like 192.168.0.100, not '10.0.0.01'"},
  };
  for (const auto& [words, message] : cases) {
    auto refused = read_force_ip_args(words);
    ASSERT_FALSE(refused.ok()) << message;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Usage);
    // The error text goes on after a blank line, so only the part before the first one is
    // compared.
    EXPECT_EQ(refused.error().text().substr(0, refused.error().text().find("\n\n")), message);
  }
}

// Calls check_new_address on hand-made discovery records, so the refusals can be tested without a
// camera. The same function answers through its Status and through `checked`, which tells whether
// the new address is known to have been looked at.
TEST(ForceIpChecks, RefuseAddressesBeforeAnythingIsSent) {
  VELMOR_REQUIRE_ISOLATED();
  gige::NetworkCard card;
  card.name = "eth9";
  card.address = gige::Ipv4(192, 168, 0, 10);
  card.prefix_length = 24;
  gige::DiscoveryRecord lost;
  lost.card = card;
  lost.address = gige::Ipv4(169, 254, 122, 100);
  lost.mac = {0, 1, 2, 3, 4, 5};
  // A second camera on the same card. Copying `lost` keeps the card equal; the MAC, model and
  // serial must differ, or the two records would describe one device.
  gige::DiscoveryRecord other = lost;
  other.address = gige::Ipv4(192, 168, 0, 100);
  other.mac = {0, 1, 2, 3, 4, 6};
  other.model = "Other";
  other.serial = "B2";
  const std::vector<gige::DiscoveryRecord> records = {lost, other};
  const std::string hint = " 192.168.0.101 is free as far as this scan can tell.";
  const std::vector<std::pair<gige::Ipv4, std::string>> cases = {
      {gige::Ipv4(10, 0, 0, 5),
       "10.0.0.5 is not on `eth9`'s range (192.168.0.0/24), so the camera could not be opened "
       "there either." +
           hint},
      {gige::Ipv4(192, 168, 0, 0),
       "192.168.0.0 is the network address of `eth9`'s range (192.168.0.0/24), which no camera "
       "can answer at." +
           hint},
      {gige::Ipv4(192, 168, 0, 255),
       "192.168.0.255 is the broadcast address of `eth9`'s range (192.168.0.0/24), which no "
       "camera can answer at." +
           hint},
      {gige::Ipv4(192, 168, 0, 10), "192.168.0.10 is this machine's own address on `eth9`." + hint},
      {gige::Ipv4(192, 168, 0, 100), "192.168.0.100 is already Other B2's address." + hint},
  };
  // These refusals are of kind Other, not Usage: the command line was well formed, and the address
  // itself is what cannot be used.
  for (const auto& [wanted, message] : cases) {
    bool checked = true;
    const Status refused = check_new_address(lost, records, wanted, checked);
    ASSERT_FALSE(refused.ok()) << message;
    EXPECT_EQ(refused.error().text(), message);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
  }

  // A camera kept where it is: no probe, so checked, and no hint when it is on the range.
  bool checked = false;
  // `checked` starts at the opposite of the expected value, here and in the /31 case, so the
  // expectation holds only if the function really wrote it.
  EXPECT_TRUE(check_new_address(other, records, other.address, checked).ok());
  EXPECT_TRUE(checked);

  // On a /31 both addresses are hosts. The probe from an address this machine does not hold
  // cannot be made, so the address passes unchecked.
  gige::DiscoveryRecord pair = lost;
  pair.card.address = gige::Ipv4(192, 168, 5, 0);
  pair.card.prefix_length = 31;
  checked = true;
  EXPECT_TRUE(check_new_address(pair, {pair}, gige::Ipv4(192, 168, 5, 1), checked).ok());
  EXPECT_FALSE(checked);
}

// A camera at 169.254.122.100 behind this side's card 192.168.0.10/24, with a route back.
class ForceIpOverVeth : public testing::Test {
 protected:
  // The order matters: ns() dereferences peer_, so the pair has to be made before anything that
  // uses it.
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    peer_.emplace("192.168.0.10", "192.168.0.20");
    VELMOR_REQUIRE_PEER(ns());
    env_.set("VELMOR_HOME", home_.path().string());
    ASSERT_TRUE(ns().run_inside("ip addr flush dev " + ns().peer()));
    ASSERT_TRUE(ns().run_inside("ip addr add 169.254.122.100/16 dev " + ns().peer()));
    ASSERT_TRUE(ns().run_inside("ip route add 192.168.0.0/24 dev " + ns().peer()));
  }

  // Valid only once SetUp has filled peer_.
  gige::test::PeerNamespace& ns() { return *peer_; }

  // Optional because the pair is made in SetUp, after the isolation check. Members are destroyed
  // in reverse order, so the environment goes before the folder it points to, and the peer goes
  // last.
  std::optional<gige::test::PeerNamespace> peer_;
  velmor::test::TempFolder home_{"camera-home"};
  velmor::test::ScopedEnv env_;
};

TEST_F(ForceIpOverVeth, RefusesAddressesNoCameraCouldBeOpenedAt) {
  gige::test::FakeCamera fake(ns().peer(), ns().name());
  // The fake needs time to start. Without this wait the first force-ip could run before the camera
  // answers discovery and fail for the wrong reason.
  ASSERT_TRUE(gige::test::eventually(
      [&] {
        return run_program({"camera", "scan"}).out.find("GV01") != std::string::npos;
      },
      10s));
  const std::string card = "`" + ns().host() + "`";
  const std::string hint = " 192.168.0.100 is free as far as this scan can tell.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"10.0.0.5", "10.0.0.5 is not on " + card +
                       "'s range (192.168.0.0/24), so the camera could not be opened there "
                       "either." +
                       hint},
      {"192.168.0.0", "192.168.0.0 is the network address of " + card +
                          "'s range (192.168.0.0/24), which no camera can answer at." + hint},
      {"192.168.0.10", "192.168.0.10 is this machine's own address on " + card + "." + hint},
  };
  for (const auto& [address, message] : cases) {
    const ProgramOutput run = run_program({"camera", "force-ip", "169.254.122.100", address});
    EXPECT_EQ(run.exit_code, 3) << address;
    EXPECT_EQ(run.err, "error: " + message + "\n");
  }

  // An address written with a leading zero matches nothing.
  const ProgramOutput zero =
      run_program({"camera", "force-ip", "169.254.122.010", "192.168.0.100"});
  EXPECT_EQ(zero.exit_code, 7);
  EXPECT_EQ(zero.err,
            "error: No camera answered discovery as `169.254.122.010`. `velmor camera scan` lists "
            "the ones that do.\n");

  // Found by serial; the fake takes no FORCEIP, so the move is never confirmed.
  const ProgramOutput moved = run_program({"camera", "force-ip", "GV01", "192.168.0.100"});
  // The address passed the checks, so this failure comes after sending: exit code 7, where the
  // refused addresses above gave 3.
  EXPECT_EQ(moved.exit_code, 7);
  EXPECT_EQ(moved.out, "");
  EXPECT_EQ(moved.err,
            "error: Moving the camera at 169.254.122.100 failed: the camera did not confirm the "
            "new address; `velmor camera scan` shows whether it moved anyway\n");
}

TEST_F(ForceIpOverVeth, MovesTheCameraAndItsNames) {
  // `line` names the camera's old address and has settings of its own; `other` points elsewhere.
  // The move must change the one address and leave the remaining text as it is.
  home_.write("cameras.toml",
              "line = { address = \"169.254.122.100\", packet_delay = 40, packet_size = 8192 }\n"
              "other = \"10.1.1.1\"\n");
  const gige::Mac mac{0, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Bound to address 0, so the same camera goes on answering after its interface gets a new
  // address below.
  gige::test::ScriptedCamera camera(gige::Ipv4(0), "", ns().name());
  ASSERT_TRUE(camera.ready());
  // Bit 0 is clear at the start. --keep has to set it and leave the other two alone: 0x6 | 0x1 =
  // 0x7, as checked further down.
  camera.set_u32(gige::reg_interface_config, 0x6);
  // Atomic because the camera's thread counts while the test's thread reads.
  std::atomic<int> forced{0};
  // A list of replies answers the request here; nullopt leaves it to the scripted camera's own
  // handling.
  camera.also = [&](const gige::test::Received& r)
      -> std::optional<std::vector<gige::test::Responder::Reply>> {
    const std::uint16_t command = gige::test::request_command(r);
    if (command == gige::cmd_discovery) {
      // The MAC goes at byte 10, the model at 104 and the serial at 216. The zero fill also ends
      // the two strings, which are copied without a terminator.
      gige::Bytes payload(248, 0);
      std::copy(mac.begin(), mac.end(), payload.begin() + 10);
      const std::string model = "Mover", serial = "M1";
      std::copy(model.begin(), model.end(), payload.begin() + 104);
      std::copy(serial.begin(), serial.end(), payload.begin() + 216);
      return std::vector<gige::test::Responder::Reply>{
          {gige::test::ack(0, gige::cmd_discovery + 1, gige::test::request_id(r), payload)}};
    }
    if (command == gige::cmd_forceip) {
      ++forced;
      ns().run_inside("ip addr flush dev " + ns().peer() + " && ip addr add 192.168.0.100/24 dev " +
                      ns().peer());
      return std::vector<gige::test::Responder::Reply>{{gige::test::ack(0, 0x0005, 0x0F1E)}};
    }
    return std::nullopt;
  };

  // Without the right to send raw packets the probe of the new address cannot be made.
  const ProgramOutput moved =
      run_program({"--bounding-set=-net_raw", "--", VELMOR_BIN_DIR "/velmor", "camera", "force-ip",
                   "M1", "192.168.0.100"},
                  "/usr/bin/setpriv");
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  // `other` is not reported, since its address was not the camera's.
  EXPECT_EQ(moved.out, "Mover M1 is at 192.168.0.100 on `" + ns().host() +
                           "`, until it is powered off or its cable is unplugged; --keep stores "
                           "it in the camera.\nWhether something else on `" +
                           ns().host() +
                           "` already answered at 192.168.0.100 was not checked: that needs sudo "
                           "on this computer.\n`line` now names 192.168.0.100.\n");
  // A lower bound, because the program may send FORCEIP more than once for one move.
  EXPECT_GE(forced, 1);
  int sent = forced;
  EXPECT_EQ(home_.read("cameras.toml"),
            "line = { address = \"192.168.0.100\", packet_delay = 40, packet_size = 8192 }\n"
            "other = \"10.1.1.1\"\n");
  EXPECT_EQ(camera.writes().back(), std::make_pair(gige::reg_ccp, std::uint32_t{0}))
      << "control given back";

  // Kept: the same address again (no probe, so checked), the persistent registers written.
  const ProgramOutput kept = run_program({"camera", "force-ip", "192.168.0.100", "192.168.0.100",
                                          "--keep", "--gateway", "192.168.0.1", "--json"});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  // The whole object is compared, so an extra or missing key fails too. `{"line"}` becomes an
  // array with one string.
  EXPECT_EQ(nlohmann::json::parse(kept.out), nlohmann::json({{"checked", true},
                                                             {"held_elsewhere", false},
                                                             {"ip", "192.168.0.100"},
                                                             {"kept", true},
                                                             {"names", {"line"}},
                                                             {"was", "192.168.0.100"}}));
  EXPECT_GT(forced, sent) << "FORCEIP is sent again to the address the camera has";
  sent = forced;
  // No option gives a mask: the stored one follows from the card's /24, which is 0xFFFFFF00.
  EXPECT_EQ(camera.get_u32(gige::reg_persistent_ip), gige::Ipv4(192, 168, 0, 100).value);
  EXPECT_EQ(camera.get_u32(gige::reg_persistent_mask), 0xFFFFFF00u);
  EXPECT_EQ(camera.get_u32(gige::reg_persistent_gateway), gige::Ipv4(192, 168, 0, 1).value);
  EXPECT_EQ(camera.get_u32(gige::reg_interface_config), 0x7u);

  // Held by another program: --keep cannot be written, a plain move still counts.
  camera.held = true;
  const ProgramOutput held_keep =
      run_program({"camera", "force-ip", "M1", "192.168.0.100", "--keep"});
  EXPECT_EQ(held_keep.exit_code, 7);
  EXPECT_EQ(held_keep.err,
            "error: Moved to 192.168.0.100, but another program has control of the camera there, "
            "so --keep could not be written. Stop that program and run this again.\n");
  // With no names left to rewrite, `names` must be an empty array, neither null nor missing.
  home_.write("cameras.toml", "");
  const ProgramOutput held = run_program({"camera", "force-ip", "M1", "192.168.0.100", "--json"});
  ASSERT_EQ(held.exit_code, 0) << held.err;
  const auto answer = nlohmann::json::parse(held.out);
  EXPECT_EQ(answer["held_elsewhere"], true);
  EXPECT_EQ(answer["names"], nlohmann::json::array());
  // `sent` dates from before both held runs, so this shows that at least one of them still sent
  // FORCEIP.
  EXPECT_GT(forced, sent);
}

}  // namespace
}  // namespace velmor::cli
