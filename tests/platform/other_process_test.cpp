#include "platform/other_process.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "os/process.hpp"
#include "platform/child_process.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// A child of this test program, seen by its id alone: its program, its arguments as it was given
// them, and its end when asked.
TEST(OtherProcess, SeesAProcesssProgramArgumentsAndEnd) {
  ChildSpec spec = test_roles::role_spec("sleep");
  spec.argv.insert(spec.argv.end(), {"watch", "C:\\a folder\\", "say \"hi\""});
  Result<ContainedChild> child = ContainedChild::start(spec);
  ASSERT_TRUE(child.ok()) << child.error().text();
  const int pid = child->pid();
  const Result<bool> runs = process_runs_program(pid, own_executable().value());
  ASSERT_TRUE(runs.ok()) << runs.error().text();
  EXPECT_TRUE(*runs);
  // Until it has started its program, a POSIX child may still run a copy of this one's.
  Result<std::vector<std::string>> arguments = process_arguments(pid);
  for (int tries = 0; tries < 200 && (!arguments.ok() || *arguments != spec.argv); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    arguments = process_arguments(pid);
  }
  ASSERT_TRUE(arguments.ok()) << arguments.error().text();
  EXPECT_EQ(*arguments, spec.argv);
  ASSERT_TRUE(ask_process_to_end(pid).ok());
  EXPECT_TRUE(child->wait_for(std::chrono::seconds(10)).has_value());
  EXPECT_FALSE(child->ended()->succeeded());
}

TEST(OtherProcess, ThisProcessRunsItsOwnProgram) {
  const fs::path own = own_executable().value();
  const auto pid = static_cast<int>(os::this_process_id());
  const Result<bool> runs = process_runs_program(pid, own);
  ASSERT_TRUE(runs.ok()) << runs.error().text();
  EXPECT_TRUE(*runs);
  const Result<bool> other = process_runs_program(pid, own.parent_path() / "other-program");
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(*other);
}

}  // namespace
}  // namespace velmor::platform
