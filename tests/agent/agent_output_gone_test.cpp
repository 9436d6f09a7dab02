// `velmor agent` whose standard output is a pipe that nobody reads any more, as when the program
// or the terminal that started it went away: its banner is lost, but it keeps serving its desks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent_process.hpp"
#include "base/files.hpp"
#include "deploy/agent_client.hpp"
#include "net/tls.hpp"
#include "support/output_gone_program.hpp"
#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

TEST(AgentOutputGone, AnAgentWhosePipeHasNoReaderStillAnswersItsDesks) {
  TempFolder root("agent-output-gone");
  const AgentFolders folders{root / "home", root / "line"};
  const std::string port = std::to_string(free_port());
  OutputGoneProgram agent({"agent", "--home", folders.home.string(), "--port", port, "--bind",
                           "127.0.0.1", "--line", folders.line.string()});

  // The agent makes its certificate before it speaks, and answers once its banner is out.
  Result<nlohmann::json> hello = Error("not asked yet");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hello.ok() && agent.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Result<std::string> certificate = read_file(folders.state() / "certificate.der");
    if (!certificate.ok()) continue;
    hello = agent_hello_request("line7", "127.0.0.1:" + port,
                                net::certificate_fingerprint(*certificate));
  }
  EXPECT_TRUE(agent.running()) << "the agent " << agent.end_text();
  ASSERT_TRUE(hello.ok()) << hello.error().text();
  EXPECT_EQ((*hello)["engine"], "0.1.0");
}

}  // namespace
}  // namespace velmor::test
