// What cargo said, without its progress lines.
#include "node_builder/cargo_output.hpp"

#include <gtest/gtest.h>

namespace velmor::node_builder {
namespace {

TEST(KeepCargoLine, ProgressLinesAreLeftOut) {
  const struct {
    const char* line;
    bool kept;
  } cases[] = {
      {"    Updating crates.io index", false}, {"Locking 3 packages", false},
      {"      Adding foo v1.0.0", false},      {" Downloading crates ...", false},
      {"  Downloaded foo v1.0.0", false},      {"Blocking waiting for file lock", false},
      {"   Compiling foo v1.0.0", false},      {"   Vendoring foo v1.0.0", false},
      {"note: offline mode is on", false},     {"help: if this error is too confusing, ...", false},
      {"error: no matching package", true},    {"", true},
      {"updating lower case", true},           {"Caused by:", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_cargo_line(c.line), c.kept) << c.line;
}

TEST(CondenseCargoOutput, KeptLinesJoinedAndTrimmed) {
  EXPECT_EQ(condense_cargo_output("    Updating index\r\n\nerror: no\r\n\nCaused by:\n  x\n   "
                                  "Compiling y\n\n"),
            "error: no\n\nCaused by:\n  x");
  EXPECT_EQ(condense_cargo_output("   Locking 1 package\n"), "");
  EXPECT_EQ(condense_cargo_output("error: \xff bad\n"), "error: \xEF\xBF\xBD bad");
}

}  // namespace
}  // namespace velmor::node_builder
