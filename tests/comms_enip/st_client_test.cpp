// st-ethernet-ip, an independent EtherNet/IP client, against the simulated controller. It always
// dials port 44818, so each test gives the controller a loopback address of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../comms/peers.hpp"
#include "comms_enip/enip_support.hpp"
#include "comms_enip/fake_logix.hpp"
#include "support/temp_folder.hpp"

namespace velmor::enip {
namespace {

using namespace std::chrono_literals;

using test_support::dint;

// Runs the client script with `steps` against `address`; its output lines.
std::string run_client(const test::TempFolder& folder, const std::string& address,
                       const std::vector<std::string>& steps) {
  // The script gets the folder of installed peers first, then the controller's address, then the
  // steps. The two macros must be string literals, since they are joined to other text at compile
  // time.
  std::vector<std::string> argv = {"/usr/bin/node",
                                   VELMOR_SOURCE_DIR "/tests/comms_enip/st_client.js",
                                   VELMOR_PEERS_DIR, address};
  argv.insert(argv.end(), steps.begin(), steps.end());
  const std::filesystem::path output = folder / "client.out";
  comms::test_peers::PeerProcess client(argv, output);
  // The output is read after the client has ended, so the file is complete. A timeout or a bad
  // exit status is recorded without stopping, and the caller can still print what the client
  // wrote.
  EXPECT_EQ(client.wait(20s), 0);
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StEthernetIp : public ::testing::Test {
 protected:
  // Skipping in SetUp also keeps the test body from running, so a machine without the npm package
  // reports a skip and not a failure.
  void SetUp() override {
    if (!std::filesystem::exists(VELMOR_PEERS_DIR "/node_modules/st-ethernet-ip")) {
      GTEST_SKIP() << "st-ethernet-ip is not installed in tests/peers: run scripts/setup";
    }
  }
  test::TempFolder folder_{"enip"};
};

TEST_F(StEthernetIp, ReadsWritesAndLists) {
  Result<std::unique_ptr<FakeLogixController>> fake = start_fake_logix_controller(
      "127.0.0.21:44818", {{"Count", dint(5)},
                           {"Speed", LogixValue::real32(1.5F)},
                           {"Flag", LogixValue::boolean(true)},
                           {"Text", LogixValue::string("hello")},
                           {"Results", LogixValue::array({dint(10), dint(11), dint(12), dint(13)})},
                           {"__Diag", dint(0)}});
  ASSERT_TRUE(fake) << fake.error().text();
  // The reads come before the writes and so expect the starting values. The writes are checked
  // further down in the controller's own tags.
  const std::string out = run_client(
      folder_, "127.0.0.21",
      {"read:Count", "read:Speed", "read:Flag", "readstring:Text", "read:Results[2]",
       "write:Count:42", "write:Speed:2.5", "write:Flag:false", "write:Results[1]:99", "list"});
  EXPECT_NE(out.find(R"({"read":"Count","value":5})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"read":"Speed","value":1.5})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"read":"Flag","value":true})"), std::string::npos) << out;
  // 88 bytes is the whole STRING body, a 4-byte length and 84 bytes of characters and padding,
  // although the text has 5.
  EXPECT_NE(out.find(R"({"read":"Text","bytes":88,"value":"hello"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"read":"Results[2]","value":12})"), std::string::npos) << out;
  // The controller itself lists __Diag; leaving such names out is done by the link's list_points,
  // which this client does not use.
  EXPECT_NE(out.find(R"({"list":["Count","Flag","Results","Speed","Text","__Diag"]})"),
            std::string::npos)
      << out;
  EXPECT_EQ((*fake)->tag("Count"), dint(42));
  EXPECT_EQ((*fake)->tag("Speed"), LogixValue::real32(2.5F));
  EXPECT_EQ((*fake)->tag("Flag"), LogixValue::boolean(false));
  // Index 1 held 11 before, so 99 here shows that the write reached the element it named.
  EXPECT_EQ((*fake)->tag("Results")->elements[1], dint(99));

  // Another client sees the first one's writes.
  const std::string second = run_client(folder_, "127.0.0.21", {"read:Count"});
  EXPECT_NE(second.find(R"({"read":"Count","value":42})"), std::string::npos) << second;
}

}  // namespace
}  // namespace velmor::enip
