// The screen listing tests' inspections, run on through `velmor hmi`: the shared screens
// inspection, or the bundled example, which makes one product and grants nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/hmi/screens_fixture.hpp"

namespace velmor::test {

class ListInspectionTest : public ScreensFixture {
 protected:
  // Writes the screens inspection into the folder `line` and gives it as a program argument.
  std::string make_inspection() const { return inspection("line").string(); }
  // The bundled example copied into the folder `line`.
  std::string make_example_inspection() const {
    folder_.copy_in(source_file("examples/hello/pipeline.toml"), "line/pipeline.toml");
    folder_.copy_in(source_file("examples/hello/part.png"), "line/part.png");
    return path("line");
  }
  void write_view(const std::string& name, std::string_view text) const {
    write_screen(root_ / "line", name + ".view.toml", text);
  }
  ProgramOutput hmi(std::vector<std::string> words) const {
    words.insert(words.begin(), "hmi");
    return velmor(words);
  }
};

}  // namespace velmor::test
