// The one rule for names from outside: what both systems refuse, and what Windows alone refuses.
#include "os/name_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmor::os {
namespace {

struct Case {
  std::string name;
  NameFault both;     // by the rules of both systems
  NameFault windows;  // by Windows' rules
  std::string part;   // the part the Windows verdict names
};

TEST(NameRule, JudgesEveryNameByBothSystemsAndByWindows) {
  using F = NameFault;
  std::string accented;
  for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";
  const Case cases[] = {
      {"pipeline.toml", F::none, F::none, ""},
      {"models/m.onnx", F::none, F::none, ""},
      {".hidden/x", F::none, F::none, ""},
      {"", F::empty, F::empty, ""},
      {std::string("a\0b", 3), F::nul, F::nul, std::string("a\0b", 3)},
      {"/etc/x", F::absolute, F::absolute, "/etc/x"},
      {"\\\\srv\\share\\x", F::absolute, F::absolute, "\\\\srv\\share\\x"},
      {"\\x", F::absolute, F::absolute, "\\x"},
      {"C:x", F::absolute, F::absolute, "C:x"},
      {"c:/x", F::absolute, F::absolute, "c:/x"},
      // A `:` past a drive names a stream of the file before it.
      {"a.txt:stream", F::stream, F::stream, "a.txt:stream"},
      {"x:y", F::absolute, F::absolute, "x:y"},  // the drive X, read from where it is
      {"xy:z", F::stream, F::stream, "xy:z"},
      {"d/x:y", F::stream, F::stream, "d/x:y"},
      {"1:x", F::stream, F::stream, "1:x"},
      {"../x", F::dot_part, F::dot_part, ".."},
      {"..\\evil", F::dot_part, F::dot_part, ".."},
      {"sub\\..\\..\\evil", F::dot_part, F::dot_part, ".."},
      // A `.` part stays where it is, unlike `..`, which steps out.
      {"a/./b", F::dot_step, F::dot_step, "."},
      {"a/b/.", F::dot_step, F::dot_step, "."},
      {"./x", F::dot_step, F::dot_step, "."},
      {"./../x", F::dot_part, F::dot_part, ".."},
      {"a/.\\b", F::dot_step, F::dot_step, "."},
      {"a//b", F::empty_part, F::empty_part, "a//b"},
      {"a/", F::empty_part, F::empty_part, "a/"},
      {"a\\b", F::backslash, F::backslash, "a\\b"},
      // A part over 255 bytes, which Linux cannot hold, is refused by both: 128 two-byte
      // characters are 128 UTF-16 units, but a package is one format.
      {std::string(255, 'n'), F::none, F::none, ""},
      {"d/" + std::string(256, 'n') + "/x", F::too_long, F::too_long, std::string(256, 'n')},
      {accented, F::too_long, F::too_long, accented},
      // A step out is told before an empty part and a device found earlier in the name.
      {"NUL//../x", F::dot_part, F::dot_part, ".."},
      {"a./b", F::none, F::trailing_dot, "a."},
      {"d/b ", F::none, F::trailing_dot, "b "},
      {"aux.txt", F::none, F::device, "aux.txt"},
      {"COM1.png", F::none, F::device, "COM1.png"},
      {"d/NUL", F::none, F::device, "NUL"},
      {"con", F::none, F::device, "con"},
      {"Prn.tar.gz", F::none, F::device, "Prn.tar.gz"},
      {"nul .txt", F::none, F::device, "nul .txt"},
      {"lpt0", F::none, F::device, "lpt0"},
      {"LPT9.x", F::none, F::device, "LPT9.x"},
      {"com\xC2\xB9", F::none, F::device, "com\xC2\xB9"},
      {"conin$", F::none, F::device, "conin$"},
      {"CONOUT$.log", F::none, F::device, "CONOUT$.log"},
      // Names that only look like devices.
      {"console", F::none, F::none, ""},
      {"com10", F::none, F::none, ""},
      {"lpt", F::none, F::none, ""},
      {"nul-check/x", F::none, F::none, ""},
      {"a.nul", F::none, F::none, ""},
      {".con", F::none, F::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_relative_name(c.name, NameRules::both).fault, c.both);
    const NameVerdict windows = judge_relative_name(c.name, NameRules::windows);
    EXPECT_EQ(windows.fault, c.windows);
    if (c.windows != NameFault::none) {
      EXPECT_EQ(windows.part, c.part);
    }
  }
}

TEST(NameRule, AUserPartIsJudgedByWindowsRefusalsAlone) {
  EXPECT_EQ(windows_part_fault("CON"), NameFault::device);
  EXPECT_EQ(windows_part_fault("a."), NameFault::trailing_dot);
  EXPECT_EQ(windows_part_fault("a "), NameFault::trailing_dot);
  EXPECT_EQ(windows_part_fault("x.velmor:s"), NameFault::stream);
  for (const char* part : {".", "..", "", "seat-check", "a.b"}) {
    EXPECT_EQ(windows_part_fault(part), NameFault::none) << part;
  }
}

}  // namespace
}  // namespace velmor::os
