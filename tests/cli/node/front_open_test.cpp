// `velmor node open`: the node's folder handed to VS Code's `code` command, found on the PATH,
// without waiting for it. A stand-in `code` script records what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/node/front_messages.hpp"
#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

class NodeOpen : public ::testing::Test {
 protected:
  NodeOpen() {
    folder_.write_pipeline("", "seat");
    folder_.write("seat/nodes/hole_gauge/node.toml", "");
    folder_.write("bin/.keep", "");
  }

  // A `code` on the PATH that writes its working folder and arguments, then a second file once
  // the first is whole.
  void install_code() const {
    const fs::path script =
        folder_.write("bin/code", "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" +
                                      (folder_ / "code-args").string() + "'\n: > '" +
                                      (folder_ / "code-done").string() + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }

  test::ProgramOutput open(const std::string& word) const {
    return test::run_program_in((folder_ / "seat").string(), {"node", "open", word});
  }

  test::TempFolder folder_{"node-open"};
  test::ScopedEnv env_;
};

TEST_F(NodeOpen, StartsCodeOnTheNodesFolderAndEndsAtOnce) {
  install_code();
  env_.set("PATH", (folder_ / "bin").string());
  const test::ProgramOutput r = open("nodes/hole_gauge/node.toml");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "opened nodes/hole_gauge in VS Code\n");

  // The stand-in runs on its own; it has finished once its second file is there.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(folder_ / "code-done") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(folder_ / "code-done"));
  EXPECT_EQ(folder_.read("code-args"),
            fs::canonical(folder_ / "seat").string() + "\nnodes/hole_gauge\n");
}

TEST_F(NodeOpen, WithoutCodeOnThePathSaysHowToGetIt) {
  env_.set("PATH", (folder_ / "bin").string());
  const test::ProgramOutput r = open("nodes/hole_gauge");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: VS Code's `code` command is not on this machine's PATH. In VS Code, the "
            "command palette's \"Shell Command: Install 'code' command in PATH\" adds it; or open "
            "nodes/hole_gauge yourself.\n");
}

TEST_F(NodeOpen, AFolderThatIsNotANodeIsAUsageError) {
  const test::ProgramOutput r = open("hole_gauge");
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err, "error: " +
                       not_a_node_message("hole_gauge", node_name_hint("nodes/hole_gauge")) + "\n");
}

}  // namespace
}  // namespace velmor::cli
