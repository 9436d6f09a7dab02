// Two processes saving the captures index at once leave one whole file: forked children are the
// two writers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "capture_fixture.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures_index.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using fixture::ThreeCaptures;

TEST(CapturesIndex, TwoProcessesSavingAtOnceLeaveOneWholeFile) {
  ThreeCaptures project;
  // Large entries, so that a write takes long enough for the two to overlap.
  SidecarEntries big;
  for (int i = 0; i < 200; ++i) {
    big[std::to_string(i) + ".toml"] = CachedSidecar{1, 2, std::string(2000, 'a' + i % 26)};
  }
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool whole = list_captures(project.project).size() == 3;
      for (int round = 0; round < 40; ++round) {
        write_captures_json(project.json, static_cast<std::uint64_t>(child * 100 + round), big, {});
        Result<std::string> text = read_file(project.json);
        whole = whole && text.ok() && read_captures_json_text(*text).has_value();
      }
      ::_exit(whole ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(project.cached().sidecars.size(), 200u);
  // Nothing but the file is left in the folder.
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(project.json.parent_path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"captures.json"});
}

}  // namespace
}  // namespace velmor::gym
