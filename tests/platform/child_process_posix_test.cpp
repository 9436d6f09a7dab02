// Contained children as a POSIX system shows them: the process group killed as one, the pipes a
// child holds (/proc), a detached child's session, and the tether that ends a child with its
// parent.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_roles.hpp"
#include "child_start_cases.hpp"
#include "os/error_text.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;

std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

// The fields of /proc/<pid>/stat after the command name: state first, the group third; empty
// when the process is gone.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

bool process_lives(pid_t pid) {
  const std::vector<std::string> fields = stat_fields(pid);
  return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

// The living processes of group `group`.
std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> fields = stat_fields(pid);
    if (fields.size() > 2 && fields[2] == std::to_string(group) && process_lives(pid)) {
      members.push_back(pid);
    }
  }
  return members;
}

// What the open descriptors of process `pid` refer to, such as "pipe:[1234]".
std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    files.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  return files;
}

bool holds(pid_t pid, const std::string& file) {
  const std::vector<std::string> files = open_files(pid);
  return std::find(files.begin(), files.end(), file) != files.end();
}

std::string file_of(int fd) {
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

ContainedChild start_sh(const std::string& script, ChildSpec spec = {}) {
  spec.argv = {"/bin/sh", "-c", script};
  if (spec.output == ChildStream::null) spec.output = ChildStream::pipe;
  Result<ContainedChild> child = ContainedChild::start(spec);
  EXPECT_TRUE(child.ok()) << child.error().text();
  return std::move(child).value();
}

TEST(ContainedChild, KillingTheGroupEndsAGrandchildHoldingTheOutput) {
  // The child ends at once; the process it left behind keeps standard output open.
  ContainedChild child = start_sh("sleep 60 & echo $!; exit 0");
  std::string line;
  char byte = 0;
  while (::read(child.output_fd(), &byte, 1) == 1 && byte != '\n') line += byte;
  const pid_t grandchild = std::stoi(line);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(child.wait().succeeded());
  EXPECT_TRUE(process_lives(grandchild));
  child.kill_group();
  EXPECT_EQ(read_to_end(child.output_fd()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(group_members(child.pid()).empty());
  EXPECT_FALSE(process_lives(grandchild));
}

TEST(ContainedChild, DroppingTheGuardKillsTheGroupAndALimitStopsIt) {
  pid_t group = 0;
  {
    ContainedChild child = start_sh("sleep 60 & sleep 60");
    group = child.pid();
    EXPECT_FALSE(child.wait_for(100ms).has_value());
    EXPECT_EQ(group_members(group).size(), 3U);  // the shell and its two sleeps
  }
  EXPECT_TRUE(group_members(group).empty());
  const ChildEnd end = run_child({"/bin/sh", "-c", "sleep 60 & sleep 60"}, 200ms);
  EXPECT_EQ(end.kind, ChildEnd::Kind::timed_out);
}

TEST(RunChildCapturing, WhatTheChildLeftRunningEndsWithIt) {
  // The grandchild holds both pipes open; the run ends with the child, not at the limit.
  const CapturedRun run = run_child_capturing({"/bin/sh", "-c", "sleep 60 & echo $!"}, 60s);
  EXPECT_TRUE(run.end.succeeded());
  ASSERT_FALSE(run.output.empty());
  EXPECT_TRUE(test_roles::ends_within(std::stoi(run.output), 5s));
}

TEST(ContainedChild, AChildHoldsNoOtherChildsPipes) {
  ChildSpec piped;
  piped.input = ChildStream::pipe;
  piped.errors = ChildStream::pipe;
  ContainedChild first = start_sh("sleep 60", piped);
  ContainedChild second = start_sh("sleep 60", piped);
  for (const int fd : {first.input_fd(), first.output_fd(), first.errors_fd()}) {
    EXPECT_FALSE(holds(second.pid(), file_of(fd))) << file_of(fd);
  }
  // The first child's output ends as soon as it does, whoever else runs.
  first.kill_group();
  EXPECT_EQ(read_to_end(first.output_fd()), "");
}

TEST(ContainedChild, ADetachedChildLeadsASessionAndHasNoTether) {
  ChildSpec spec;
  spec.detached = true;
  ContainedChild child = start_sh("echo \"${VELMOR_TETHER_FD-none}\"; exec sleep 60", spec);
  char line[5] = {};
  ASSERT_EQ(::read(child.output_fd(), line, sizeof line), 5);
  EXPECT_EQ(std::string(line, 5), "none\n");
  // No pipe but those this process holds too, such as a tether's read end.
  for (const std::string& file : open_files(child.pid())) {
    EXPECT_TRUE(!file.starts_with("pipe:") || holds(::getpid(), file)) << file;
  }
  EXPECT_EQ(::getsid(child.pid()), child.pid());
}

TEST(ContainedChild, ADisownedChildRunsOnWhenItsObjectIsGone) {
  test::TempFolder folder("disowned");
  const std::filesystem::path done = folder / "done";
  ChildSpec spec;
  spec.detached = true;
  spec.input = ChildStream::pipe;
  pid_t pid = -1;
  {
    // It ends by itself once its input closes, which letting it go does.
    ContainedChild child = start_sh("cat >/dev/null; : > '" + done.string() + "'", spec);
    pid = child.pid();
    child.disown();
    EXPECT_EQ(child.pid(), -1);
    EXPECT_EQ(child.input_fd(), -1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(done));
}

// The roles of the tether test, run by this same test program started again.
constexpr const char* kRoleVariable = "VELMOR_TETHER_TEST_ROLE";
constexpr const char* kPidsVariable = "VELMOR_TETHER_TEST_PIDS";

std::vector<std::string> role_command(const std::string& role_case) {
  return {own_executable().value().string(), "--gtest_filter=TetherRole." + role_case};
}

// A server: starts a tethered child and waits to be killed.
TEST(TetherRole, Server) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr || std::string(role) != "server") GTEST_SKIP() << "a role of another test";
  ChildSpec spec;
  spec.argv = role_command("Child");
  spec.environment = {{kRoleVariable, "child"}};
  Result<ContainedChild> child = ContainedChild::start(spec);
  ASSERT_TRUE(child.ok());
  std::this_thread::sleep_for(60s);
}

// The server's child: watches its tether, starts a grandchild in its group, notes both ids.
TEST(TetherRole, Child) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr || std::string(role) != "child") GTEST_SKIP() << "a role of another test";
  start_tether_watch();
  const char* sleeper[] = {"/bin/sleep", "60", nullptr};
  pid_t grandchild = 0;
  ASSERT_EQ(::posix_spawn(&grandchild, sleeper[0], nullptr, nullptr, const_cast<char**>(sleeper),
                          environ),
            0);
  std::ofstream(std::getenv(kPidsVariable)) << ::getpid() << " " << grandchild << "\n";
  std::this_thread::sleep_for(60s);
}

