// The simulated server driven by node-opcua, an OPC UA stack of its own: its secure-channel layer
// and service types first, then its high-level client.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "comms/peers.hpp"
#include "comms_opcua/fake_server.hpp"
#include "support/temp_folder.hpp"

namespace velmor::opcua {
namespace {

using namespace std::chrono_literals;

// The peer runs as a process of its own and leaves its findings as key=value lines in peer.txt.
// The test reads them once it has ended, so one run covers refusals, browsing, reads and writes.
TEST(FakeOpcuaServerWithNodeOpcua, ServesAnIndependentClient) {
  Result<std::unique_ptr<FakeOpcuaServer>> server =
      start_fake_opcua_server("127.0.0.1:0", {
                                                 {"ns=4;s=GVL.a.x", Variant::of(1.25)},
                                                 {"ns=4;s=GVL.a.y", Variant::of(2.0)},
                                                 {"ns=4;s=GVL.b", Variant::of(true)},
                                                 {"ns=4;s=GVL.n", Variant::of(std::int32_t{5})},
                                             });
  ASSERT_TRUE(server.ok()) << server.error().text();
  const velmor::test::TempFolder folder;
  const auto output = folder.path() / "peer.txt";
  comms::test_peers::PeerProcess peer(
      {"/usr/bin/node", std::string(VELMOR_SOURCE_DIR) + "/tests/comms_opcua/opcua_peer_client.js",
       (*server)->endpoint(), folder.path().string()},
      output);
  // The file is read only after this wait, when the peer has no more lines to add to it.
  const int exit_code = peer.wait(60s);
  std::ifstream in(output);
  std::map<std::string, std::string> found;
  std::string line, all;
  while (std::getline(in, line)) {
    all += line + "\n";
    // Only the first '=' splits a line, because node ids hold more of them:
    // "browse_objects=GVL:1:ns=4;s=GVL" gives the key browse_objects and the value
    // "GVL:1:ns=4;s=GVL". A line without '=' is kept only for the failure text.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) found[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ASSERT_EQ(exit_code, 0) << all;
  const std::map<std::string, std::string> expected = {
      {"gated_read", "BadSessionNotActivated"},
      {"gated_browse", "BadSessionNotActivated"},
      {"user_token", "BadIdentityTokenRejected"},
      {"after_user_token", "BadSessionNotActivated"},
      {"endpoints", "http://opcfoundation.org/UA/SecurityPolicy#None|1|anonymous"},
      {"activate", "Good"},
      {"browse_objects", "GVL:1:ns=4;s=GVL"},
      {"browse_gvl", "a:1:ns=4;s=GVL.a,b:2:ns=4;s=GVL.b,n:2:ns=4;s=GVL.n"},
      {"browse_a", "x:2:ns=4;s=GVL.a.x,y:2:ns=4;s=GVL.a.y"},
      {"browse_other_ns", "0"},
      {"read", "6:5"},
      {"handle_echoed", "true"},
      {"mismatch", "BadTypeMismatch"},
      {"unknown", "BadNodeIdUnknown"},
      {"write", "Good"},
      {"second_reads", "42"},
      {"close", "Good"},
      {"after_close", "BadSessionNotActivated"},
      {"client_read", "1.25"},
      {"client_write", "Good"},
      {"client_browse", "a,b,n"},
      {"done", "yes"},
  };
  // A key the peer never printed comes out of found[] as an empty string and fails its comparison.
  // Keys that are not expected go unnoticed.
  for (const auto& [key, value] : expected) EXPECT_EQ(found[key], value) << key << "\n" << all;
  // The lock is declared after the server, so it is released before the server is destroyed.
  const std::lock_guard lock((*server)->table()->mutex);
  // The variable started at 1.25, so 9.5 shows that a write of the peer reached the server's own
  // table.
  EXPECT_EQ((*server)->table()->nodes.at("ns=4;s=GVL.a.x"), Variant::of(9.5));
}

}  // namespace
}  // namespace velmor::opcua
