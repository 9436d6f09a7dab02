// An MCP tool call whose verb would run for minutes (`run ... --follow` with a huge count) is
// stopped as soon as the client that asked for it closes its connection: the child process is
// gone, not left to run out its ten-minute budget for nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "platform/other_process.hpp"
#include "server/mcp_route.hpp"
#include "server/serve_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The id of a process whose parent is `parent` and whose arguments hold `word`; none yet.
std::optional<int> child_with(int parent, const std::string& word) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = 0;
    int parent_id = 0;
    rest >> state >> parent_id;
    if (parent_id != parent || state == 'Z') continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)),
                                std::istreambuf_iterator<char>());
    if (arguments.find(word) != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

TEST(McpFollow, AToolChildEndsWhenItsClientGoesAway) {
  velmor::test::TempFolder folder{"mcp-follow"};
  fs::copy(VELMOR_SOURCE_DIR "/examples/hello", folder / "hello", fs::copy_options::recursive);
  velmor::test::ServeProcess serve{
      {"--port", "0", "--token", "t0k", "--dir", folder.path().string()}};
  const velmor::test::ServedAt at = velmor::test::served_at(serve.line());
  ASSERT_FALSE(at.address.empty());

  const std::string body =
      nlohmann::json{{"jsonrpc", "2.0"},
                     {"id", 7},
                     {"method", "tools/call"},
                     {"params",
                      {{"name", "velmor"},
                       {"arguments", {{"args", {"run", "hello", "--follow", "100000000"}}}}}}}
          .dump();
  net::Socket socket = velmor::test::connect_served(at.address);
  ASSERT_TRUE(socket
                  .write_all("POST /mcp HTTP/1.1\r\nHost: " + at.address +
                             "\r\nAuthorization: Bearer t0k\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body)
                  .ok());
  std::optional<int> child;
  for (const auto until = Clock::now() + std::chrono::seconds(60); !child && Clock::now() < until;
       child = child_with(serve.pid(), "--follow")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(child.has_value()) << "the tool started no child";

  socket.close();
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (platform::process_running(*child) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(platform::process_running(*child)) << "the child runs on for nobody";
}

// What tells the route its client has gone: its connection closed, not bytes it sent unread.
TEST(McpFollow, AClientIsGoneOnceItsConnectionIsClosed) {
  net::test::HttpPeers peers = net::test::http_peers();
  EXPECT_FALSE(client_has_gone(peers.server));
  ASSERT_TRUE(peers.client.write_all("more").ok());
  ASSERT_TRUE(net::wait_readable(peers.server.fd(), net::Clock::now() + std::chrono::seconds(5)));
  EXPECT_FALSE(client_has_gone(peers.server));
  char taken[4];
  ASSERT_TRUE(peers.server.read_exact(taken, sizeof taken).ok());
  peers.client.close();
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!client_has_gone(peers.server) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(client_has_gone(peers.server));
}

}  // namespace
}  // namespace velmor::server
