// POST /api/verb through the built program's own server: real verbs answered by real children, a
// refusal, and a verb stopped at its budget.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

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

TEST(VerbServed, ABudgetStopsTheVerbsChild) {
  // A run that follows for ever, as far as the budget goes: its child is stopped at the budget and
  // the answer says so. (That a stopped child's own children go with it is the child layer's to
  // show; a verb that serves, which would start them here, is refused.)
  const ServedExample served;
  const auto start = std::chrono::steady_clock::now();
  const std::pair<int, std::string> stopped =
      served.post(R"({"argv": ["run", "hello", "--follow", "100000000"], "budget_ms": 3000})");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(stopped.first, 400);
  EXPECT_EQ(nlohmann::json::parse(stopped.second, nullptr, false)["error"],
            "`velmor run hello --follow 100000000` did not finish in 3 s and was stopped");
  EXPECT_GE(took, 2900ms);
}

}  // namespace
}  // namespace velmor::server
