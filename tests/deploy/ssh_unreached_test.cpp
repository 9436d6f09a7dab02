// An SSH connection that never reaches a server says why in the system's words (refused here),
// as the network layer does, on both systems, and says it as soon as the system has answered:
// well before the 15 s that a silent server is given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "deploy/ssh_connection.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Half the connect limit: an attempt that ends sooner ended at the system's answer, not at a
// time-out of its own.
constexpr auto kWellBeforeTheLimit = 7500ms;

// A port on 127.0.0.1 that nothing listens on (its listener came and went).
std::uint16_t closed_port() {
  const net::Listener closed =
      net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
  return closed.local_address().value().port();
}

class SshUnreached : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("VELMOR_HOME", home_.path().string()); }

  test::TempFolder home_{"ssh-unreached"};
  test::ScopedEnv env_;
};

TEST_F(SshUnreached, ARefusedConnectionEndsAtOnceSayingRefusedInTheSystemsWords) {
  const std::uint16_t port = closed_port();
  const std::string entry = "127.0.0.1:" + std::to_string(port);
  const Result<net::Socket> direct =
      net::connect(net::parse_socket_address(entry).value(), Clock::now() + 5s);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(net::error_code_of(direct.error()), ECONNREFUSED) << direct.error().text();

  const auto began = Clock::now();
  const Result<SshConnection> ssh = ssh_connect("127.0.0.1", port, "root", std::nullopt);
  const auto took = Clock::now() - began;
  ASSERT_FALSE(ssh.ok());
  EXPECT_EQ(ssh.error().text(), "connecting to " + entry + " over SSH: " + direct.error().text());
  EXPECT_EQ(ssh.error().text().find("Unknown error"), std::string::npos);
  EXPECT_LT(took, kWellBeforeTheLimit);
}

TEST_F(SshUnreached, AServerThatClosesBeforeSpeakingEndsTheAttemptAtOnce) {
  net::Listener listener = net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
  const std::uint16_t port = listener.port();
  std::thread closer([&listener] {
    // Takes the one connection and closes it without a word.
    auto accepted = listener.accept_within(30s);
    (void)accepted;
  });
  const auto began = Clock::now();
  const Result<SshConnection> ssh = ssh_connect("127.0.0.1", port, "root", std::nullopt);
  const auto took = Clock::now() - began;
  closer.join();
  ASSERT_FALSE(ssh.ok());
  EXPECT_TRUE(ssh.error().text().starts_with("connecting to 127.0.0.1:" + std::to_string(port) +
                                             " over SSH: "))
      << ssh.error().text();
  EXPECT_LT(took, kWellBeforeTheLimit);
}

TEST_F(SshUnreached, AProbeOfARefusedPortFindsNothingAtOnce) {
  const auto began = Clock::now();
  EXPECT_EQ(probe_ssh("127.0.0.1:" + std::to_string(closed_port())), std::nullopt);
  EXPECT_LT(Clock::now() - began, 2500ms);
}

}  // namespace
}  // namespace velmor
