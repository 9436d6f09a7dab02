#include "platform/os_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

// On Windows the system's own version names it, and os-release is not read.
TEST(OsText, ThePrettyNameOfOsRelease) {
  test::TempFolder folder;
  if (os::built_for_windows()) {
    EXPECT_TRUE(os_text(folder / "missing").starts_with("Windows"));
    return;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=\n", ""},
      {"PRETTY_NAME='Arch'\n", "'Arch'"},
      {"PRETTY_NAME=Plain \"inner\" \\x\n", "Plain \"inner\" \\x"},
      {" PRETTY_NAME=\"spaced\"\npretty_name=\"lower\"\n", "Linux"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "first"},
      {"PRETTY_NAME=\"\"\"crlf\"\r\nX=1\r\n", "crlf"},
      {"PRETTY_NAME=last", "last"},
      {"PRETTY_NAME=\"\xFF\"\n", "Linux"},
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(os_text(folder.write("os-release", text)), name) << text;
  }
  EXPECT_EQ(os_text(folder / "missing"), "Linux");
}

TEST(OsText, WindowsVersionsFromVer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\r\nMicrosoft Windows [Version 10.0.22631.4602]\r\n", "Windows 11"},
      {"Microsoft Windows [Version 10.0.19045.5247]", "Windows 10"},
      {"Microsoft Windows [Version 6.3.9600]", "Windows"},
      {"1.2 then 10.0.", "Windows 10"},
      {"no version here", "Windows"},
      {"", "Windows"},
  };
  for (const auto& [ver, name] : cases) EXPECT_EQ(windows_name_from_ver(ver), name) << ver;
}

}  // namespace
}  // namespace velmor
