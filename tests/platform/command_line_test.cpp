#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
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

TEST(SplitWindowsCommandLine, ReadsBackWhatTheQuotingWrote) {
  for (const auto& [arguments, line] : test_command_line::quoting_cases()) {
    std::vector<std::string> argv{R"(C:\Program Files\prog.exe)"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::optional<std::vector<std::string>> split =
        split_windows_command_line(windows_command_line(argv));
    // A line break is left to the system's own splitter.
    if (line.find('\n') != std::string::npos) {
      EXPECT_EQ(split, std::nullopt) << line;
    } else {
      EXPECT_EQ(split, argv) << line;
    }
  }
}

TEST(SplitWindowsCommandLine, FollowsTheSystemsRulesAndLeavesItTheDoubtfulLines) {
  using Words = std::vector<std::string>;
  const struct {
    std::string line;
    std::optional<Words> words;
  } cases[] = {
      {"prog", Words{"prog"}},
      {"prog  a\tb   ", Words{"prog", "a", "b"}},
      {R"("C:\a b\p.exe" x)", Words{R"(C:\a b\p.exe)", "x"}},
      {R"("C:\open)", Words{R"(C:\open)"}},
      // The program is read without escapes: its backslashes stay, even before a quote.
      {R"(C:\dir\ "a\"b")", Words{R"(C:\dir\)", R"(a"b)"}},
      {R"(p a\\"b c"d)", Words{"p", R"(a\b cd)"}},
      {R"(p a\\\"b)", Words{"p", R"(a\"b)"}},
      {R"(p a\\b\)", Words{"p", R"(a\\b\)"}},
      {R"(p "unclosed a b)", Words{"p", "unclosed a b"}},
      {R"(p "" "")", Words{"p", "", ""}},
      {R"(p a"b"c)", Words{"p", "abc"}},
      {"p \xc3\xa9t\xc3\xa9", Words{"p", "\xc3\xa9t\xc3\xa9"}},
      // Lines the system's splitters read in more than one way.
      {"", std::nullopt},
      {" p a", std::nullopt},
      {"p a\nb", std::nullopt},
      {R"(p "a""b")", std::nullopt},
      {R"(p """")", std::nullopt},
      {R"(p"q" a)", std::nullopt},
      {R"("p"q a)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_windows_command_line(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace velmor::platform
