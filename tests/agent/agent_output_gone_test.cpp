// `velmor agent` whose standard output is a pipe that nobody reads any more, as when the program
// or the terminal that started it went away: its banner is lost, but it keeps serving its desks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "base/files.hpp"
#include "deploy/agent_client.hpp"
#include "net/tls.hpp"
#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace velmor::test {
namespace {

TEST(AgentOutputGone, AnAgentWhosePipeHasNoReaderStillAnswersItsDesks) {
  TempFolder root("agent-output-gone");
  const AgentFolders folders{root / "home", root / "line"};
  const std::string port = std::to_string(free_port());

  // The pipe's reading end is closed before the agent writes its first line.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  const std::string program = VELMOR_BIN_DIR "/velmor";
  std::vector<std::string> words = {
      program,  "agent",     "--home", folders.home.string(), "--port", port,
      "--bind", "127.0.0.1", "--line", folders.line.string()};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t agent = -1;
  ASSERT_EQ(::posix_spawn(&agent, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);

  // The agent makes its certificate before it speaks, and answers once its banner is out.
  Result<nlohmann::json> hello = Error("not asked yet");
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hello.ok() && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = ::waitpid(agent, &status, WNOHANG) == agent;
    const Result<std::string> certificate = read_file(folders.state() / "certificate.der");
    if (!certificate.ok()) continue;
    hello = agent_hello_request("line7", "127.0.0.1:" + port,
                                net::certificate_fingerprint(*certificate));
  }
  // Stopped before anything is checked, so that a failed check leaves no agent behind.
  if (!ended) {
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
  }
  EXPECT_FALSE(ended) << "the agent ended"
                      << (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status))
                                              : std::string());
  ASSERT_TRUE(hello.ok()) << hello.error().text();
  EXPECT_EQ((*hello)["engine"], "0.1.0");
}

}  // namespace
}  // namespace velmor::test
