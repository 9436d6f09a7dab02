// POST /api/verb through the built program's own server: real verbs answered by real children, a
// refusal, and a verb whose child has started a child of its own stopped at its budget with that
// whole tree.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/socket.hpp"
#include "server/served_example.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using test::answered;
using test::ServedExample;

TEST(VerbServed, RealVerbsAnswerAsTheirChildrenDid) {
  const ServedExample served;
  const nlohmann::json validated = answered(served.post(R"({"argv": ["validate", "hello"]})"));
  EXPECT_EQ(
      validated,
      (nlohmann::json{
          {"command", "velmor validate hello"}, {"exit", 0}, {"stderr", ""}, {"stdout", ""}}));
  const nlohmann::json described =
      answered(served.post(R"({"argv": ["describe", "blob_analysis"]})"));
  EXPECT_EQ(described["exit"], 0);
  EXPECT_TRUE(described["stdout"].get<std::string>().starts_with("blob_analysis\t"));
  const nlohmann::json followed = answered(
      served.post(R"({"argv": ["run", "hello", "--follow", "200"], "budget_ms": 600000})"));
  EXPECT_EQ(followed["stderr"], "200 frames: 200 pass, 0 warn, 0 fail, 0 none\n");
  EXPECT_EQ(served.post(R"({"argv": ["run", "hello", "--follow"]})").first, 400);
}

// A loopback port nothing listens on now.
std::string free_address() {
  const net::Listener listener =
      net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
  return "127.0.0.1:" + std::to_string(listener.port());
}

bool listening(const std::string& address) {
  return net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 500ms).ok();
}

// Waits up to `limit` for `address` to be listened on (or, with `wanted` false, to be no more).
bool comes_to(const std::string& address, bool wanted, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (listening(address) != wanted) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(VerbServed, ABudgetStopsTheVerbsChildWithTheChildItStarted) {
  // The verb is a second server, which runs a third as its own verb child: each is known by the
  // port it listens on, so either's end shows as its port closing.
  const ServedExample served;
  const std::string child = free_address();
  const std::string grandchild = free_address();
  const std::string port = child.substr(child.rfind(':') + 1);
  const auto start = std::chrono::steady_clock::now();
  auto outer = std::async(std::launch::async, [&] {
    return served.post(R"({"argv": ["serve", "--port", ")" + port +
                       R"(", "--token", "abc"], "budget_ms": 4000})");
  });
  ASSERT_TRUE(comes_to(child, true, 20s)) << "the verb's child never listened";
  auto inner = std::async(std::launch::async, [&] {
    return ServedExample::post_to(child, R"({"argv": ["serve", "--port", ")" +
                                             grandchild.substr(grandchild.rfind(':') + 1) +
                                             R"(", "--token", "abc"]})");
  });
  ASSERT_TRUE(comes_to(grandchild, true, 20s)) << "the child's own child never listened";

  const std::pair<int, std::string> stopped = outer.get();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stopped.first, 400);
  EXPECT_EQ(nlohmann::json::parse(stopped.second, nullptr, false)["error"],
            "`velmor serve --port " + port + " --token abc` did not finish in 4 s and was stopped");
  EXPECT_GE(took, 5900ms);
  EXPECT_TRUE(comes_to(child, false, 5s)) << "the verb's child outlived its budget";
  EXPECT_TRUE(comes_to(grandchild, false, 5s)) << "the child's own child outlived the budget";
  // The request to the stopped child ends with its connection.
  EXPECT_EQ(inner.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace velmor::server
