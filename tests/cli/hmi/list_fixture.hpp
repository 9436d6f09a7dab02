// The screen listing tests' inspection in the folder `line`: the bundled example, which makes one
// product and grants nothing, until a test asks for the shared screens inspection instead.
#pragma once

#include <string>
#include <string_view>

#include "cli/hmi/hmi_fixture.hpp"

namespace velmor::test {

class ListInspectionTest : public HmiFolderTest {
 protected:
  // Replaces the example with the screens inspection and gives it as a program argument.
  std::string make_inspection() const { return inspection("line").string(); }
  void write_view(const std::string& name, std::string_view text) const {
    write_screen(root_ / "line", name + ".view.toml", text);
  }
};

}  // namespace velmor::test
