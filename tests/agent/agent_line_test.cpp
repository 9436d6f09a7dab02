// The agent's own line, end to end: the built program runs as the agent on a line folder holding
// a live inspection, and keeps `velmor watch` running there; a desk stops, starts and switches
// it over through the agent, and SIGTERM or SIGINT to the agent ends the line with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_process.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "cli/deploy/camera_inspection.hpp"
#include "cli/run_program.hpp"
#include "deploy/agent_client.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_program;

class AgentLine : public ::testing::Test {
 protected:
  AgentLine() {
    root_.write("home/agent/paired.toml",
                "[desk]\npaired = 1\ntoken = \"" + sha256_digest("desk-token").value() + "\"\n");
    root_.write_pipeline(test::kCameraInspection, "kit");
    root_.copy_in(test::source_file("examples/hello/part.png"), "kit/part.png");
  }

  // Pushes the inspection into the line's idle slot; activates it there too when asked.
  void push(bool activate) const {
    ASSERT_EQ(run_program({"push", (root_ / "kit").string(), line_.string()}).exit_code, 0);
    if (activate) {
      ASSERT_EQ(run_program({"activate", line_.string()}).exit_code, 0);
    }
  }

  TargetRecord record(const test::AgentProcess& agent) const {
    return TargetRecord{"line7", agent.address(), "desk-token", agent.fingerprint()};
  }

  // The line run runtime.pid names once it names one other than `not` (at most 15 s).
  std::optional<pid_t> line_run(std::optional<pid_t> other_than = std::nullopt) const {
    for (int tries = 0; tries < 300; ++tries) {
      const Result<std::string> text = read_file(line_ / "runtime.pid");
      if (text.ok() && !text->empty()) {
        const pid_t pid = std::stoi(*text);
        if (pid != other_than) return pid;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // Whether the process group `group` has no process left (at most 10 s).
  static bool group_gone(pid_t group) {
    for (int tries = 0; tries < 200; ++tries) {
      if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Sends `signal` to the agent; its exit status, or -1 when it did not exit within 10 s.
  static int end_agent(const test::AgentProcess& agent, int signal) {
    ::kill(agent.pid(), signal);
    for (int tries = 0; tries < 200; ++tries) {
      int status = 0;
      if (::waitpid(agent.pid(), &status, WNOHANG) == agent.pid()) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  std::string log() const { return read_file(line_ / "runtime.log").value_or(""); }

  test::TempFolder root_{"agent-line"};
  test::AgentFolders folders_{root_ / "home", root_ / "line7"};
  fs::path line_ = root_ / "line7";
};

TEST_F(AgentLine, RunsTheLiveSlotAndFollowsTheDesk) {
  push(true);
  test::AgentProcess agent(folders_);
  ASSERT_FALSE(agent.address().empty());

  const std::optional<pid_t> first = line_run();
  ASSERT_TRUE(first) << log();
  const Result<std::string> cmdline =
      read_file(fs::path("/proc") / std::to_string(*first) / "cmdline");
  ASSERT_TRUE(cmdline.ok());
  const std::string folder = fs::absolute(line_).lexically_normal().string();
  EXPECT_EQ(split_texts(*cmdline, '\0'),
            (std::vector<std::string>{VELMOR_BIN_DIR "/velmor", "watch", folder, "--publish",
                                      "--state", folder + "/state.toml", ""}));
  EXPECT_EQ(::getpgid(*first), *first);

  const Result<VerbAnswer> stop = post_verb(record(agent), {"stop", "line", "--json"}, {});
  ASSERT_TRUE(stop.ok()) << stop.error().text();
  EXPECT_EQ(stop->exit_code, 0) << stop->err;
  EXPECT_TRUE(group_gone(*first));
  EXPECT_FALSE(fs::exists(line_ / "runtime.pid"));
  EXPECT_NE(log().find("── stopped from the desk ──\n"), std::string::npos);

  const Result<VerbAnswer> start = post_verb(record(agent), {"start", "line", "--json"}, {});
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_EQ(nlohmann::json::parse(start->out, nullptr, false)["running"], true) << start->out;
  const std::optional<pid_t> second = line_run(first);
  ASSERT_TRUE(second);

  push(false);
  const Result<VerbAnswer> activate = post_verb(record(agent), {"activate", "line"}, {});
  ASSERT_TRUE(activate.ok()) << activate.error().text();
  ASSERT_EQ(activate->exit_code, 0) << activate->err;
  const std::optional<pid_t> third = line_run(second);
  ASSERT_TRUE(third) << "the line was not started again on the slot switched to";
  EXPECT_TRUE(group_gone(*second));
  EXPECT_EQ(end_agent(agent, SIGTERM), 0);
  EXPECT_TRUE(group_gone(*third));
}

TEST_F(AgentLine, StopSignalsEndTheLineAndTheNextAgentRunsItAgain) {
  push(true);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    test::AgentProcess agent(folders_);
    const std::optional<pid_t> run = line_run();
    ASSERT_TRUE(run) << log();
    EXPECT_EQ(end_agent(agent, signal), 0);
    EXPECT_TRUE(group_gone(*run));
    EXPECT_FALSE(fs::exists(line_ / "runtime.pid"));
    EXPECT_FALSE(fs::exists(line_ / "stopped"));
  }
  test::AgentProcess last(folders_);
  const std::optional<pid_t> again = line_run();
  ASSERT_TRUE(again) << "the line did not run again under the next agent";
  EXPECT_EQ(end_agent(last, SIGTERM), 0);
  EXPECT_TRUE(group_gone(*again));
}

}  // namespace
}  // namespace velmor
