// Contained children as Windows has them: the job object that holds a child's whole tree, the
// command line a child reads its arguments back from, programs found through PATHEXT and batch
// scripts, the words for an exception's exit code, and a start that fails in the system's words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fd_io.hpp"
#include "child_roles.hpp"
#include "child_start_cases.hpp"
#include "command_line_cases.hpp"
#include "os/error_text.hpp"
#include "os/windows_api.hpp"
#include "platform/child_process.hpp"
#include "platform/other_process.hpp"
#include "platform/win32_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;
using test_roles::role_spec;

int first_line_number(int fd) {
  std::string line;
  char byte = 0;
  while (os::read(fd, &byte, 1) == 1 && byte != '\n') line += byte;
  return line.empty() ? 0 : std::stoi(line);
}

TEST(ChildJob, KillingTheChildEndsTheGrandchildItLeftHoldingItsOutput) {
  ChildSpec spec = role_spec("leave-grandchild");
  spec.output = ChildStream::pipe;
  Result<ContainedChild> child = ContainedChild::start(spec);
  ASSERT_TRUE(child.ok()) << child.error().text();
  const int grandchild = first_line_number(child->output_fd());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(child->wait().succeeded());
  EXPECT_TRUE(process_running(grandchild));
  child->kill_group();
  std::string rest;
  read_to_end_fd(child->output_fd(), rest);
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(test_roles::ends_within(grandchild, 5s));
}

TEST(ChildJob, ACapturedRunEndsWithTheChildNotWithWhatItLeft) {
  // The grandchild holds both pipes open; the run ends with the child, not at the limit.
  const auto started = std::chrono::steady_clock::now();
  const CapturedRun run = run_child_capturing(role_spec("leave-grandchild"), 60s);
  EXPECT_TRUE(run.end.succeeded()) << end_words(run.end);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_FALSE(run.output.empty());
  EXPECT_TRUE(test_roles::ends_within(std::stoi(run.output), 5s));
}

constexpr const char* kArgumentsFile = "VELMOR_ARGUMENTS_FILE";

// Run only as a child: writes the arguments it was started with after the filter, each ended by a
// NUL byte, to the file kArgumentsFile names.
TEST(ArgumentsRole, Write) {
  const char* file = std::getenv(kArgumentsFile);
  if (file == nullptr) GTEST_SKIP() << "a role of another test";
  const std::vector<std::string> argv = ::testing::internal::GetArgvs();
  std::ofstream out(std::filesystem::path(file), std::ios::binary);
  for (std::size_t i = 2; i < argv.size(); ++i) out << argv[i] << '\0';
}

std::vector<std::string> arguments_read_back(const std::vector<std::string>& argv) {
  const test::TempFolder folder;
  ChildSpec spec;
  spec.argv = argv;
  spec.environment = {{kArgumentsFile, (folder / "arguments").string()}};
  Result<ContainedChild> started = ContainedChild::start(spec);
  if (!started.ok()) return {"not started: " + started.error().text()};
  ContainedChild child = std::move(started).value();
  if (!child.wait().succeeded()) return {"failed: " + end_words(*child.ended())};
  std::vector<std::string> arguments;
  std::string text = folder.read("arguments");
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

TEST(ChildCommandLine, TheChildReadsBackEveryArgumentAsGiven) {
  const std::string self = own_executable().value().string();
  for (const auto& c : test_command_line::quoting_cases()) {
    std::vector<std::string> argv{self, "--gtest_filter=ArgumentsRole.Write"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(arguments_read_back(argv), c.arguments) << c.line;
  }
}

// The command line of a batch script in `folder` that hands `arguments` on to this program, which
// writes them down.
std::vector<std::string> through_script(const test::TempFolder& folder,
                                        const std::vector<std::string>& arguments) {
  const std::string self = own_executable().value().string();
  const std::filesystem::path script =
      folder.write("hand-on.cmd", "@\"" + self + "\" --gtest_filter=ArgumentsRole.Write %*\r\n");
  std::vector<std::string> argv{script.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

TEST(ChildCommandLine, ABatchScriptFoundThroughPathextGetsItsArgumentsUnchanged) {
  const test::TempFolder folder;
  folder.write("code.cmd", "@exit /b 7\r\n");
  test::ScopedEnv env;
  env.set("PATH", folder.path().string() + ";" + test_roles::environment_text("PATH"));
  env.unset("PATHEXT");
  const ChildEnd end = run_child({"code"}, 30s, true);
  EXPECT_EQ(end.kind, ChildEnd::Kind::exited) << end_words(end);
  EXPECT_EQ(end.code, 7);
  const std::vector<std::string> cases[] = {
      {"plain", "two words", ""},
      {"a&b|c", "<in>", "^caret"},
      {"say \"hi\"", R"(folder\)"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    EXPECT_EQ(arguments_read_back(through_script(folder, arguments)), arguments);
  }
}

TEST(ChildCommandLine, ABatchScriptGetsAVariablesNameUnexpanded) {
  VELMOR_SKIP_UNDER_WINE("its cmd expands %PATH% behind an empty %cd:~,% where Windows' does not");
  const test::TempFolder folder;
  const std::vector<std::string> arguments{"%PATH%", "100%"};
  EXPECT_EQ(arguments_read_back(through_script(folder, arguments)), arguments);
}

TEST(ChildEnd, AnExceptionsExitCodeInWords) {
  EXPECT_EQ(end_words({ChildEnd::Kind::exited, static_cast<int>(0xC0000005U)}),
            "exit code: 0xc0000005");
  EXPECT_EQ(end_words({ChildEnd::Kind::exited, static_cast<int>(0xC0000017U)}),
            "exit code: 0xc0000017");
}

// A program that cannot start is reported, however it was started, with the system's sentence for
// what CreateProcess met, not the rough errno it maps to ("Input/output error" for a file that is
// no program).
TEST(ChildStart, AFailedStartSaysTheSystemsReason) {
  test_child_start::expect_every_start_says([](const test_child_start::FailedStart& c) {
    const std::string text = win32::system_error_text(c.windows_error, c.program);
    EXPECT_EQ(text.find("%1"), std::string::npos);
    EXPECT_NE(text, os::error_text(os::errno_from_windows(c.windows_error)));
    return text;
  });
}

}  // namespace
}  // namespace velmor::platform
