// The text of `audit` for one type and the summary line of every type, built in-process from a
// test manifest with gaps of several rules.
#include <string>

#include <gtest/gtest.h>

#include "cli/inspect/audit_command.hpp"
#include "manifest/manifest_load.hpp"

namespace velmor::cli {
namespace {

// No icon and no check; four parameters, three with a hint, one of them a template without
// `file_in` and one without a group; two inputs, one with a hint; a port without a guide; a
// guide with a dash.
constexpr const char* kGappy = R"toml(manifest_version = 1

[type]
id = "gappy"
name = "Gappy"
plugin = "test-nodes"
version = "0.1.0"
category = "Measurements"
summary = "Finds gaps."

[[input]]
name = "image"
types = ["image"]
hint = "The picture."

[[input]]
name = "mask"
types = ["image"]

[[param]]
path = "a"
type = "f32"
dimension = "count"
group = "General"
hint = "One."
guide = "Set it once — then leave it."

[[param]]
path = "b"
type = "f32"
dimension = "count"
group = "General"
hint = "Two."

[[param]]
path = "shape"
type = "string"
template = true
group = "General"
hint = "Three."

[[param]]
path = "d"
type = "f32"
dimension = "count"

[[port]]
name = "out"
type = "int"
)toml";

constexpr const char* kManual =
    "\nby hand\tnothing above scores these, and they are where the last four bugs were\n"
    "\tAdd it from the palette. Does it go on the chart, and does the panel open?\n";

TEST(AuditText, GapsUnderTheirRulesThenTheManualQuestions) {
  Result<Manifest> manifest = manifest_load(kGappy);
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  const AuditReport report = audit_run(*manifest);
  const std::string text = audit_type_text(report);
  const std::string gaps =
      "icon\tadd `icon` to [type]: the inner markup of a 24x24 SVG\n\ttype\n"
      "check\tadd a [[check]] that refuses a static mistake at author time\n\ttype\n"
      "hint\tadd `hint`: one plain sentence, at most 140 characters\n\tparam d\n\tinput mask\n"
      "group\tadd `group`: which settings pane this belongs in\n\tparam d\n"
      "port_guide\tadd `guide`: what this port means to whoever reads the result\n\tport out\n"
      "dash\treplace the dash: a colon, a full stop, or brackets\n"
      "\tparam a guide\tSet it once — then leave it.\n"
      "gesture\tadd `file_in` naming the parameter that holds the folder, so the panel offers "
      "what is in it instead of a box to type a path into\n\tparam shape\n";
  EXPECT_EQ(text.substr(0, gaps.size()), gaps);
  EXPECT_EQ(text.substr(gaps.size(), std::string(kManual).size()), kManual);
  // Four parameters with three hints and two inputs with one: 4 of 6; the gesture count comes
  // before the group count.
  EXPECT_EQ(audit_summary_line(report),
            "gappy\t4 params\t4/6 hints\t1 icon, 1 check, 2 hint, 1 gesture, 1 group, "
            "1 port_guide, 1 dash");
}

}  // namespace
}  // namespace velmor::cli
