// Every screen of an inspection read and checked in one list, the screens side by side on the
// program's worker threads: views by name, each view's own findings first, and a view that does
// not read as its one `hmi.read` error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "screens_fixture.hpp"

namespace velmor::test {
namespace {

class ScreenFindings : public ScreensFixture {};

TEST_F(ScreenFindings, ViewsByNameEachWithItsOwnFindingsFirst) {
  const std::filesystem::path line = inspection();
  // Twelve views, more than one thread's share: every other one with a view-level finding
  // before its element's.
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "v" + std::to_string(10 + i);
    std::string text = view_text(kUnboundGap);
    if (i % 2 == 0) {
      text.replace(text.find("[view]\n"), 7, "[view]\ncolumns = 30\n");
      expected.push_back("hmi/" + name +
                         ".view.toml:1:1: error: `view.columns` is 30, and a "
                         "view is laid out on 24 columns [hmi.layout]");
    }
    expected.push_back("hmi/" + name + ".view.toml:" + (i % 2 == 0 ? "8" : "7") +
                       ":1: error: gap: it is bound to nothing, so on the line it would show "
                       "nothing. Bind it to a number, a word, a yes/no, a status or a point "
                       "[hmi.binding]");
    write_screen(line, name + ".view.toml", text);
  }
  write_screen(line, "v30.view.toml", "view_version = 2\n");
  expected.push_back(
      "hmi/v30.view.toml:1:1: error: reading hmi/v30.view.toml: `view_version` is 2, and this "
      "engine reads version 1 [hmi.read]");

  const std::filesystem::path pipeline = line / "pipeline.toml";
  const Result<Pipeline> loaded = cli::open_hmi_pipeline(pipeline);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  std::vector<std::string> lines;
  for (const cli::FileFinding& finding : cli::read_views_for_run(pipeline, *loaded)) {
    lines.push_back(cli::format_finding(finding));
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace velmor::test
