#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_cases.hpp"

namespace velmor::platform {
namespace {

TEST(WindowsCommandLine, QuotesWhatTheRuntimeWouldSplitOrDrop) {
  for (const auto& [arguments, line] : test_command_line::quoting_cases()) {
    std::vector<std::string> argv{"prog.exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(windows_command_line(argv), "prog.exe " + line) << line;
  }
  // The program is read without escapes: only plain quotes, and only where it has a space.
  EXPECT_EQ(windows_command_line({R"(C:\Program Files\velmor.exe)", "x"}),
            R"("C:\Program Files\velmor.exe" x)");
  EXPECT_EQ(windows_command_line({R"(C:\velmor\velmor.exe)"}), R"(C:\velmor\velmor.exe)");
}

TEST(BatchCommandLine, KeepsTheInterpreterFromReadingTheArguments) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd"")"},
      {{"plain", "a-b.c:d/e"}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" plain a-b.c:d/e")"},
      {{"", "two words"}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" "" "two words"")"},
      {{"a&b|c", "<in>", "^"}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" "a&b|c" "<in>" "^"")"},
      {{"%PATH%"}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" "%%cd:~,%PATH%%cd:~,%"")"},
      {{"say \"hi\""}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" "say ""hi"""")"},
      {{R"(folder\)"}, R"(cmd.exe /e:ON /v:OFF /d /c ""C:\s.cmd" "folder\\"")"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> line =
        batch_command_line("cmd.exe", R"(C:\s.cmd)", c.arguments);
    ASSERT_TRUE(line.has_value()) << c.line;
    EXPECT_EQ(*line, c.line);
  }
  // What no quoting carries through the interpreter is refused.
  EXPECT_EQ(batch_command_line("cmd.exe", R"(C:\s.cmd)", {"line\nbreak"}), std::nullopt);
  EXPECT_EQ(batch_command_line("cmd.exe", R"(C:\s.cmd)", {"cr\r"}), std::nullopt);
  EXPECT_EQ(batch_command_line("cmd.exe", "C:\\\"s.cmd", {}), std::nullopt);
}

}  // namespace
}  // namespace velmor::platform