TEST(ChildTether, AServerKilledMidRunLeavesNoDescendant) {
  const test::TempFolder folder;
  const std::string pids_file = (folder.path() / "pids").string();
  ChildSpec spec;
  spec.argv = role_command("Server");
  spec.environment = {{kRoleVariable, "server"}, {kPidsVariable, pids_file}};
  spec.tethered = false;
  Result<ContainedChild> server = ContainedChild::start(spec);
  ASSERT_TRUE(server.ok());
  pid_t child = 0;
  pid_t grandchild = 0;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (grandchild == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    std::ifstream(pids_file) >> child >> grandchild;
  }
  ASSERT_NE(grandchild, 0) << "the child never started";
  ASSERT_TRUE(process_lives(child));
  // The server alone is killed, as a crash would end it; its child must notice by itself.
  ::kill(server->pid(), SIGKILL);
  server->wait();
  EXPECT_TRUE(test_roles::ends_within(child, 10s));
  EXPECT_TRUE(test_roles::ends_within(grandchild, 10s));
}

// A program that cannot start is reported, however it was started, with errno's text.
TEST(ChildStart, AFailedStartSaysTheSystemsReason) {
  test_child_start::expect_every_start_says(
      [](const test_child_start::FailedStart& c) { return os::error_text(c.errno_value); });
}

}  // namespace
}  // namespace velmor::platform
