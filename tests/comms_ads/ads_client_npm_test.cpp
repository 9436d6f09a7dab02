// ads-client (an independent ADS client from npm) against the simulated ADS device.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comms/peers.hpp"
#include "comms_ads/fake.hpp"
#include "comms_ads/fake_device.hpp"
#include "support/temp_folder.hpp"

namespace velmor::ads {
namespace {

using test::start;

// ads-client (npm) speaks to the device as to a PLC runtime without symbols (`rawClient`).
TEST(FakeAdsDevice, ServesAdsClientFromNpm) {
  FakeAdsDevice device = start();
  FakeAdsDevice stopped = start(false);
  velmor::test::TempFolder folder;
  const std::filesystem::path output = folder.path() / "out.json";
  comms::test_peers::PeerProcess node(
      {"/usr/bin/node", VELMOR_SOURCE_DIR "/tests/comms_ads/ads_client_peer.js",
       std::to_string(device.port()), std::to_string(stopped.port())},
      output);
  ASSERT_TRUE(node.started());
  const int exit_code = node.wait(std::chrono::seconds(30));
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json out = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << text.str();
  ASSERT_FALSE(out.contains("failed")) << text.str();
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(out["router"], "10.0.0.9.1.1:32900");
  EXPECT_EQ(out["handles"], nlohmann::json::parse("[100, 101]"));
  EXPECT_EQ(out["unknown"], 1808);
  EXPECT_EQ(out["before"], nlohmann::json::parse("[0, 0, 0, 0]"));
  EXPECT_EQ(out["across"], nlohmann::json::parse("[7, 1, 0, 0]"));
  EXPECT_EQ(out["state"], 5);
  EXPECT_EQ(out["stopped"], 6);
  // Asked for 24 bytes, the upload info is 8: the count and the table's size.
  EXPECT_EQ(out["info"][0], 8);
  EXPECT_EQ(out["info"][1], 4);
  EXPECT_EQ(out["names"], nlohmann::json::parse(R"j(["MAIN.Trigger:BOOL", "MAIN.nCount:DINT",
      "MAIN.afX:ARRAY[1..24] OF REAL", "MAIN.sText:STRING(20)"])j"));
  EXPECT_EQ(out["deviceInfo"], 0x701);
  EXPECT_EQ(device.value(101), (Bytes{7, 1, 0, 0}));
}

}  // namespace
}  // namespace velmor::ads
