/*
 * Resolves dotted references such as `tally.counts.fail` against a pipeline and compares the
 * type's name or the exact message that comes back, then compares the list of references a
 * pipeline offers. The tests on the fixture class read the `pipeline_` that SetUp loads anew
 * before each test, so the expected ids, outputs and types follow from the inspection text in the
 * fixture header. The last test builds its Pipeline by hand instead, because it needs deeper
 * records and a flow order that differs from the node table.
 */
#include "screens/member_reference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection_fixture.hpp"

namespace velmor::screens::test {
namespace {

using MemberReference = InspectionFixture;

// Ends the messages about an unknown node. The ids stand in the fixture's order, so adding,
// renaming or moving a node there changes this string.
const std::string kAllNodes = "It has: cam, place, geom, gap, result, tally, shown";

TEST_F(MemberReference, ResolvesToTheDeclaredTypeOrSaysWhatIsWrong) {
  struct Case {
    std::string text;
    std::string type_or_message;  // the type's name when it resolves
    // True by default, so a case that resolves needs just its text and its type.
    bool ok = true;
    // Set for a reference whose node does not exist. A known node with a wrong output or member
    // leaves it false.
    bool unfinished = false;
  };
  // `tally.counts.fail` goes from the node to its output `counts` and on to the record field
  // `fail`, which is f32. `result` alone stops at the node's first output, `verdict`, and so gives
  // status.
  const Case cases[] = {
      {"result.verdict", "status"},
      {"result.status", "run_status"},
      {"result.failed", "array<string>"},
      {"result", "status"},  // the node's first output
      {"cam", "image"},
      {"cam.image.red", "image"},
      {"place.fixture.x", "f32<px>"},
      {"geom.values.width", "any"},
      {"tally.counts.fail", "f32"},
      {"cam.imag", "`cam` has no output `imag`. It has: image, picture, status", false},
      // An output the node declares but does not work out is no output a screen can read.
      {"gap.margin", "`gap` has no output `margin`. It has: verdict, value, deviation, status",
       false},
      // A node with no outputs at all.
      {"shown", "`shown` has no output ``. It has: status", false},
      {"camera.image", "there is no node `camera` in this pipeline. " + kAllNodes, false, true},
      {"var.recipe", "there is no node `var` in this pipeline. " + kAllNodes, false, true},
      {"tally.counts.maybe",
       "`tally.counts.maybe`: the record has no field `maybe`. It has: pass, warn, fail, none",
       false},
      {"place.fixture.z", "`place.fixture.z`: a fixture has no member `z`", false},
      {"result.failed[]", "`result.failed[]`: a array<string> has no member `[]`", false},
      {"result.verdict.pass", "`result.verdict.pass`: a status has no member `pass`", false},
      {"result..verdict",
       "`result..verdict` is not a member reference: 'result..verdict' has an empty path segment",
       false},
  };
  for (const Case& c : cases) {
    const MemberResolution resolved = resolve_member(c.text, pipeline_);
    // Fatal on a mismatch, because `ok` decides whether the second column is read as a type name
    // or as a message.
    ASSERT_EQ(resolved.ok, c.ok) << c.text << ": " << resolved.message;
    if (c.ok) {
      EXPECT_EQ(value_type_name(resolved.type), c.type_or_message) << c.text;
    } else {
      EXPECT_EQ(resolved.message, c.type_or_message) << c.text;
    }
    // Compared for the references that resolve too, where it must stay false.
    EXPECT_EQ(resolved.unfinished, c.unfinished) << c.text;
  }
}

TEST_F(MemberReference, SegmentsAfterANonRecordFirstOutputNameAMissingOutput) {
  // `cam` has no output `red`, though its first output is a picture with a `red` member: a
  // member below the first output needs the output written.
  const MemberResolution resolved = resolve_member("cam.red", pipeline_);
  EXPECT_FALSE(resolved.ok);
  EXPECT_EQ(resolved.message, "`cam` has no output `red`. It has: image, picture, status");
  // Below a first output that is a record, its fields are reached without naming it.
  const MemberResolution field = resolve_member("geom.width", pipeline_);
  ASSERT_TRUE(field.ok) << field.message;
  EXPECT_EQ(value_type_name(field.type), "any");
}

// A record is listed itself and then its fields, so `geom.values` comes before
// `geom.values.width`. A fixture's members are not opened: `place.fixture.x` resolves but is not
// listed. `gap.margin` is absent because the inspection's `outputs` leaves it out, while
// `gap.status` is listed without being named there.
TEST_F(MemberReference, CandidatesListEachNodesListableOutputsThenItsStatus) {
  std::vector<std::string> listed;
  for (const MemberCandidate& candidate : member_candidates(pipeline_)) {
    listed.push_back(candidate.reference + " " + value_type_name(candidate.type));
  }
  const std::vector<std::string> expected = {"cam.image image",
                                             "cam.picture string",
                                             "cam.status run_status",
                                             "place.fixture fixture",
                                             "place.status run_status",
                                             "geom.values record",
                                             "geom.values.width any",
                                             "geom.status run_status",
                                             "gap.verdict status",
                                             "gap.value f32",
                                             "gap.deviation f32",
                                             "gap.status run_status",
                                             "result.verdict status",
                                             "result.failed array<string>",
                                             "result.absent array<string>",
                                             "result.status run_status",
                                             "tally.value f32",
                                             "tally.counts record",
                                             "tally.counts.pass f32",
                                             "tally.counts.warn f32",
                                             "tally.counts.fail f32",
                                             "tally.counts.none f32",
                                             "tally.status run_status",
                                             "shown.status run_status"};
  EXPECT_EQ(listed, expected);
}

// Record fields are listed three levels below an output and no deeper; nodes come in flow order,
// not in the order of the node table.
TEST(MemberCandidates, FollowTheFlowAndOpenRecordsThreeLevelsDeep) {
  // Wraps a type in a record of one field, so nested calls build the tree from the innermost type
  // outwards.
  auto record_of = [](const std::string& name, ValueType inner) {
    return ValueType::record({TypeField{name, std::move(inner)}});
  };
  // Four records deep: `tree.a.b.c` is at the limit and is listed, `tree.a.b.c.d` is one below it
  // and must be missing.
  const ValueType deep = record_of(
      "a", record_of("b", record_of("c", record_of("d", ValueType::of(ValueTypeKind::Int)))));
  Pipeline pipeline;
  pipeline.graph.nodes.resize(2);
  pipeline.graph.nodes[0].id = "later";
  pipeline.graph.nodes[1].id = "first";
  PortDecl output;
  output.name = "tree";
  output.port_type = deep;
  pipeline.graph.nodes[1].outputs.push_back(output);
  // Holds indexes into `nodes`, so node 1, `first`, is listed ahead of node 0. `later` has no
  // outputs and gives its status alone.
  pipeline.graph.order = {1, 0};
  std::vector<std::string> listed;
  for (const MemberCandidate& candidate : member_candidates(pipeline)) {
    listed.push_back(candidate.reference);
  }
  const std::vector<std::string> expected = {"first.tree",       "first.tree.a", "first.tree.a.b",
                                             "first.tree.a.b.c", "first.status", "later.status"};
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace velmor::screens::test
