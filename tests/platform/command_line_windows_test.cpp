// The program's own reading of a Windows command line beside the system's, and the system
// functions loaded on first use.
#include "os/windows_api.hpp"
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_cases.hpp"
#include "platform/command_line.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace {

std::vector<std::string> system_split(const std::string& line) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(win32::wide_of(line).c_str(), &count);
  EXPECT_NE(words, nullptr);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win32::utf8_of_wide(words[i]));
  ::LocalFree(words);
  return out;
}

TEST(CommandLineWords, ReadLinesAsTheSystemDoes) {
  std::vector<std::string> lines{
      R"(prog "a\"b" c\\d "e f\\" "" g"h"i)",
      R"("C:\Program Files\p.exe" x\\\"y "unclosed)",
      R"(C:\dir\ "a b")",
      // Lines the program leaves to the system's splitter.
      R"(p "a""b" c)",
      R"(p """" x)",
      R"(p"q" a)",
      " p a",
      "p a\nb",
  };
  for (const auto& [arguments, line] : test_command_line::quoting_cases()) {
    lines.push_back("prog.exe " + line);
  }
  for (const std::string& line : lines) {
    const Result<std::vector<std::string>> words =
        win32::command_line_words(win32::wide_of(line).c_str());
    ASSERT_TRUE(words.ok()) << line;
    EXPECT_EQ(*words, system_split(line)) << line;
    const std::optional<std::vector<std::string>> own = split_windows_command_line(line);
    if (own) {
      EXPECT_EQ(*own, *words) << line;
    }
  }
}

TEST(SystemFunction, NamesWhatIsMissing) {
  const Result<void*> found = win32::system_function(L"kernel32.dll", "GetCurrentProcessId");
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, reinterpret_cast<void*>(&::GetCurrentProcessId));

  const Result<void*> no_library = win32::system_function(L"velmor-absent.dll", "Anything");
  ASSERT_FALSE(no_library.ok());
  EXPECT_NE(no_library.error().text().find("cannot load the system library velmor-absent.dll"),
            std::string::npos)
      << no_library.error().text();

  const Result<void*> no_function = win32::system_function(L"kernel32.dll", "VelmorAbsent");
  ASSERT_FALSE(no_function.ok());
  EXPECT_EQ(no_function.error().text(),
            "the system library kernel32.dll has no function VelmorAbsent");
}

}  // namespace
}  // namespace velmor::platform
