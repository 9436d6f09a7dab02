// The inspection the screen tests work on (screens_pipeline.hpp), written by each test into a
// folder of its own with the picture its camera reads; screens are written into its `hmi` folder
// as a test needs them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hmi/screens_pipeline.hpp"
#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "support/test_data.hpp"

namespace velmor::test {

// A view file: the version, a `[view]` table with the title, then `elements` (`[[element]]`
// tables) as given.
inline std::string view_text(std::string_view elements, std::string_view title = "Line") {
  std::string text = "view_version = 1\n\n[view]\ntitle = \"" + std::string(title) + "\"\n";
  if (!elements.empty()) text += "\n" + std::string(elements);
  return text;
}

// A light bound to the verdict with all four words: it has no finding.
inline constexpr std::string_view kGoodLight = R"toml([[element]]
id = "light"
kind = "verdict_light"
at = { col = 0, row = 0, w = 8, h = 4 }
bind = "result.verdict"
states = { pass = "PASS", warn = "CHECK", fail = "FAIL", none = "NOT CHECKED" }
)toml";

// A value `gap` without a binding at col 8, row 0: one unfinished error, nothing else.
inline constexpr std::string_view kUnboundGap = R"toml([[element]]
id = "gap"
kind = "value"
at = { col = 8, row = 0, w = 6, h = 2 }
)toml";

class ScreensFixture : public ProgramFolderTest {
 protected:
  // Writes the inspection in the folder `name` (pipeline.toml and its picture) and gives the
  // folder.
  std::filesystem::path inspection(const std::string& name = "line",
                                   std::string_view pipeline = kScreensPipeline) const {
    folder_.write_pipeline(pipeline, name);
    folder_.copy_in(source_file("examples/hello/part.png"),
                    std::filesystem::path(name) / "part.png");
    return root_ / name;
  }
  // Writes `hmi/<file>` of the inspection and gives its path.
  std::filesystem::path write_screen(const std::filesystem::path& inspection,
                                     const std::string& file, std::string_view text) const {
    return folder_.write(inspection / "hmi" / file, text);
  }
  std::string read(const std::filesystem::path& file) const { return folder_.read(file); }

  ProgramOutput velmor(const std::vector<std::string>& args) const { return run_program(args); }
};

}  // namespace velmor::test
