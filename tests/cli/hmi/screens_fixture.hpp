// The inspection the screen tests work on, written by each test into a folder of its own: a camera
// reading a picture file, a tolerance on a measurement, the verdict that judges it (with its
// `failed` and `absent` lists), a counter of rejects, an Annotations node, a setting granted to
// the floor at each of `adjust`, `select` and `reset`, and two products. Screens are written into
// its `hmi` folder as a test needs them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "support/test_data.hpp"

namespace velmor::test {

// `fix.x` is granted `adjust`, `rejects.count_when` `select` and `rejects.name` `reset`; `gap.max`
// is a tolerance limit. The lint finds nothing in it.
inline constexpr std::string_view kScreensPipeline = R"toml(format_version = 2
default_variant = "small"

[[variant]]
id = "small"
label = "Small part"
set = { "fix.x" = 1.0 }

[[variant]]
id = "big"
set = { "fix.x" = 5.0 }

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "fix"
type = "fixture_source"
next = "geom"
params = { x = 1.0 }

[node.authority.x]
operator = "adjust"
min = 0.0
max = 10.0
reason = "the stop moves"

[[node]]
id = "geom"
type = "math"
next = "gap"
params = { out = [{ name = "chars", expression = "length(cam.picture)" }] }

[[node]]
id = "gap"
type = "tolerance"
next = "result"
params = { value = "geom.values.chars", min = 1.0, max = 20.0 }

[[node]]
id = "result"
type = "verdict"
next = "rejects"
params = { checks = ["gap.verdict"] }

[[node]]
id = "rejects"
type = "counter"
next = "marks"
params = { verdict = "result.verdict", count_when = "fail", name = "rejects" }

[node.authority.count_when]
operator = "select"

[node.authority.name]
operator = "reset"

[[node]]
id = "marks"
type = "annotate"
params = { image = "cam.image", show = ["gap"] }
)toml";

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
