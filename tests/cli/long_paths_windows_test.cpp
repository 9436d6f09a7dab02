// An inspection folder deeper than Windows' old 260-character limit: `new` makes it, `run` finds
// its picture in it, `pack` packs it and `draft` saves it and saves a copy beside it, as they do in
// any other folder. Wine reaches such names in any form, so this shows that nothing on the way
// stops at the limit; tests/windows/cases.md says what Windows itself does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "package/package.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// The name the system's wide calls take for a path past 260 characters.
fs::path long_form(const fs::path& path) {
  return fs::path(L"\\\\?\\" + fs::absolute(path).lexically_normal().wstring());
}

TEST(LongPaths, ADeepInspectionIsMadeRunPackedAndSaved) {
  const test::TempFolder folder("long-paths");
  const fs::path parent = folder / std::string(120, 'a') / std::string(120, 'b');
  const fs::path inspection = parent / "insp";
  ASSERT_GT(fs::absolute(inspection).wstring().size(), 280U);
  fs::create_directories(long_form(parent));

  const test::ProgramOutput made = test::run_program({"new", "insp", "--at", path_utf8(parent)});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::vector<std::uint8_t> pixels(64, 90);
  const Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 8, 8, 1);
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(
      write_file(long_form(inspection / "frame.png"), std::string(png->begin(), png->end())).ok());

  const test::ProgramOutput run = test::run_program({"run", path_utf8(inspection)});
  // The starter inspection judges nothing yet (exit 2); its camera reads the picture.
  EXPECT_NE(run.out.find("cam [ok]\n"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("    picture = frame.png\n"), std::string::npos) << run.out;

  const fs::path package = folder / "insp.velmor";
  const test::ProgramOutput pack =
      test::run_program({"pack", path_utf8(inspection), "-o", path_utf8(package)});
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  const Result<PackageIndex> index = read_package_index(package);
  ASSERT_TRUE(index.ok()) << index.error().text();
  std::vector<std::string> paths;
  for (const PackageIndexEntry& entry : index->files) paths.push_back(entry.path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "frame.png"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "pipeline.toml"), paths.end());

  // A draft is made, changed and saved back, then saved as a new inspection beside the first.
  const std::string pipeline = path_utf8(inspection / "pipeline.toml");
  const test::ProgramOutput drafted = test::run_program({"draft", pipeline});
  ASSERT_EQ(drafted.exit_code, 0) << drafted.err;
  const fs::path draft = long_form(inspection / ".pipeline.draft.toml");
  const Result<std::string> text = read_file(draft);
  ASSERT_TRUE(text.ok()) << text.error().text();
  ASSERT_TRUE(write_file(draft, *text + "# saved from the draft\n").ok());
  const test::ProgramOutput saved = test::run_program({"draft", pipeline, "--save"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const Result<std::string> written = read_file(long_form(inspection / "pipeline.toml"));
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_NE(written->find("# saved from the draft\n"), std::string::npos) << *written;
  const test::ProgramOutput copied =
      test::run_program({"draft", pipeline, "--save-as", "copy", "--at", path_utf8(parent)});
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_TRUE(fs::is_regular_file(long_form(parent / "copy" / "pipeline.toml"))) << copied.out;
}

}  // namespace
}  // namespace velmor::cli
