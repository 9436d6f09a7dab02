// The screen listing tests' inspections: the shared screens inspection, and a one-product one
// without grants, each run on through `velmor hmi`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/hmi/screens_fixture.hpp"

namespace velmor::test {

// The bundled example's camera and verdict: one product, nothing granted.
inline constexpr std::string_view kPlainInspection = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "result"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture == 'part.png'" }
)toml";

class ListInspectionTest : public ScreensFixture {
 protected:
  // Writes the inspection into the folder `line` and gives it as a program argument.
  std::string make_inspection(std::string_view pipeline = kScreensPipeline) {
    return inspection("line", pipeline).string();
  }
  void write_view(const std::string& name, std::string_view text) {
    write_screen(root_ / "line", name + ".view.toml", text);
  }
  ProgramOutput hmi(std::vector<std::string> words) const {
    words.insert(words.begin(), "hmi");
    return velmor(words);
  }
};

}  // namespace velmor::test
