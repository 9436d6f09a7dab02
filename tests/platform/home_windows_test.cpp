// The documents folder as the Windows build asks `reg` for it, with a recording stand-in alone on
// PATH in the place of the system's `reg`: the exact query, the folder it names used when it is
// one, the user's folder when it is not or the query says nothing, and the error without either.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/home.hpp"
#include "support/recording_stand_in.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(ProjectsFolderOnWindows, TheDocumentsFolderIsWhatRegNames) {
  test::RecordingStandIns stand_ins;
  stand_ins.alone_on_path();
  stand_ins.add("reg");
  stand_ins.env().unset("VELMOR_PROJECTS");
  const test::TempFolder& folder = stand_ins.folder();
  fs::create_directories(folder / "My Documents");
  fs::create_directories(folder / "profile" / "Documents");

  const std::string key =
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  auto reg_output = [&](const fs::path& named) {
    return "\r\n" + key + "\r\n    Personal    REG_SZ    " + named.string() + "\r\n\r\n";
  };
  const struct {
    std::string output;
    int exit_code;
    fs::path expected;
  } cases[] = {
      {reg_output(folder / "My Documents"), 0, folder / "My Documents" / "Velmor Projects"},
      {reg_output(folder / "gone"), 0, folder / "profile" / "Documents" / "Velmor Projects"},
      {"", 1, folder / "profile" / "Documents" / "Velmor Projects"},
  };
  stand_ins.env().set("USERPROFILE", (folder / "profile").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    stand_ins.answer(c.output, c.exit_code);
    const Result<fs::path> made = projects_folder();
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(*made, fs::canonical(c.expected));
  }

  stand_ins.answer("", 1);
  stand_ins.env().unset("USERPROFILE");
  const Result<fs::path> none = projects_folder();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "no Documents or home folder to offer; set VELMOR_PROJECTS to the folder new "
            "inspections go in");

  const std::string query =
      "query \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\" /v "
      "Personal";
  const std::vector<std::string> runs = stand_ins.runs();
  ASSERT_EQ(runs.size(), 4u);
  for (const std::string& run : runs) EXPECT_TRUE(run.ends_with(query)) << run;
}

}  // namespace
}  // namespace velmor
