// Commands with a paired machine reached through a real agent client, against a loopback TLS agent
// that replays canned answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "cli/run_program.hpp"
#include "cli/target/target_version.hpp"
#include "deploy/canned_agent.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::CannedAgent;
using test::CannedAnswer;
using test::http_answer;
using test::verb_answer;

// A per-user folder of the test's own in which `line7` is paired with the agent.
class TargetAgent : public ::testing::Test {
 protected:
  TargetAgent() { env_.set("VELMOR_HOME", home_.path().string()); }

  void pair_with(const CannedAgent& agent) {
    test::pair_desk_with(home_, home_.path(), agent, "account = \"ops\"\n");
  }

  test::TempFolder home_{"target-agent"};
  test::ScopedEnv env_;
};

TEST_F(TargetAgent, CommsOnATargetRelaysTheAgentsAnswer) {
  struct Case {
    std::string answer;
    int exit_code;
    std::string out;
    std::string err;  // exactly, or a part of it for a refusal
  };
  const std::vector<Case> cases{
      {verb_answer({{"exit", 0}, {"stdout", "cell  memory\n"}, {"stderr", "note\n"}}), 0,
       "cell  memory\n", "note\n"},
      {verb_answer({{"exit", 2}, {"stdout", "no newline"}, {"stderr", ""}}), 2, "no newline", ""},
      {verb_answer({{"exit", 300}, {"stdout", "x\n"}}), 3, "x\n", ""},
      {verb_answer({{"stdout", "y\n"}}), 3, "y\n", ""},
      {http_answer(403, R"({"error":"no such verb"})"), 3, "",
       "the agent on `line7` refused: no such verb"},
  };
  std::vector<CannedAnswer> answers;
  for (const Case& c : cases) answers.push_back({c.answer});
  const CannedAgent agent(answers);
  pair_with(agent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const test::ProgramOutput run = test::run_program({"comms", "ls", "--on", "line7", "--json"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.exit_code == 3 && c.out.empty()) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
  // The agent is asked the words typed here, `--on` and its target taken out, with the token.
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer token-1\r\n"), std::string::npos);
  EXPECT_TRUE(requests[0].ends_with(R"({"argv":["comms","ls","--json"]})")) << requests[0];
}

TEST_F(TargetAgent, TargetVersionAsksTheAgentForItsBuild) {
  const CannedAgent agent({{http_answer(
      200, R"({"agent":"line7","build":)" + build_info_to_json(build_info()) + "}")}});
  pair_with(agent);
  AgentTargetServices services;
  ::testing::internal::CaptureStdout();
  const Result<int> shown = target_version({"line7", "--json"}, services);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shown.ok()) << shown.error().text();
  const nlohmann::json answer = nlohmann::json::parse(out);
  EXPECT_EQ(answer["account"], "ops");
  EXPECT_EQ(answer["compare"], "same");
  EXPECT_EQ(answer["machine"], nlohmann::json::parse(build_info_to_json(build_info())));
  EXPECT_TRUE(agent.requests().at(0).starts_with("GET /hello HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace velmor::cli
