// Names the user types for what the program makes, and upload names, judged by the one rule.
#include "base/outside_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "os/build_target.hpp"

namespace velmor {
namespace {

TEST(OutsideNames, AMadePathIsRefusedOnWindowsWhenAPartIsReservedOrEndsInADotOrASpace) {
  const struct {
    const char* path;
    std::string message;  // by Windows' rules; empty when the path passes
  } cases[] = {
      {"CON",
       "`CON`: `CON` is reserved on Windows, which keeps CON, PRN, AUX, NUL, COM0 to COM9, LPT0 "
       "to LPT9, CONIN$ and CONOUT$ (with or without an extension, in any letter case) for "
       "devices: what is written under it goes to the device and is lost. Choose another name."},
      {"work/aux.velmor", "`work/aux.velmor`: `aux.velmor` is reserved on Windows"},
      {"lpt3/x", "`lpt3/x`: `lpt3` is reserved on Windows"},
      {"a.",
       "`a.`: `a.` ends in a dot or a space, which Windows drops from a name, so it would become "
       "another name there. Choose a name that ends in a letter or a digit."},
      {"a ", "`a `: `a ` ends in a dot or a space"},
      {"out/x.velmor:s",
       "`out/x.velmor:s`: `x.velmor:s` holds a `:`, which Windows reads as the start of a stream "
       "name: what is written goes into a hidden stream of the file before the `:`, not into a "
       "file of this name. Choose a name without `:`."},
      {"o:s",
       "`o:s` holds a `:`, which Windows reads as a drive: `o:s` names `s` in whatever folder "
       "drive o: was last in, not a file of this name. Give the whole path (`o:\\...`), or a "
       "name without `:`."},
      {"C:/work/out.velmor", ""},
      {"../seat-check", ""},
      {"./x/seat.check", ""},
      {"/abs/path/out.velmor", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(check_made_path(c.path, os::NameRules::both).ok());
    const Status judged = check_made_path(c.path, os::NameRules::windows);
    if (c.message.empty()) {
      EXPECT_TRUE(judged.ok()) << judged.error().text();
    } else {
      ASSERT_FALSE(judged.ok());
      EXPECT_EQ(judged.error().text().rfind(c.message, 0), 0u) << judged.error().text();
    }
  }
  // The rules of this build.
  EXPECT_EQ(check_made_path("NUL").ok(), !os::built_for_windows());
}

TEST(OutsideNames, AnUploadNameIsOnePlainName) {
  for (const char* name : {"a.velmor", "seat check.velmor", ".x"}) {
    EXPECT_TRUE(check_outside_file_name(name).ok()) << name;
  }
  for (const char* name : {"", ".", "..", "a/b.velmor", "a\\b.velmor", "C:a.velmor", "a.velmor:s",
                           "\\\\srv\\x.velmor"}) {
    const Status judged = check_outside_file_name(name);
    ASSERT_FALSE(judged.ok()) << name;
  }
  EXPECT_EQ(check_outside_file_name("..").error().text(),
            "`..` is not a plain file name: a name from outside holds no `/`, `\\`, `:`, NUL byte, "
            "`.` or `..`, so that it names a file in this folder and nowhere else.");
  EXPECT_EQ(check_outside_file_name("NUL.velmor").ok(), !os::built_for_windows());
  // Longer than a file name can be on either system.
  EXPECT_TRUE(check_outside_file_name(std::string(248, 's') + ".velmor").ok());
  const std::string too_long = std::string(249, 's') + ".velmor";
  EXPECT_EQ(check_outside_file_name(too_long).error().text(),
            "`" + too_long +
                "` is 256 bytes long, longer than a file name can be (255 bytes on Linux, 255 "
                "UTF-16 units on Windows). Choose a shorter name.");
}

TEST(OutsideNames, WindowsComparesNamesInSimpleUpperCase) {
  EXPECT_EQ(windows_name_key("Models/a.PNG"), windows_name_key("models/A.png"));
  EXPECT_EQ(windows_name_key("\xC3\xA9t\xC3\xA9"), windows_name_key("\xC3\x89T\xC3\x89"));  // été
  // One character for one: ß is not SS on Windows.
  EXPECT_NE(windows_name_key("stra\xC3\x9F"
                             "e"),
            windows_name_key("STRASSE"));
}

}  // namespace
}  // namespace velmor
