// The pinned client against the openssl program's server, a Linux program on the build machine.
#include "net/tls.hpp"

#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "net/tls_peers.hpp"
#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;
using test::dial_agent;
using test::Identity;
using test::make_identity;
using test::outcome_of;
using test::pin_cases;
using test::PinCase;
using test::read_to_end;

TEST(TlsPinning, AgainstOpensslServer) {
  const velmor::test::TempFolder folder("tls");
  const Identity agent = make_identity();
  const std::string cert = folder.write("certificate.der", agent.pair.certificate).string();
  const std::string key = folder.write("key.der", agent.pair.key).string();
  const std::uint16_t port = velmor::test::free_port();
  velmor::test::PeerProcess server(
      {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1_3", "-cert",
       cert, "-certform", "DER", "-key", key, "-keyform", "DER", "-www", "-quiet"});
  ASSERT_TRUE(velmor::test::wait_for_listener(port, 10s));
  for (const PinCase& c : pin_cases(agent.fingerprint)) {
    AgentTlsOutcome outcome = dial_agent(port, c.pin);
    EXPECT_EQ(outcome_of(outcome), std::make_pair(std::string(c.outcome), agent.fingerprint))
        << c.label;
    if (auto* connected = std::get_if<TlsConnected>(&outcome)) {
      ASSERT_TRUE(connected->stream.write_all("GET / HTTP/1.0\r\n\r\n").ok());
      const test::ReadToEnd answer = read_to_end(connected->stream);
      EXPECT_EQ(answer.bytes.substr(0, 15), "HTTP/1.0 200 ok") << c.label;
    }
  }
}

}  // namespace
}  // namespace velmor::net
