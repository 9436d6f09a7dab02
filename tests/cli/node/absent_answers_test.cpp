// The sentence that says why a tried node left its answers absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/node/absent_answers.hpp"
#include "cli/node/probe_node.hpp"
#include "manifest/manifest_load.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

constexpr std::string_view kFoundNothing =
    "The node looked and found nothing to answer with, so it left those answers unset: absent, "
    "never a zero.";

// Two region parameters, one nested, and a number in between.
Manifest two_regions() {
  return manifest_load(test::node_manifest("areas", R"([[input]]
name = "image"
types = ["image"]
[[param]]
path = "look.first"
type = "region"
[[param]]
path = "limit"
type = "int"
dimension = "count"
default = 3
[[param]]
path = "second"
type = "region"
)"))
      .value();
}

// A 4 by 4 rectangle centred at (x, y): whole pixels x - 2 up to x + 3, one past the last.
std::string rect(int x, int y) {
  return "{ kind = \"rect\", center = { x = " + std::to_string(x) + ", y = " + std::to_string(y) +
         " }, size = { width = 4, height = 4 } }";
}

std::string off(const std::string& path, int x0, int x1, int y0, int y1) {
  return "`" + path + "` lies off the picture: it spans x " + std::to_string(x0) + " to " +
         std::to_string(x1) + " and y " + std::to_string(y0) + " to " + std::to_string(y1) +
         ", and the picture is 20 \u00d7 10. Nothing was looked at, so every answer is absent.";
}

TEST(ExplainAbsentAnswers, TheFirstRegionThatExplainsIt) {
  struct Case {
    std::string settings;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"", std::string(kFoundNothing)},
      {"limit = 5", std::string(kFoundNothing)},
      // Wholly left of the picture (x1 = 0) lies off it; one more column (x1 = 1) does not.
      {"second = " + rect(-3, 4), off("second", -5, 0, 2, 7)},
      {"second = " + rect(-2, 4), std::string(kFoundNothing)},
      {"second = " + rect(22, 4), off("second", 20, 25, 2, 7)},
      {"second = " + rect(4, 12), off("second", 2, 7, 10, 15)},
      {"second = " + rect(4, -3), off("second", 2, 7, -5, 0)},
      // A region that only takes away adds nothing to look at.
      {"second = { shape = [{ op = \"subtract\", kind = \"rect\", center = { x = 5, y = 5 }, size "
       "= { width = 2, height = 2 } }] }",
       "`second` is empty, so nothing was looked at and every answer is absent."},
      // A setting that is no region is passed over, and the next region may still explain.
      {"look = { first = 7 }\nsecond = " + rect(32, 4), off("second", 30, 35, 2, 7)},
      {"look = 7\nsecond = " + rect(32, 4), off("second", 30, 35, 2, 7)},
      // Two that explain: the first in the manifest's order.
      {"second = " + rect(32, 4) + "\nlook = { first = " + rect(-5, 2) + " }",
       off("look.first", -7, -2, 0, 5)},
  };
  const Manifest manifest = two_regions();
  for (const Case& c : cases) {
    const toml::Value settings = toml::parse_value(c.settings).value();
    EXPECT_EQ(explain_absent_answers(manifest, settings, 20, 10), c.sentence) << c.settings;
  }
}

}  // namespace
}  // namespace velmor::cli
