// MCP tool runs of stand-in children, /bin/sh scripts: the outcome's text and error flag by exit
// code, and a child past its budget stopped with the process it started.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/mcp/mcp_tools.hpp"
#include "mcp_recorded_children.hpp"
#include "server/process_watch.hpp"
#include "server/verb_route.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using namespace std::chrono_literals;
using mcp_test::RecordedChildren;

// Outcomes of stand-in children run by /bin/sh: the text and the error flag by exit code.
TEST(McpToolsRun, TextCarriesTheCommandTheLabelAndTrimmedOutputs) {
  struct Case {
    std::string script;
    std::string text;
    bool is_error;
  };
  const Case cases[] = {
      {"exit 0", "$ velmor -c exit 0\nexit 0 (pass)", false},
      {"echo ' out  '; echo err >&2; exit 1",
       "$ velmor -c echo ' out  '; echo err >&2; exit 1\nexit 1 (fail)\n out\nerr", false},
      {"printf '  \\n\\t'; printf ' \\n' >&2; exit 3",
       "$ velmor -c printf '  \\n\\t'; printf ' \\n' >&2; exit 3\nexit 3 (invalid)", false},
      {"echo e >&2; exit 64",
       "$ velmor -c echo e >&2; exit 64\nexit 64 (usage: the arguments were wrong)\ne", true},
      {"exit 2",
       "$ velmor -c exit 2\nexit 2 (none: nothing was checked, or the answer cannot be believed)",
       false},
      {"exit 5", "$ velmor -c exit 5\nexit 5 (the lockfile differs)", false},
      {"exit 69", "$ velmor -c exit 69\nexit 69 (not available on this machine)", false},
      {"exit 8", "$ velmor -c exit 8\nexit 8 (stopped)", false},
      {"exit 65", "$ velmor -c exit 65\nexit 65 (stopped)", false},
      {"kill -9 $$", "$ velmor -c kill -9 $$\nexit -1 (stopped)", false},
  };
  RecordedChildren recorded;
  recorded.program = "/bin/sh";
  for (const Case& c : cases) {
    const ToolOutcome outcome =
        run_tool_verb("/", {"-c", c.script}, std::nullopt, recorded.children());
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.is_error, c.is_error) << c.script;
  }
}

bool lives(pid_t pid) {
  const auto stat = server::test::process_stat(std::to_string(pid));
  return stat && server::test::alive(*stat);
}

TEST(McpToolsRun, AChildPastItsBudgetIsStoppedWithItsGrandchild) {
  const test::TempFolder folder("mcp-budget");
  const std::string noted = (folder / "pid").string();
  const std::string script = "sleep 60 & echo $! > " + noted + "; sleep 60";
  RecordedChildren recorded;
  recorded.program = "/bin/sh";
  recorded.budget = 1s + server::kBudgetGrace;
  const ToolOutcome outcome =
      run_tool_verb(folder.path(), {"-c", script}, std::nullopt, recorded.children());
  EXPECT_TRUE(outcome.is_error);
  EXPECT_EQ(outcome.text, "`velmor -c " + script + "` did not finish in 1 s and was stopped");
  pid_t grandchild = 0;
  std::ifstream(noted) >> grandchild;
  ASSERT_GT(grandchild, 0);
  for (int i = 0; i < 250 && lives(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(lives(grandchild));
}

}  // namespace
}  // namespace velmor::cli
