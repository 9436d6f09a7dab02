/*
 * Runs whole frames over graphs of scripted nodes and checks what the runner records for them. A
 * test builds a strict graph, sets callbacks and flags on its nodes through raw pointers kept by
 * id, calls `flow_run` and reads the frame's results. The nodes also count their runs and keep
 * their last inputs, so a test can tell a node that ran from one that was skipped. Topics include
 * branching, faults, absence, per-item runs, variables from a state store, and when picture memory
 * is shared, handed over or let go of.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>

#include "flow_fixture.hpp"
#include "graph/flow_run.hpp"

namespace velmor {
namespace {

using namespace flow_fixture;

// A node whose behaviour each test scripts.
class ScriptNode : public Node {
 public:
  // The remaining behaviour is held in public members, so a test may change it between two frames
  // of the same graph.
  explicit ScriptNode(NodeTraits traits) : Node(std::move(traits)) {}

  // By default the node succeeds with no values at all, so its declared outputs come out absent
  // while the node itself counts as ok.
  std::function<Result<NodeAnswer>(const NodeInputs&)> on_run = [](const NodeInputs&) {
    return Result<NodeAnswer>(NodeAnswer{});
  };
  // Empty means the node names no branch. For a node with several arrows that is different from
  // naming one that no arrow carries: the first opens all of its arrows, the second opens none.
  std::optional<std::string> branch;
  // Once set, the node counts as absent for this reason even if its run returned good values.
  std::optional<std::string> why;
  std::optional<std::string> not_ready;
  // Raised in `run` and on the scripted path of `run_handed`. A test that expects 0 is checking
  // that the runner left the node alone.
  int runs = 0;
  int end_frames = 0;
  // A copy of the inputs of the latest `run`. It shares the picture buffers it holds, so a test
  // that watches memory has to clear it before the bytes can be let go of.
  NodeInputs last;

  Result<NodePorts> configure(const toml::Value&) override { return NodePorts{}; }
  Result<NodeAnswer> run(const NodeInputs& inputs) override {
    ++runs;
    last = inputs;
    return on_run(inputs);
  }
  // Set, the run over inputs the runner gives up goes here instead of to on_run.
  std::function<Result<NodeAnswer>(NodeInputs&&, std::span<const std::string>)> on_handed;
  Result<NodeAnswer> run_handed(NodeInputs&& inputs, std::span<const std::string> unread) override {
    // Nothing is counted on this path, so a call that goes on to `run` is counted there and not
    // twice.
    if (!on_handed) return Node::run_handed(std::move(inputs), unread);
    // Unlike `run`, this path keeps no copy in `last`. A copy would hold on to the picture, and
    // the node could then never be found to be its only holder.
    ++runs;
    return on_handed(std::move(inputs), unread);
  }
  std::optional<std::string> taken_branch() const override { return branch; }
  std::optional<std::string> absent_because() const override { return why; }
  std::optional<Error> readiness() const override {
    if (not_ready) return Error(*not_ready);
    return std::nullopt;
  }
  void end_frame() override { ++end_frames; }
};

// Answers `value` on port `port`.
std::function<Result<NodeAnswer>(const NodeInputs&)> answers(std::string port, Value value) {
  // Port and value are captured by copy, so the returned callback can be called in any number of
  // frames after the arguments are gone.
  return [port, value](const NodeInputs&) { return Result<NodeAnswer>(NodeAnswer{{port, value}}); };
}

// Builds one script node's entry of a test flowchart.
struct ScriptEntry {
  NodeEntry e;
  // Not owned: the object belongs to `e.node`. It lives on the heap, so this pointer stays good
  // when the entry is moved into a vector and then into the graph.
  ScriptNode* node;

  explicit ScriptEntry(std::string id, NodeTraits traits = {}) {
    auto made = std::make_unique<ScriptNode>(std::move(traits));
    // Taken before `made` is moved away, because afterwards `made` is null.
    node = made.get();
    e.id = std::move(id);
    e.type_id = "script";
    e.node = std::move(made);
  }
  ScriptEntry&& to(std::string target) && {
    e.next = Arrows::to(std::move(target));
    return std::move(*this);
  }
  ScriptEntry&& arrows(std::vector<Branch> branches) && {
    // The type's branch names are copied from the arrows, so the two agree and the strict build
    // accepts them. This must come before the next statement, which moves the arrows out.
    for (const Branch& b : branches) e.branches.push_back(b.name);
    e.next = Arrows::table(std::move(branches));
    return std::move(*this);
  }
  ScriptEntry&& out(std::string name, ValueType type = ValueType::any(),
                    bool worked_out = true) && {
    e.outputs.push_back(output_port(std::move(name), std::move(type), worked_out));
    return std::move(*this);
  }
  // The port and its wire are pushed as a pair because they are matched by index. `required`
  // decides whether an absent value keeps the node from running, which several tests turn on and
  // off.
  ScriptEntry&& in(std::string name, std::vector<std::string> refs, bool required = true,
                   ValueType type = ValueType::any(), bool variadic = false) && {
    e.inputs.push_back(input_port(std::move(name), std::move(type), required, variadic));
    e.wires.push_back(wire_of(refs, variadic));
    return std::move(*this);
  }
  ScriptEntry&& off() && {
    e.enabled = false;
    return std::move(*this);
  }
};

// A strictly built graph, with the script nodes by id.
struct Flow {
  FlowGraph graph;
  // Plain pointers into nodes owned by `graph`, so they are valid only as long as that graph keeps
  // its entries.
  std::map<std::string, ScriptNode*> nodes;

  // An id that is not in the flow throws here; `operator[]` of the map would quietly insert a null
  // pointer.
  ScriptNode& operator[](const std::string& id) { return *nodes.at(id); }
};

template <typename... Nodes>
Flow flow(std::optional<std::string> start, std::vector<Variable> variables, Nodes&&... nodes) {
  Flow out;
  // In the fold below, the pointer is stored under the id before the entry is moved away. The
  // comma operator guarantees that order; swapped, the map would be keyed by a moved-from string.
  std::vector<NodeEntry> entries;
  ((out.nodes[nodes.e.id] = nodes.node, entries.push_back(std::move(nodes.e))), ...);
  Result<FlowGraph> graph =
      flow_graph_build(std::move(entries), std::move(start), std::move(variables), nullptr);
  // An expect, because the asserting form returns from the function without a value and this one
  // has to return a flow.
  EXPECT_TRUE(graph.ok()) << graph.error().text();
  out.graph = std::move(graph).value();
  return out;
}

const NodeResult& result_of(const FrameResult& frame, std::string_view id) {
  const NodeResult* found = frame_result_node(frame, id);
  EXPECT_NE(found, nullptr) << id;
  // Gives the function something valid to refer to when the id is missing. The test has failed by
  // then, but its remaining checks read an empty result and not a null pointer.
  static const NodeResult none;
  return found ? *found : none;
}

std::optional<std::string> detail(const Value& value) {
  const auto* absence = std::get_if<Absence>(&value);
  // A present value yields a marker text, so that it cannot be mistaken for an absence that
  // carries no detail, which comes back empty.
  return absence ? absence->detail : std::optional<std::string>("(not absent)");
}

// Put before the text of anything thrown out of a node. An `Error` that a node returns is shown
// without it.
const std::string kNodeFault =
    "this node panicked -- that is a bug in the node, not a part that could not be measured: ";

TEST(FlowRun, DecisionTakesOneBranchAndSkipsTheOther) {
  Flow f = flow("cam", {}, ScriptEntry("cam").to("c").out("image"),
                ScriptEntry("c").arrows({{"true", "yes"}, {"false", "no"}}).out("value"),
                ScriptEntry("yes").out("x"),
                ScriptEntry("no").out("x").out("y", ValueType::any(), false));
  f["cam"].on_run = answers("image", std::int64_t{1});
  f["c"].branch = "true";
  FrameResult frame = flow_run(f.graph, nullptr);
  // Skipped nodes are recorded too, so the count is that of the whole graph and not of the nodes
  // that ran.
  ASSERT_EQ(frame.nodes.size(), 4u);
  EXPECT_EQ(frame.nodes[0].id, "cam");
  EXPECT_EQ(result_of(frame, "c").branch, std::optional<std::string>("true"));
  EXPECT_EQ(result_of(frame, "yes").run_status, RunStatus::ok);
  const NodeResult& no = result_of(frame, "no");
  EXPECT_EQ(no.run_status, RunStatus::skipped);
  EXPECT_EQ(f["no"].runs, 0);
  EXPECT_EQ(no.elapsed_ms, 0);
  // A skipped node shows every declared output, worked out or not, absent, then its status.
  ASSERT_EQ(no.outputs.size(), 3u);
  EXPECT_EQ(no.outputs[1].name, "y");
  EXPECT_EQ(no.outputs[0].value,
            Value(Absence{AbsentReason::did_not_run, "the flow did not reach this node"}));
  EXPECT_EQ(no.outputs[2].value, Value(RunStatus::skipped));
  // A skipped node counts as unclean, and it is the only one here: the absent output `x` of `yes`
  // does not make that node unclean.
  EXPECT_EQ(unclean_node_ids(frame), (std::vector<std::string_view>{"no"}));

  // A branch name that none of its arrows has reaches neither.
  f["c"].branch = "maybe";
  frame = flow_run(f.graph, nullptr);
  EXPECT_EQ(result_of(frame, "yes").run_status, RunStatus::skipped);
  EXPECT_EQ(result_of(frame, "no").run_status, RunStatus::skipped);
}

TEST(FlowRun, UndecidedDecisionOpensAllArrowsAndItsReadersAreAbsent) {
  // The two readers differ in one point. `yes` requires the decision's value, while `no` takes it
  // as optional and through the bare node name.
  Flow f = flow("c", {{"limit", VariableKind::Float, Scalar{2.0, {}, false}, false}},
                ScriptEntry("c")
                    .arrows({{"true", "yes"}, {"false", "no"}})
                    .out("value")
                    .in("limit", {"var.limit"}, false),
                ScriptEntry("yes").in("v", {"c.value"}).out("x"),
                ScriptEntry("no").in("v", {"c"}, false).out("x"));
  f["c"].on_run = answers("value", true);
  // The run answers `true`, yet this reason overrides it: the answer is dropped and readers see an
  // absence with this text.
  f["c"].why = "the part could not be told apart";
  FrameResult frame = flow_run(f.graph, nullptr);
  const NodeResult& c = result_of(frame, "c");
  EXPECT_EQ(c.run_status, RunStatus::absent);
  EXPECT_EQ(c.absent_because, std::optional<std::string>("the part could not be told apart"));
  EXPECT_EQ(c.elapsed_ms, 0);
  EXPECT_FALSE(c.fault);
  EXPECT_FALSE(c.branch);
  ASSERT_EQ(c.variables.size(), 1u);  // kept through the replacement
  EXPECT_EQ(c.variables[0].value, Value(Scalar{2.0, {}, false}));
  // Both targets run; a required read of the absent answer keeps one from running.
  const NodeResult& yes = result_of(frame, "yes");
  EXPECT_EQ(yes.run_status, RunStatus::absent);
  EXPECT_EQ(f["yes"].runs, 0);
  // The reader passes on the reason it was given, prefixed with the name of its own input, so the
  // cause can be followed down the flow.
  EXPECT_EQ(detail(yes.outputs[0].value),
            std::optional<std::string>("'v' was absent: the part could not be told apart"));
  EXPECT_EQ(result_of(frame, "no").run_status, RunStatus::ok);
  EXPECT_EQ(f["no"].runs, 1);
}

TEST(FlowRun, AFaultyNodeIsAbsentWithItsFaultAndTheOthersStillAnswer) {
  Flow f = flow("a", {}, ScriptEntry("a").to("b").out("x"), ScriptEntry("b").to("c").out("x"),
                ScriptEntry("c").to("d").out("x"),
                ScriptEntry("d").in("p", {"a.x"}, false).in("q", {"b.x"}, false).out("x"));
  // Three ways to fail: a standard exception, a thrown value that is no exception, and a returned
  // error. The frame has to survive all of them, and the arrow out of each failed node still
  // opens.
  f["a"].on_run = [](const NodeInputs&) -> Result<NodeAnswer> {
    throw std::runtime_error("index out of range");
  };
  f["b"].on_run = [](const NodeInputs&) -> Result<NodeAnswer> { throw 42; };
  f["c"].on_run = [](const NodeInputs&) -> Result<NodeAnswer> {
    return Error("no light").context("reading the sensor");
  };
  // `d` reads two failed nodes, but through optional inputs, so it runs and its answer is
  // unaffected by them.
  f["d"].on_run = answers("x", std::int64_t{5});
  FrameResult frame = flow_run(f.graph, nullptr);
  EXPECT_EQ(result_of(frame, "a").fault, kNodeFault + "index out of range");
  EXPECT_EQ(detail(result_of(frame, "a").outputs[0].value), kNodeFault + "index out of range");
  EXPECT_EQ(result_of(frame, "b").fault, kNodeFault + "a panic with no message");
  // Added context stands in front of the original text. There is no prefix about a bug, because
  // the node reported this itself.
  EXPECT_EQ(result_of(frame, "c").fault,
            std::optional<std::string>("reading the sensor: no light"));
  EXPECT_EQ(result_of(frame, "c").run_status, RunStatus::absent);
  const NodeResult& d = result_of(frame, "d");
  EXPECT_EQ(d.run_status, RunStatus::ok);
  EXPECT_EQ(node_result_output(d, "x"), Value(std::int64_t{5}));
  // The faulty node is kept and asked again next frame.
  f["a"].on_run = answers("x", std::int64_t{1});
  frame = flow_run(f.graph, nullptr);
  EXPECT_EQ(result_of(frame, "a").run_status, RunStatus::ok);
  // One failed run and one good run of the same node object: a fault does not take a node out of
  // later frames.
  EXPECT_EQ(f["a"].runs, 2);
}

TEST(FlowRun, AbsentInputsSwitchedOffNodesAndMissingAnswers) {
  // `judge` and `tally` both require the value of the switched-off node. They differ only in the
  // `gathers` trait, which lets `tally` run where `judge` may not.
  Flow f = flow("cam", {}, ScriptEntry("cam").to("off").out("image"),
                ScriptEntry("off").off().to("judge").out("v"),
                ScriptEntry("judge").to("tally").in("v", {"off.v"}).out("x"),
                ScriptEntry("tally", {.gathers = true}).to("loose").in("v", {"off.v"}).out("n"),
                ScriptEntry("loose")
                    .in("free", {}, false)
                    .out("a")
                    .out("b")
                    .out("c", ValueType::any(), false));
  f["loose"].on_run = [](const NodeInputs&) {
    // Three irregular answers at once: `a` is given twice, `b` is left out, and `c` is given
    // although the port is not worked out.
    return Result<NodeAnswer>(
        NodeAnswer{{"a", std::int64_t{1}}, {"c", std::int64_t{3}}, {"a", std::int64_t{2}}});
  };
  const std::string off_text =
      "disabled -- this node is switched off in the pipeline (`enabled = false`), so it did not "
      "run";
  FrameResult frame = flow_run(f.graph, nullptr);
  const NodeResult& off = result_of(frame, "off");
  EXPECT_EQ(off.run_status, RunStatus::absent);
  EXPECT_EQ(off.absent_because, off_text);
  EXPECT_EQ(f["off"].runs, 0);
  const NodeResult& judge = result_of(frame, "judge");
  // Switching a node off does not cut the flow behind it. `judge` is reached and ends up absent,
  // not skipped, because its required input is.
  EXPECT_EQ(judge.run_status, RunStatus::absent);
  EXPECT_EQ(f["judge"].runs, 0);
  EXPECT_EQ(detail(judge.outputs[0].value), "'v' was absent: " + off_text);
  EXPECT_EQ(f["tally"].runs, 1);  // a gathering node runs with the absent value
  EXPECT_EQ(result_of(frame, "tally").run_status, RunStatus::ok);
  // An unfed input is absent; the first pair of a name wins; a missing output is absent but the
  // node stays ok; an output not worked out is left out.
  EXPECT_EQ(detail(f["loose"].last.values[0].value),
            std::optional<std::string>("input 'free' is not connected"));
  const NodeResult& loose = result_of(frame, "loose");
  EXPECT_EQ(loose.run_status, RunStatus::ok);
  // `a`, `b` and the added `status`. Port `c` has no entry here, although a skipped node would
  // list it.
  ASSERT_EQ(loose.outputs.size(), 3u);
  EXPECT_EQ(loose.outputs[0].value, Value(std::int64_t{1}));
  EXPECT_EQ(detail(loose.outputs[1].value),
            std::optional<std::string>("node produced no value for port 'b'"));
  EXPECT_EQ(loose.outputs[2].name, "status");
}

TEST(FlowRun, NoStartSkipsAllAndUntilStopsTheWalkButNotTheEndOfFrame) {
  Flow f = flow("a", {}, ScriptEntry("a").to("b"), ScriptEntry("b").to("c"),
                ScriptEntry("c").to("d"), ScriptEntry("d").to("e"), ScriptEntry("e"));
  // The last argument names the node to stop after. It is still run and recorded, and the nodes
  // behind it do not appear in the result at all.
  FrameResult frame = flow_run(f.graph, nullptr, "c");
  ASSERT_EQ(frame.nodes.size(), 3u);
  EXPECT_EQ(frame.nodes.back().id, "c");
  // `e` was never run in this frame, but it is still told that the frame has ended.
  EXPECT_EQ(f["e"].end_frames, 1);
  EXPECT_GE(frame.elapsed_ms, 0);

  f.graph.start.reset();
  frame = flow_run(f.graph, nullptr);
  for (const NodeResult& node : frame.nodes) EXPECT_EQ(node.run_status, RunStatus::skipped);
  // One call per frame for every node, also in the second frame, where all were skipped.
  for (const auto& [id, node] : f.nodes) EXPECT_EQ(node->end_frames, 2) << id;
}

TEST(FlowRun, PerItemRunsPairListsAndKeepGoodItems) {
  const ValueType list = ValueType::array(ValueType::f32());
  const ValueType f32 = ValueType::f32();
  // The output types are lists and the inputs of `each` take single values, so the graph runs
  // `each` once per pair: item i of `a` goes with item i of `b`.
  Flow f = flow("src", {}, ScriptEntry("src").to("each").out("a", list).out("b", list),
                ScriptEntry("each")
                    .in("x", {"src.a[]"}, true, f32)
                    .in("y", {"src.b[]"}, true, f32)
                    .out("sum", f32));
  auto items = [](std::vector<double> values) {
    Array out;
    for (double v : values) out.items.push_back(Scalar{v, {}, false});
    return Value(out);
  };
  f["each"].on_run = [](const NodeInputs& in) -> Result<NodeAnswer> {
    const double x = std::get<Scalar>(in.values[0].value).value;
    // Fails on the middle item alone, to show that its neighbours are still worked out.
    if (x == 2) return Error("cannot add two");
    return NodeAnswer{{"sum", Scalar{x + std::get<Scalar>(in.values[1].value).value, {}, false}}};
  };
  f["src"].on_run = [&](const NodeInputs&) {
    return Result<NodeAnswer>(NodeAnswer{{"a", items({1, 2, 3})}, {"b", items({10, 20, 30})}});
  };
  FrameResult frame = flow_run(f.graph, nullptr);
  const NodeResult& each = result_of(frame, "each");
  EXPECT_EQ(f["each"].runs, 3);
  // One bad item makes the whole node absent and gives it a fault, yet its output remains a list
  // with the good values in place.
  EXPECT_EQ(each.run_status, RunStatus::absent);
  EXPECT_EQ(each.fault, std::optional<std::string>("item 1: cannot add two"));
  const auto& sums = std::get<Array>(each.outputs[0].value).items;
  ASSERT_EQ(sums.size(), 3u);
  // The items are 1 + 10 = 11, then an absence, then 3 + 30 = 33. The absence keeps its slot, so
  // positions still match the input lists; item numbers in messages count from 0.
  EXPECT_EQ(sums[0], Value(Scalar{11, {}, false}));
  EXPECT_EQ(detail(sums[1]), std::optional<std::string>("item 1: cannot add two"));
  EXPECT_EQ(sums[2], Value(Scalar{33, {}, false}));

  f["src"].on_run = [&](const NodeInputs&) {
    // Three items against two. The runner does not cut the longer list short: the output as a
    // whole is absent, and this is not treated as a fault of the node.
    return Result<NodeAnswer>(NodeAnswer{{"a", items({1, 3, 4})}, {"b", items({1, 3})}});
  };
  frame = flow_run(f.graph, nullptr);
  EXPECT_EQ(detail(result_of(frame, "each").outputs[0].value),
            std::optional<std::string>(
                "'x' has 3 items and 'y' has 2, and there is no pairing of them that is not a "
                "guess"));
  EXPECT_FALSE(result_of(frame, "each").fault);

  f["src"].on_run = [&](const NodeInputs&) {
    return Result<NodeAnswer>(NodeAnswer{{"a", items({})}, {"b", items({})}});
  };
  frame = flow_run(f.graph, nullptr);
  // Zero items mean zero runs, which is a proper result: the node is ok and its output is an empty
  // list, not an absence.
  EXPECT_EQ(result_of(frame, "each").run_status, RunStatus::ok);
  EXPECT_EQ(result_of(frame, "each").outputs[0].value, Value(Array{}));
}

TEST(FlowRun, VariadicInputsLabelTheirItems) {
  const ValueType list = ValueType::array(ValueType::f32());
  const ValueType f32 = ValueType::f32();
  Flow f =
      flow("src", {}, ScriptEntry("src").to("all").out("one", f32).out("many", list),
           ScriptEntry("all").in("items", {"src.one", "src.many[]"}, true, list, true).out("n"));
  f["src"].on_run = [](const NodeInputs&) {
    return Result<NodeAnswer>(
        NodeAnswer{{"one", Scalar{1, {}, false}},
                   {"many", Array{{Scalar{2, {}, false}, Scalar{3, {}, false}}}}});
  };
  flow_run(f.graph, nullptr);
  const NodeInputs& got = f["all"].last;
  EXPECT_EQ(std::get<Array>(got.values[0].value).items.size(), 3u);
  ASSERT_EQ(got.lists.size(), 1u);
  // A single value is labelled with its reference alone. An item from a list gets the reference
  // plus its index, counted from 0, so `many` gives `[0]` and `[1]` even though they are items 1
  // and 2 of the joined array.
  EXPECT_EQ(got.lists[0].labels,
            (std::vector<std::string>{"src.one", "src.many[][0]", "src.many[][1]"}));
}

// A state store in memory: frame count, clock, and variables a node may change.
class MemoryState : public FrameState {
 public:
  int frames = 0;
  std::optional<std::uint64_t> clock;
  // The transparent comparator lets `find` take a `string_view` without building a string first.
  std::map<std::string, Value, std::less<>> values;

  void begin_frame(std::optional<std::uint64_t> clock_ms) override {
    ++frames;
    clock = clock_ms;
  }
  Value variable_value(std::string_view name) const override {
    auto found = values.find(name);
    // An unknown name is answered with an absence that names it, so the reader learns the reason
    // instead of getting a made-up value.
    if (found == values.end()) return absent_none("no variable called '" + std::string(name) + "'");
    return found->second;
  }
};

TEST(FlowRun, VariablesComeFromTheStateStoreAndAreListedOnce) {
  Flow f = flow("store",
                {{"count", VariableKind::Int, std::int64_t{0}, false},
                 {"gone", VariableKind::Int, std::int64_t{0}, false}},
                ScriptEntry("store").to("read"),
                ScriptEntry("read")
                    .in("a", {"var.count"})
                    .in("b", {"var.count"})
                    .in("c", {"var.gone"}, false)
                    .out("x"));
  MemoryState state;
  state.values["count"] = std::int64_t{4};
  f["store"].on_run = [&](const NodeInputs&) {
    // Happens while the frame is running. The later node must see 5, which shows that a variable
    // is fetched when its reader has its turn and not once at the start of the frame.
    state.values["count"] = std::int64_t{5};  // a node stores a variable during its run
    return Result<NodeAnswer>(NodeAnswer{});
  };
  FrameResult frame = flow_run(f.graph, &state);
  EXPECT_EQ(state.frames, 1);
  EXPECT_TRUE(state.clock.has_value());
  const NodeResult& read = result_of(frame, "read");
  // Three reads of two variables: `count` feeds both `a` and `b` but is listed once, and `gone` is
  // listed although the store has no value for it.
  ASSERT_EQ(read.variables.size(), 2u);
  EXPECT_EQ(read.variables[0].name, "count");
  EXPECT_EQ(read.variables[0].value, Value(std::int64_t{5}));
  EXPECT_EQ(detail(read.variables[1].value),
            std::optional<std::string>("no variable called 'gone'"));
  EXPECT_TRUE(result_of(frame, "store").variables.empty());

  // Without a state store the initial values are laid out.
  frame = flow_run(f.graph, nullptr);
  // The store still holds 5, but it was not passed in, so the declared initial value 0 is used.
  EXPECT_EQ(result_of(frame, "read").variables[0].value, Value(std::int64_t{0}));
}

TEST(FlowRun, PicturesAreSharedNotCopied) {
  Image picture;
  picture.frame = *Frame::create(4, 4, FrameFormat::Mono8, std::vector<std::uint8_t>(16, 7));
  Flow f = flow("cam", {},
                ScriptEntry("cam").to("pass").out("image", ValueType::of(ValueTypeKind::Image)),
                ScriptEntry("pass")
                    .in("image", {"cam"}, true, ValueType::of(ValueTypeKind::Image))
                    .out("image", ValueType::of(ValueTypeKind::Image)));
  f["cam"].on_run = answers("image", picture);
  f["pass"].on_run = [](const NodeInputs& in) {
    return Result<NodeAnswer>(NodeAnswer{{"image", input_value(in, "image")}});
  };
  FrameResult frame = flow_run(f.graph, nullptr);
  const Value out = node_result_output(result_of(frame, "pass"), "image");
  ASSERT_TRUE(value_holds<Image>(out));
  // Comparing addresses, not pixels: equal bytes could also come from a copy, while the same
  // address proves that the buffer went through `pass` untouched.
  EXPECT_EQ(value_get<Image>(out).frame.data().data(), picture.frame.data().data());
}

// The byte counts of the picture buffers let go of while a test watches.
std::vector<std::size_t>* let_go_sizes = nullptr;
void note_let_go(PixelVector&& bytes) {
  if (let_go_sizes != nullptr && !bytes.empty()) let_go_sizes->push_back(bytes.size());
}

Image square_picture(std::uint32_t side, std::uint8_t level) {
  Image picture;
  // Adopted bytes, the kind the frame hands back when it lets go of them.
  picture.frame =
      *Frame::adopt(side, side, FrameFormat::Mono8, PixelVector(std::size_t{side} * side, level));
  picture.mm_per_px = 0.25;
  return picture;
}

// Buffers that go at the same turn may come back in any sequence, so the tests compare sizes
// without regard to order.
std::vector<std::size_t> sorted(std::vector<std::size_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// A picture is let go of once the last node in the flow order that reads it has had its turn,
// run or skipped, and one nothing reads as soon as its node ran; the results show the same.
TEST(FlowRun, PicturesAreLetGoAfterTheirLastReader) {
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  // The sizes identify the pictures: 64 bytes from `cam`, 36 from the `image` of `proc`, and 25
  // and 16 from its two tiles, which nothing reads.
  Flow f = flow("cam", {}, ScriptEntry("cam").to("proc").out("image", image),
                ScriptEntry("proc")
                    .to("dec")
                    .in("image", {"cam.image"}, true, image)
                    .out("image", image)
                    .out("tiles", ValueType::array(image)),
                ScriptEntry("dec").arrows({{"true", "check"}, {"false", "late"}}),
                ScriptEntry("check").to("late").in("image", {"proc.image"}, true, image),
                ScriptEntry("late"));
  f["cam"].on_run = [](const NodeInputs&) {
    return Result<NodeAnswer>(NodeAnswer{{"image", square_picture(8, 1)}});
  };
  f["proc"].on_run = [](const NodeInputs&) {
    Array tiles;
    tiles.items.push_back(square_picture(5, 3));
    tiles.items.push_back(square_picture(4, 4));
    return Result<NodeAnswer>(NodeAnswer{{"image", square_picture(6, 2)}, {"tiles", tiles}});
  };
  // The script nodes keep the inputs they were given; what the frame still holds is what is
  // not let go of once they forget them.
  std::vector<std::size_t> let_go;
  // Copies of the list taken while `check` and `late` run, since the list itself keeps growing
  // until the frame is over.
  std::vector<std::size_t> at_check, at_late;
  f["check"].on_run = [&](const NodeInputs& in) {
    // The picture must still have its pixels here, because `check` is its last reader and is
    // having its turn right now.
    EXPECT_EQ((*input_image(in, "image"))->frame.data()[0], 2);
    f["proc"].last = {};
    at_check = let_go;
    return Result<NodeAnswer>(NodeAnswer{});
  };
  f["late"].on_run = [&](const NodeInputs&) {
    f["proc"].last = {};
    f["check"].last = {};
    at_late = let_go;
    return Result<NodeAnswer>(NodeAnswer{});
  };
  auto shown = [](const FrameResult& frame) {
    std::vector<std::string> lines;
    for (const NodeResult& node : frame.nodes) {
      for (const NamedValue& output : node.outputs) {
        lines.push_back(node.id + "." + output.name + " = " + value_display(output.value));
      }
    }
    return lines;
  };
  let_go_sizes = &let_go;
  // Installed after the pointer is set and before the frames run, so that no returned buffer is
  // missed.
  Frame::set_bytes_return(&note_let_go);
  for (const bool taken : {true, false}) {
    f["dec"].branch = taken ? "true" : "false";
    let_go.clear();
    // First a frame that keeps its pictures, as the reference to compare with. Nothing may have
    // come back by the time `late` runs.
    f.graph.release_pictures = false;
    const FrameResult whole = flow_run(f.graph, nullptr);
    EXPECT_TRUE(at_late.empty());
    // `whole` stays alive during the second frame, so its buffers cannot mix with the ones that
    // are counted from here on.
    let_go.clear();

    f.graph.release_pictures = true;
    const FrameResult released = flow_run(f.graph, nullptr);
    if (taken) {
      // Checked only when `check` ran, since `at_check` would otherwise be left over from the
      // previous pass. The 36-byte picture is missing because `check` is still reading it.
      EXPECT_EQ(sorted(at_check), (std::vector<std::size_t>{16, 25, 64}));
    }
    // The 36-byte picture has gone as well, on both branches. When `check` is skipped its turn has
    // passed all the same, so the picture is not kept waiting for a reader that will not come.
    EXPECT_EQ(sorted(at_late), (std::vector<std::size_t>{16, 25, 36, 64})) << taken;
    EXPECT_EQ(shown(released), shown(whole));
    EXPECT_EQ(shown(released)[0], "cam.image = image 8x8 Mono8, 0.25 mm/px");
  }
  // The hook has to be removed before the test ends: `f` was declared before `let_go` and is
  // destroyed after it, so a late buffer would be noted in a list that no longer exists.
  Frame::set_bytes_return(nullptr);
  let_go_sizes = nullptr;
}

// The runner hands a node the pictures it is the last reader of, so the node may write over
// them; a picture a later node reads is shared, and a node writing over only its own copy leaves
// the later reader's as it was. Without letting go of pictures nothing is handed over alone.
TEST(FlowRun, ANodeHoldsAloneOnlyThePicturesNobodyReadsAfterIt) {
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  const struct {
    const char* name;
    // Turns on the letting go of pictures. With it off the node is never the sole holder, and the
    // list of unread outputs is empty even though nobody reads `spare`.
    bool release;
    bool read_later;
    bool alone;
    std::vector<std::string> unread;  // the outputs of `paint` nobody reads
  } cases[] = {
      {"last reader", true, false, true, {"spare"}},
      {"read again later", true, true, false, {"image", "spare"}},
      {"pictures kept", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f = flow(
        "cam", {}, ScriptEntry("cam").to("paint").out("image", image),
        ScriptEntry("paint")
            .to("late")
            .in("image", {"cam.image"}, true, image)
            .out("image", image)
            .out("spare", image),
        ScriptEntry("late").in("image", {c.read_later ? "cam.image" : "paint.image"}, true, image));
    f["cam"].on_run = [](const NodeInputs&) {
      return Result<NodeAnswer>(NodeAnswer{{"image", square_picture(8, 1)}});
    };
    // Optional, so that a callback that was never called fails the comparison instead of passing
    // as false.
    std::optional<bool> alone;
    std::vector<std::string> unread;
    f["paint"].on_handed = [&](NodeInputs&& in, std::span<const std::string> names) {
      // Copied into strings of its own, because the span only refers to names that belong to the
      // caller.
      unread.assign(names.begin(), names.end());
      Result<Image> picture = take_input_image(in, "image");
      EXPECT_TRUE(picture.ok());
      // Has a value only when nobody else holds the bytes, and this is the permission to write
      // over them in place.
      std::optional<std::span<std::uint8_t>> own = picture->frame.own_bytes();
      alone = own.has_value();
      // The way out for a shared picture: writing through this leaves the buffer that the others
      // see as it was.
      if (!own) own = picture->frame.mutable_data();
      std::fill(own->begin(), own->end(), std::uint8_t{9});
      return Result<NodeAnswer>(NodeAnswer{{"image", *picture}, {"spare", *picture}});
    };
    std::optional<std::uint8_t> seen_late;
    f["late"].on_run = [&](const NodeInputs& in) {
      seen_late = (*input_image(in, "image"))->frame.data()[0];
      return Result<NodeAnswer>(NodeAnswer{});
    };
    f.graph.release_pictures = c.release;
    const FrameResult frame = flow_run(f.graph, nullptr);
    EXPECT_EQ(alone, c.alone);
    // The camera fills its picture with 1 and `paint` writes 9. `late` sees 1 when it reads the
    // camera's picture and 9 when it reads the one from `paint`.
    EXPECT_EQ(seen_late, c.read_later ? 1 : 9);
    EXPECT_EQ(unread, c.unread);
    // The record shows the camera's picture as it was made, with or without its pixels.
    const Value shown = node_result_output(result_of(frame, "cam"), "image");
    EXPECT_EQ(value_display(shown), "image 8x8 Mono8, 0.25 mm/px");
    if (!c.release) {
      // Looked at only when pictures are kept, since otherwise the pixels may be gone. The value 1
      // shows that `paint` wrote to a copy.
      EXPECT_EQ(value_get<Image>(shown).frame.data()[0], 1);
    }
  }
}

TEST(FlowRun, ReadinessAndReach) {
  Flow f = flow("a", {}, ScriptEntry("a").arrows({{"x", "b"}, {"y", "c"}}), ScriptEntry("b"),
                ScriptEntry("c"), ScriptEntry("d"));
  EXPECT_FALSE(readiness_collect(f.graph));
  f["b"].not_ready = "camera 'left' is not connected";
  f["d"].not_ready = "no model";
  std::optional<Error> ready = readiness_collect(f.graph);
  ASSERT_TRUE(ready);
  // The complaints are joined by newlines in node order, each with its node id in front. `d` is
  // included although no arrow leads to it, so readiness does not depend on reach.
  EXPECT_EQ(ready->text(), "b: camera 'left' is not connected\nd: no model");
  EXPECT_TRUE(graph_reaches(f.graph, "a", "c"));
  // A node reaches itself even without an arrow. The checks below add that arrows count in one
  // direction only and that an unknown id gives false, not an error.
  EXPECT_TRUE(graph_reaches(f.graph, "b", "b"));
  EXPECT_FALSE(graph_reaches(f.graph, "b", "a"));
  EXPECT_FALSE(graph_reaches(f.graph, "a", "gone"));
}

}  // namespace
}  // namespace velmor
