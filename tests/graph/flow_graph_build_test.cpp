/*
 * Drives the flow builder with small hand-made flowcharts and pins the exact problems, messages
 * and graph facts that come back. Node entries are put together through a chained helper, gathered
 * into a vector and passed to `flow_graph_build`, which takes a start, variables and an optional
 * problem list. With a list the build is tolerant: it records problems and still returns a graph.
 * With a null pointer it is strict and fails on the first problem. Later tests look inside the
 * built graph at settled wires, per-item flags and run order, then cover the search functions and
 * small helpers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "flow_fixture.hpp"
#include "graph/flow_graph.hpp"
#include "graph/flow_graph_search.hpp"
#include "graph/flow_run.hpp"

namespace velmor {
namespace {

using namespace flow_fixture;

// The build tests never depend on an answer from a node, so both overrides return empty results.
// What matters here is the traits handed to the base class, because the builder's refusals of
// per-item runs depend on them.
class PlainNode : public Node {
 public:
  explicit PlainNode(NodeTraits traits) : Node(std::move(traits)) {}
  Result<NodePorts> configure(const toml::Value&) override { return NodePorts{}; }
  Result<NodeAnswer> run(const NodeInputs&) override { return NodeAnswer{}; }
};

// Builds one node entry of a test flowchart.
struct N {
  // The entry under construction. `table` moves it out of the helper, so a helper is spent once it
  // has been passed there.
  NodeEntry e;
  // Kept beside the node because `PlainNode` takes its traits by value when it is made. Changing
  // this field alone would not reach a node that already exists, so the trait setters change it
  // and then make the node again.
  NodeTraits traits;

  explicit N(std::string id, std::string type = "plain") {
    e.id = std::move(id);
    e.type_id = std::move(type);
    e.node = std::make_unique<PlainNode>(traits);
  }
  // The chained setters work on a temporary and return a reference to that same temporary. The
  // chain must therefore be consumed within one full expression, as the calls inside `table(...)`
  // do; binding the result to a reference for later use would dangle.
  N&& to(std::string target) && {
    e.next = Arrows::to(std::move(target));
    return std::move(*this);
  }
  N&& arrows(std::vector<Branch> branches) && {
    e.next = Arrows::table(std::move(branches));
    return std::move(*this);
  }
  // Sets the branch names the type has, separately from the arrows the file draws. Keeping the two
  // apart lets a case give a type `pass` and `fail` while its arrows say `true` and `false`.
  N&& decides(std::vector<std::string> names) && {
    e.branches = std::move(names);
    return std::move(*this);
  }
  // With `worked_out` false the port is still declared but its value is not produced, which a
  // reader must be refused for with a different message than for a port that does not exist.
  N&& out(std::string name, ValueType type = ValueType::any(), bool worked_out = true) && {
    e.outputs.push_back(output_port(std::move(name), std::move(type), worked_out));
    return std::move(*this);
  }
  // An input fed by the given reference texts: none, one, or a list when variadic.
  N&& in(std::string name, ValueType type, std::vector<std::string> refs,
         bool variadic = false) && {
    // Inputs and wires are parallel lists: the wire at index i feeds the input at index i. Both
    // pushes have to happen together, or later inputs would be read with the wrong wire. The port
    // is required, as the `true` says.
    e.inputs.push_back(input_port(std::move(name), std::move(type), true, variadic));
    e.wires.push_back(wire_of(refs, variadic));
    return std::move(*this);
  }
  // A node of a type with these traits in place of the plain one.
  N&& gathers() && {
    traits.gathers = true;
    // A new node replaces the old one so that it carries the changed traits. Since the flag stays
    // set in `traits`, chaining both trait setters gives a node with both flags.
    e.node = std::make_unique<PlainNode>(traits);
    return std::move(*this);
  }
  N&& writes_controller() && {
    traits.writes_controller = true;
    e.node = std::make_unique<PlainNode>(traits);
    return std::move(*this);
  }
  N&& replicate(std::string region) && {
    toml::Table inner;
    inner.add("replicate", toml::Value::string("x"));
    // The parameters are turned into a table only when they are not one yet, so a second region is
    // added next to the first. The text stored under `replicate` is a dummy: the reference that
    // the problem messages quote comes from the wire given to `in`.
    if (!e.params.is_table()) e.params = toml::Value::table({});
    e.params.as_table().add(std::move(region), toml::Value::table(std::move(inner)));
    return std::move(*this);
  }
};

template <typename... Nodes>
std::vector<NodeEntry> table(Nodes&&... nodes) {
  // Entries own their node through a `unique_ptr` and cannot be copied, which rules out a braced
  // initializer list. The fold pushes them one by one from left to right, so argument order is
  // file order and index 0 is the first node written.
  std::vector<NodeEntry> out;
  (out.push_back(std::move(nodes.e)), ...);
  return out;
}

// One float variable, shared by the whole table of cases. It allows a good read of `var.limit`, a
// read with the wrong type, and a read of a name that is not declared.
std::vector<Variable> limit_variable() {
  return {{"limit", VariableKind::Float, Scalar{1.0, {}, false}, false}};
}

struct Expected {
  std::string code;
  // Empty when the problem belongs to the flow as a whole, as with `no_start`, and a node id when
  // it can be pinned to one node.
  std::optional<std::string> node;
  std::string message;
};

struct Case {
  std::string name;
  // A factory and not a ready vector, because each case is built twice, tolerant and strict, and a
  // build consumes its move-only entries.
  std::function<std::vector<NodeEntry>()> nodes;
  std::optional<std::string> start;
  // In the order the builder reports them. The strict build is checked against the first element,
  // so this order matters beyond the tolerant comparison.
  std::vector<Expected> problems;
};

const std::string kLoopTail =
    ".\nA loop is representable -- the format allows the arrow -- but the `loop` node that says "
    "how many times and what a member reference means on the third pass is not built yet, so the "
    "engine refuses it rather than running one pass and calling it done.";

// The table behind the problem test. An entry holds a name, the nodes, the start and the expected
// problems; an empty list means that the flowchart must also pass the strict build.
std::vector<Case> problem_cases() {
  const ValueType f32 = ValueType::f32();
  // An f32 measured in a count. It has the same value type as the plain f32 above but a different
  // dimension, so feeding one with the other tests the unit check and not the type check.
  const ValueType count = ValueType::f32(Dimension{.count = 1});
  const ValueType records = ValueType::array(ValueType::record());
  return {
      {"clean chain",
       [] {
         // The bare reference `cam` names a node without a port. It is accepted here because `cam`
         // has the one output `image` for it to stand for.
         return table(N("cam").to("judge").out("image"),
                      N("judge").in("x", ValueType::any(), {"cam"}));
       },
       "cam",
       {}},
      {"start names no node",
       [] { return table(N("cam")); },
       "camera",
       {{"no_start", std::nullopt,
         "`[flow] start` names 'camera', which is not a node in this pipeline"}}},
      {"no start, one root",
       [] { return table(N("cam").to("find"), N("find")); },
       std::nullopt,
       {{"no_start", std::nullopt,
         "this pipeline does not say where the flow starts.\nAdd `[flow]` with `start = "
         "\"cam\"`: nothing points at it, so it is where the flow begins."}}},
      {"no start, two roots",
       [] { return table(N("cam").to("judge"), N("aux"), N("judge")); },
       std::nullopt,
       {{"no_start", std::nullopt,
         "this pipeline does not say where the flow starts.\nThese nodes have no arrow into "
         "them, so any of them could be the beginning: cam, aux. Say which."}}},
      {"no start, no root",
       [] { return table(N("cam").to("find"), N("find").to("cam")); },
       std::nullopt,
       {{"no_start", std::nullopt,
         "this pipeline does not say where the flow starts.\nEvery node has an arrow into it, so "
         "the flow has no beginning -- one of those arrows is a loop, which is not built yet."},
        {"loop", "find", "the flow loops back on itself, through: cam -> find" + kLoopTail}}},
      {"arrow to itself and to nowhere",
       [] { return table(N("cam").to("cam"), N("find").to("gone")); },
       "cam",
       {{"loop", "cam",
         "node 'cam' sends the flow to itself, which is a loop of one. Loops are not built yet: "
         "point its `next` at a node further on, or remove it."},
        {"missing_node", "find",
         "node 'find' sends the flow to 'gone', which is not a node in this pipeline"}}},
      {"branches the type does not have",
       [] {
         // A problem is expected per wrong arrow, not per node, so `c` yields two. Node `d` has no
         // branch names at all, and its message therefore suggests a plain `next` instead of
         // listing branches.
         return table(
             N("c", "cond").decides({"pass", "fail"}).arrows({{"true", "a"}, {"false", "b"}}),
             N("d").arrows({{"true", "a"}}), N("a"), N("b"));
       },
       "c",
       {{"bad_branch", "c",
         "node 'c' sends the flow on branch 'true', which type 'cond' does not have. It branches "
         "on: pass, fail."},
        {"bad_branch", "c",
         "node 'c' sends the flow on branch 'false', which type 'cond' does not have. It branches "
         "on: pass, fail."},
        {"bad_branch", "d",
         "node 'd' sends the flow on branch 'true', which type 'plain' does not have. It "
         "branches on: nothing -- it has one arrow out, so write `next = \"<id>\"`."}}},
      {"one arrow on a decision",
       [] {
         // The reverse mismatch: the type decides between two ways, yet the file draws a single
         // arrow that belongs to neither.
         return table(N("c", "cond").decides({"pass", "fail"}).to("a"), N("a"));
       },
       "c",
       {{"bad_branch", "c",
         "node 'c' has one arrow out, but type 'cond' branches on pass and fail. Write the "
         "arrows as a table -- `[node.next]` with one key per branch -- so the file says which "
         "way each decision goes."}}},
      {"loop of three",
       [] { return table(N("cam").to("find"), N("find").to("judge"), N("judge").to("cam")); },
       "cam",
       {{"loop", "judge",
         "the flow loops back on itself, through: cam -> find -> judge" + kLoopTail}}},
      {"loop with a tail",
       [] {
         // The expected path names `report` as well, although it only follows the loop, while
         // `start`, which comes before the loop, is left out. The problem is pinned to `find`,
         // whose arrow goes back to `cam`.
         return table(N("start").to("cam"), N("cam").to("find"),
                      N("find").arrows({{"a", "cam"}, {"b", "report"}}).decides({"a", "b"}),
                      N("report"));
       },
       "start",
       {{"loop", "find",
         "the flow loops back on itself, through: cam -> find -> report" + kLoopTail}}},
      {"two loops",
       [] {
         // Two separate loops give two problems. The first message lists the nodes of both, and
         // the second lists just the pair that the second loop is made of.
         return table(N("cam").to("find"), N("find").to("cam"), N("judge").to("report"),
                      N("report").to("judge"));
       },
       "cam",
       {{"loop", "find",
         "the flow loops back on itself, through: cam -> find -> judge -> report" + kLoopTail},
        {"loop", "report", "the flow loops back on itself, through: judge -> report" + kLoopTail}}},
      {"reads ahead",
       [] {
         // The data read runs against the arrows: `judge` wants `find.count`, but `find` has its
         // turn after `judge`. The reference itself is well formed and its port exists, so
         // `reads_ahead` is the sole complaint.
         return table(N("cam").to("judge"),
                      N("judge").to("find").in("n", ValueType::any(), {"find.count"}),
                      N("find").out("count", of(ValueTypeKind::Int)));
       },
       "cam",
       {{"reads_ahead", "judge",
         "node 'judge' reads 'find.count', but the flow reaches 'find' *after* 'judge' -- so that "
         "read can only ever come out absent, and absence here means the part was not "
         "inspected.\nMove 'find' earlier in the flow, or read something that runs before this "
         "node."}}},
      {"no reads ahead once there is a loop",
       [] {
         // The same backward read as the case before, plus a loop on `find`. With a loop there is
         // no real before and after, so the loop is expected to be the only problem.
         return table(N("cam").to("judge"),
                      N("judge").to("find").in("n", ValueType::any(), {"find.count"}),
                      N("find").to("find").out("count", of(ValueTypeKind::Int)));
       },
       "cam",
       {{"loop", "find",
         "node 'find' sends the flow to itself, which is a loop of one. Loops are not built yet: "
         "point its `next` at a node further on, or remove it."}}},
      {"reads a node the flow does not reach",
       [] {
         // `find` has no arrow into it and is not the start, so the flow never gets there. Reading
         // it is accepted in both modes, unlike a read of a node that comes later on the flow.
         return table(N("cam").to("judge"), N("judge").in("n", ValueType::any(), {"find.count"}),
                      N("find").out("count", of(ValueTypeKind::Int)));
       },
       "cam",
       {}},
      {"bad references",
       [f32, count] {
         // Inputs `a` to `h` each break a different rule and `i` is a correct read of the float
         // variable. Nine inputs thus give eight problems, in input order, which also shows that
         // one bad wire does not stop the checking of the next.
         return table(N("blob").to("judge").out("area", ValueType::f32()).out("hidden", f32, false),
                      N("judge")
                          .in("a", f32, {"gone.x"})
                          .in("b", f32, {"judge.x"})
                          .in("c", f32, {"var.missing"})
                          .in("d", of(ValueTypeKind::Bool), {"var.limit"})
                          .in("e", count, {"blob.area"})
                          .in("f", f32, {"blob.hidden"})
                          .in("g", f32, {"blob.nope"})
                          .in("h", of(ValueTypeKind::Image), {"blob.area"})
                          .in("i", f32, {"var.limit"}));
       },
       "blob",
       {{"bad_reference", "judge",
         "node 'judge' references 'gone', which is not a node in this pipeline"},
        {"bad_reference", "judge", "node 'judge' references its own output"},
        {"bad_reference", "judge",
         "node 'judge' reads `var.missing`, which this pipeline does not declare"},
        {"bad_reference", "judge", "node 'judge' wants bool and `var.limit` is a float"},
        {"bad_reference", "judge",
         "node 'judge' input 'e' wants f32 but 'blob.area' produces f32. Both are numbers, and "
         "what differs is what they measure: this input wants a count, and that output is a plain "
         "number with no unit. If this node has a units setting, set it to ratio"},
        {"bad_reference", "judge",
         "node 'judge' reads 'blob.hidden', and 'blob' is not working that output out -- its "
         "`outputs` names area and not this one. Add 'hidden' to that list, or remove the line "
         "to work all of them out."},
        {"bad_reference", "judge",
         "resolving reference 'blob.nope' on node 'judge': 'nope' is not an output port, and "
         "'area' is f32 so it has no fields to read. Available ports: area, hidden"},
        {"bad_reference", "judge",
         "node 'judge' input 'h' wants image but 'blob.area' produces f32"}}},
      {"list path read without []",
       [records] {
         // `blob.blobs` is a list of records, so `.area` without `[]` asks the list itself for a
         // field. The message has to point to the missing brackets instead of saying that the
         // field is unknown.
         return table(N("blob").to("judge").out("blobs", records),
                      N("judge").in("a", ValueType::f32(), {"blob.blobs.area"}));
       },
       "blob",
       {{"bad_reference", "judge",
         "node 'judge' reads 'blob.blobs.area': this is a list, so `area` is not one of its "
         "fields. Write `[]` after the list to read `area` from each item"}}},
      {"list read by a decision, a gatherer and a controller writer",
       [records] {
         // All three nodes take a single value but are fed a list, which would normally mean one
         // run per item. Each has its own reason why that cannot be done. `w` has two such inputs
         // and still gets one problem, with both names in it.
         return table(N("blob").to("c").out("blobs", records),
                      N("c", "cond")
                          .decides({"true", "false"})
                          .arrows({{"true", "g"}, {"false", "g"}})
                          .in("x", ValueType::f32(), {"blob.blobs[].area"}),
                      N("g").to("w").gathers().in("x", ValueType::f32(), {"blob.blobs[].area"}),
                      N("w")
                          .writes_controller()
                          .in("x", ValueType::f32(), {"blob.blobs[].area"})
                          .in("y", ValueType::f32(), {"blob.blobs[].area"}));
       },
       "blob",
       {{"bad_reference", "c",
         "node 'c' reads a list in x, where it takes one value, and it cannot be run once per "
         "item: it is a decision, and a frame takes one of its arrows, not one per item."},
        {"bad_reference", "g",
         "node 'g' reads a list in x, where it takes one value, and it cannot be run once per "
         "item: it gathers answers once a frame; give it the list where it takes a list."},
        {"bad_reference", "w",
         "node 'w' reads a list in x, y, where it takes one value, and it cannot be run once per "
         "item: it writes to a controller, and one address written once per item keeps the "
         "last."}}},
      {"regions on fixtures",
       [] {
         const ValueType fixtures = ValueType::array(of(ValueTypeKind::Fixture));
         const ValueType fixture = of(ValueTypeKind::Fixture);
         // The two mistakes mirror each other. `a` hangs one region on a list of fixtures without
         // `replicate`, and `b` asks for `replicate` on an output that is a single fixture.
         return table(N("find").to("a").out("parts", fixtures).out("one", fixture),
                      N("a").to("b").in("roi.relative_to", fixture, {"find.parts"}),
                      N("b").replicate("roi").in("roi.relative_to", fixture, {"find.one"}));
       },
       "find",
       {{"bad_reference", "a",
         "node 'a' hangs its region on 'find.parts', which is a list of fixtures. One region per "
         "item is written `replicate = \"find.parts\"` in place of `relative_to`, so the file "
         "says the node runs once per part."},
        {"bad_reference", "b",
         "node 'b' has `replicate = \"find.one\"`, and that is one fixture, not a list of them. "
         "Write `relative_to = \"find.one\"` for one region on one fixture, or name a list, as "
         "in 'blobs.blobs[].fixture'."}}},
  };
}

TEST(FlowGraphBuild, ProblemsOfSmallFlowcharts) {
  for (const Case& c : problem_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Problem> problems;
    // Passing a list makes the build tolerant, so it must succeed even for the broken flowcharts
    // and leave its complaints in `problems`.
    Result<FlowGraph> tolerant = flow_graph_build(c.nodes(), c.start, limit_variable(), &problems);
    ASSERT_TRUE(tolerant.ok()) << tolerant.error().text();
    // An assert and not an expect, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i) {
      EXPECT_EQ(problems[i].code, c.problems[i].code);
      EXPECT_EQ(problems[i].node, c.problems[i].node);
      EXPECT_EQ(problems[i].message, c.problems[i].message);
    }
    // A strict build stops at the first of them, with its message as the error.
    Result<FlowGraph> strict = flow_graph_build(c.nodes(), c.start, limit_variable(), nullptr);
    if (c.problems.empty()) {
      EXPECT_TRUE(strict.ok());
    } else {
      ASSERT_FALSE(strict.ok());
      // The text must match the first expected message exactly, with no prefix added, so both
      // modes word a problem the same way.
      EXPECT_EQ(strict.error().text(), c.problems.front().message);
    }
  }
}

// Some faults cannot be tolerated, since nodes are looked up by id: a repeated id or an unusable
// one fails the build even when a problem list is given.
TEST(FlowGraphBuild, DuplicateIdEndsBothModesAndEmptyTablesDiffer) {
  std::vector<Problem> problems;
  // The cast gives both elements one type. A bare `nullptr` next to `&problems` would leave the
  // loop's initializer list without a common element type to deduce.
  for (std::vector<Problem>* list : {&problems, static_cast<std::vector<Problem>*>(nullptr)}) {
    // The arrow to `x` leads nowhere as well, but the duplicate id ends the build first. That is
    // why the list is still empty after the loop.
    Result<FlowGraph> built = flow_graph_build(table(N("cam").to("x"), N("cam")), "cam", {}, list);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().text(), "duplicate node id 'cam'");
  }
  EXPECT_TRUE(problems.empty());

  // Ids that an expression could not name are refused as the flow is read, in both modes.
  for (const char* id : {"", "a.b c", "2nd", "var"}) {
    // The ids stand for four kinds of refusal: empty, holding a dot and a space, starting with a
    // digit, and `var`, which is the prefix that variable references use.
    for (std::vector<Problem>* list : {&problems, static_cast<std::vector<Problem>*>(nullptr)}) {
      Result<FlowGraph> built = flow_graph_build(table(N(id)), id, {}, list);
      ASSERT_FALSE(built.ok()) << id;
      EXPECT_NE(built.error().text().find("cannot be a node id"), std::string::npos) << id;
    }
  }

  // An empty flowchart is acceptable to the tolerant build, which reports no problem and leaves
  // the start unset. The strict build refuses it, with a text that depends on whether a start was
  // named.
  Result<FlowGraph> empty = flow_graph_build({}, std::nullopt, {}, &problems);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(empty->start);
  EXPECT_EQ(flow_graph_build({}, "cam", {}, nullptr).error().text(),
            "`[flow] start` names 'cam', but this inspection has no nodes, so there is nothing to "
            "run. Each node is written as a `[[node]]` table with an `id`.");
  EXPECT_EQ(flow_graph_build({}, std::nullopt, {}, nullptr).error().text(),
            "this inspection has no nodes, so there is nothing to run. Add a source, "
            "`camera_source` or `fixture_source`, and something to judge what it sees.");
}

TEST(FlowGraphBuild, ToleranceKeepsWhatItCan) {
  // One root is used as the start anyway; a variadic wire keeps its good references.
  std::vector<Problem> problems;
  // Three references go into one variadic input and the middle one is bad. The wire must come out
  // with the two `a.x` entries, since a repeated reference is legitimate and is not merged.
  Result<FlowGraph> graph = flow_graph_build(
      table(N("a").to("b").out("x", ValueType::f32()),
            N("b").in("items", ValueType::array(ValueType::f32()), {"a.x", "gone.x", "a.x"}, true)),
      std::nullopt, {}, &problems);
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ(graph->start, std::optional<std::size_t>(0));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].code, "bad_reference");
  const Wire& wire = graph->nodes[1].wires[0];
  EXPECT_EQ(wire.kind, Wire::Kind::List);
  ASSERT_EQ(wire.refs.size(), 2u);
  EXPECT_EQ(reference_text(wire.refs[0]), "a.x");
  // One flag per kept reference, not per reference written: two remain, so there are two flags.
  // Both are false because each `a.x` is a single value and needs no per-item run.
  EXPECT_EQ(graph->nodes[1].per_item[0], (std::vector<bool>{false, false}));

  // A refused list read on a decision runs it once.
  problems.clear();
  graph = flow_graph_build(
      table(N("blob").to("c").out("blobs", ValueType::array(ValueType::record())),
            N("c").decides({"true"}).in("x", ValueType::f32(), {"blob.blobs[].area"})),
      "blob", {}, &problems);
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ(graph->nodes[1].per_item[0], (std::vector<bool>{false}));
}

TEST(FlowGraphBuild, PerItemReaderGetsListOutputsEvenWhenWrittenFirst) {
  // The reader comes first in the file, yet its producer is checked first, so the producer's
  // outputs are lists already when it is read.
  Result<FlowGraph> graph = flow_graph_build(
      table(N("judge").in("areas", ValueType::array(ValueType::f32()), {"measure.area"}),
            N("blob").to("measure").out("blobs", ValueType::array(ValueType::record())),
            N("measure")
                .to("judge")
                .in("a", ValueType::f32(), {"blob.blobs[].area"})
                .out("area", ValueType::f32())),
      "blob", {}, nullptr);
  ASSERT_TRUE(graph.ok()) << graph.error().text();
  // Nodes stay in file order inside the graph, so index 2 is `measure`. The run order is held
  // separately in `order`.
  const NodeEntry& measure = graph->nodes[2];
  // The input takes one f32 and is fed the area of every blob, which makes the node run once per
  // item.
  EXPECT_EQ(measure.per_item[0], (std::vector<bool>{true}));
  // Declared as f32. A node that runs per item gives one answer per item, so the builder widens
  // the port to a list, and this is what lets `judge` accept it for an array input.
  EXPECT_EQ(value_type_name(measure.outputs[0].port_type), "array<f32>");
  EXPECT_EQ(per_item_inputs(measure, 0, 1), (std::vector<std::size_t>{0}));
  // `judge` also receives a list, but its input takes a list, so it runs once.
  EXPECT_EQ(graph->nodes[0].per_item[0], (std::vector<bool>{false}));
  // The runner reads settled references.
  EXPECT_EQ(graph->nodes[2].wires[0].refs[0].port, std::optional<std::string>("blobs"));
  // These are indexes into `nodes`: `blob` is 1, `measure` is 2 and `judge` is 0, which is the
  // order of the arrows and not that of the file.
  EXPECT_EQ(graph->order, (std::vector<std::size_t>{1, 2, 0}));
}

TEST(FlowGraphSearch, FlowOrderPrefersFileOrder) {
  auto order_of = [](std::vector<NodeEntry> nodes) {
    // The search works on an id-to-index map of the same vector, so the map has to be made from
    // exactly these nodes and in this order.
    const NodeIdMap ids = index_nodes_by_id(nodes);
    return *flow_find_loops(nodes, ids, nullptr);
  };
  EXPECT_EQ(order_of(table(N("first").to("third"), N("second").to("third"), N("third"))),
            (std::vector<std::size_t>{0, 1, 2}));
  // The arrow from `second` to `first` puts index 1 ahead of index 0. `third` is tied to neither
  // and keeps its place at the end.
  EXPECT_EQ(order_of(table(N("first"), N("second").to("first"), N("third"))),
            (std::vector<std::size_t>{1, 0, 2}));
  std::vector<Problem> problems;
  std::vector<NodeEntry> loop =
      table(N("cam").to("find"), N("find").to("judge"), N("judge").to("cam"));
  // With a problem list a loop does not end the search. An order naming every node still comes
  // back, here the file order.
  EXPECT_EQ(*flow_find_loops(loop, index_nodes_by_id(loop), &problems),
            (std::vector<std::size_t>{0, 1, 2}));
}

TEST(FlowGraphSearch, UnreachedNodesAndReach) {
  Result<FlowGraph> graph =
      flow_graph_build(table(N("cam").to("judge"), N("aux"), N("judge")), "cam", {}, nullptr);
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ(unreachable_nodes(*graph), (std::vector<std::string>{"aux"}));
  // Without a start nothing can be reached, so the list grows from `aux` alone to all three ids,
  // in file order.
  graph->start.reset();
  EXPECT_EQ(unreachable_nodes(*graph), (std::vector<std::string>{"cam", "aux", "judge"}));
}

TEST(FlowGraphBuild, ResolvesReferenceTypesOnTheBuiltGraph) {
  Result<FlowGraph> graph =
      flow_graph_build(table(N("blob")
                                 .out("blobs", ValueType::array(ValueType::record()))
                                 .out("off", ValueType::f32(), false)),
                       "blob", limit_variable(), nullptr);
  ASSERT_TRUE(graph.ok());
  auto type_of = [&](const char* text) {
    // An empty result means that the reference has no type in this graph. The text itself must
    // parse, because the parse result is dereferenced without a check.
    std::optional<ValueType> t = graph_resolve_reference(*graph, *parse_reference(text));
    return t ? value_type_name(*t) : "none";
  };
  EXPECT_EQ(type_of("blob.blobs"), "array<record>");
  // A bare node name resolves to the type of `blobs`, although the node declares a second output,
  // which is switched off.
  EXPECT_EQ(type_of("blob"), "array<record>");
  // `status` is not among the declared outputs, yet it can be read like a port.
  EXPECT_EQ(type_of("blob.status"), "run_status");
  EXPECT_EQ(type_of("var.limit"), "f32");
  EXPECT_EQ(type_of("var.other"), "none");
  // The port is declared as f32 but is not worked out, so it resolves to nothing, just like a node
  // that does not exist.
  EXPECT_EQ(type_of("blob.off"), "none");
  EXPECT_EQ(type_of("gone.x"), "none");
}

TEST(FlowGraphBuild, LongChainBuildsWithoutDeepRecursion) {
  // Long enough that a walk calling itself once per node would risk running out of stack. The test
  // has no other way to show this than by finishing.
  constexpr int kCount = 100000;
  std::vector<NodeEntry> nodes;
  nodes.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    N node("n" + std::to_string(i));
    // The last node gets no arrow, so the chain ends there and does not point at an id that is
    // missing.
    if (i + 1 < kCount) node.e.next = Arrows::to("n" + std::to_string(i + 1));
    PortDecl x;
    x.name = "x";
    x.port_type = ValueType::f32();
    // Copied, not moved, because the same declaration also serves as the input port just below.
    node.e.outputs.push_back(x);
    // Each node reads the one before it, written in reverse so the upstream walk goes deep.
    if (i > 0) {
      node.e.inputs.push_back(x);
      node.e.wires.push_back(Wire::one(*parse_reference("n" + std::to_string(i - 1) + ".x")));
    }
    nodes.push_back(std::move(node.e));
  }
  // After the reversal the last node of the chain is the first in the file. Checking nodes in file
  // order then starts at the far end and has to follow 99,999 reads back to `n0`.
  std::reverse(nodes.begin(), nodes.end());
  Result<FlowGraph> graph = flow_graph_build(std::move(nodes), "n0", {}, nullptr);
  ASSERT_TRUE(graph.ok()) << graph.error().text();
  EXPECT_EQ(graph->order.size(), static_cast<std::size_t>(kCount));
  // The index is looked up through `nodes`, since `n0` now sits at the end of the vector and
  // `order.front()` is not 0.
  EXPECT_EQ(graph->nodes[graph->order.front()].id, "n0");
  // The runner walks it as a loop as well.
  EXPECT_EQ(flow_run(*graph, nullptr).nodes.size(), static_cast<std::size_t>(kCount));
}

TEST(FlowGraphBuild, SmallHelpers) {
  std::vector<Problem> problems;
  // Two nodes without arrows and no start leave exactly one problem, `no_start`, which this entry
  // point stores in the graph itself and does not hand back through a pointer.
  FlowGraph graph = *build_graph_checked(table(N("cam"), N("aux")), std::nullopt, {});
  ASSERT_EQ(graph.problems.size(), 1u);
  prepend_problems(graph, {unfed_input_problem("judge", "value")});
  ASSERT_EQ(graph.problems.size(), 2u);
  EXPECT_EQ(graph.problems[0].code, "unfed_input");
  EXPECT_EQ(graph.problems[0].message,
            "node 'judge' has nothing feeding its required input 'value'. Give it a member "
            "reference naming what it reads: `value = \"<node>.<member>\"` in this node's "
            "`params`.");
  EXPECT_EQ(graph.problems[1].code, "no_start");
  // The initializer runs code, message, node, which differs from the order in `Expected`. The new
  // problem goes to the front again, and the trailing spaces and newline of its message are
  // trimmed.
  prepend_problems(graph, {{"unconfigured", "broken  \n", "x"}});
  EXPECT_EQ(graph.problems[0].message, "broken");

  EXPECT_EQ(offset_lines("a\nb\n\nc", {0, 1, 2, 4, 5}), (std::vector<std::size_t>{1, 1, 2, 3, 4}));
  toml::Table with_id;
  with_id.add("id", toml::Value::string("cam"));
  toml::Table number_id;
  number_id.add("id", toml::Value::integer(3));
  // Of the three tables only the one with a text id is listed. A numeric id and a missing id are
  // passed over without an error.
  EXPECT_EQ(document_node_ids({toml::Value::table(with_id), toml::Value::table(number_id),
                               toml::Value::table({})}),
            (std::vector<std::string>{"cam"}));
}

}  // namespace
}  // namespace velmor
