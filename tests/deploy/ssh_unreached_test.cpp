// An SSH connection that never reaches a server says why in the system's words (refused here),
// as the network layer does, on both systems.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "deploy/ssh_connection.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;

TEST(SshUnreached, ARefusedConnectionSaysRefusedInTheSystemsWords) {
  const test::TempFolder home("ssh-unreached");
  test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  std::uint16_t closed_port = 0;
  {
    const net::Listener closed =
        net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
    closed_port = closed.local_address().value().port();
  }
  const std::string entry = "127.0.0.1:" + std::to_string(closed_port);
  const Result<net::Socket> direct =
      net::connect(net::parse_socket_address(entry).value(), std::chrono::steady_clock::now() + 5s);
  ASSERT_FALSE(direct.ok());

  const Result<SshConnection> ssh = ssh_connect("127.0.0.1", closed_port, "root", std::nullopt);
  ASSERT_FALSE(ssh.ok());
  EXPECT_EQ(ssh.error().text(), "connecting to " + entry + " over SSH: " + direct.error().text());
  EXPECT_EQ(ssh.error().text().find("Unknown error"), std::string::npos);
}

}  // namespace
}  // namespace velmor
