// The trigger and send_results nodes: their settings readers and checks, the trigger's design
// run and registration on its link, the pairing problems, and the two manifests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/links_file.hpp"
#include "manifest/manifest.hpp"
#include "manifest/registry.hpp"
#include "node_test_support.hpp"
#include "nodes/comms/comms_nodes.hpp"
#include "nodes/comms/comms_params.hpp"
#include "nodes/comms/send_results_node.hpp"
#include "nodes/comms/trigger_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Folds a configure outcome into one string, so a table can list accepted and refused settings
// side by side and check both with a single equality. An accepted configure gives the marker text,
// and a refusal gives the error's own text, which the tests compare in full.
std::string text_of(const Result<NodePorts>& r) {
  return r.ok() ? std::string("(configured)") : r.error().text();
}

// The value of `x` in a TOML text: a node's settings written as an array.
toml::Value value_of(std::string_view text) {
  // The text must parse as a document and hold the key `x`, as in `x = ['a', 'r']`, because the
  // lookup result is dereferenced at once. The value is returned by value, so it is built before
  // the temporary document it was found in is destroyed.
  return *toml::parse_value(text).value().as_table().find("x");
}

// `links` is TOML of the form `x = [{ name = ..., protocol = ... }]`. Without it the context keeps
// whatever links `NodeContext::create` gave it.
NodeContext context_for(std::string node_id, std::optional<std::string_view> links = {}) {
  NodeContext context = NodeContext::create();
  context.node_id = std::move(node_id);
  if (links) {
    context.links = std::make_shared<const comms::MachineLinks>(
        comms::MachineLinks{comms::read_links(value_of(*links)).value()});
  }
  return context;
}

// A node of the context's pipeline, bound and configured.
template <typename N>
Result<NodePorts> configure(N& node, const NodeContext& pipeline, const std::string& id,
                            std::string_view settings) {
  // Works on a copy so that nodes of one test differ in id but still belong to one pipeline. What
  // one node registers is seen by the others configured from the same `pipeline`, and the pairing
  // tests below depend on that.
  NodeContext context = pipeline;
  context.node_id = id;
  // Binding comes before configure because configure registers the node under its bound id. This
  // is an EXPECT because the ASSERT macros return without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(node.bind(context).ok());
  return node.configure(params(settings));
}

// Covers refusals made while settings are read into the params record: unknown or missing keys,
// wrong value types and wrong array lengths. Checks on what the values mean are in the two tests
// that follow.
TEST(CommsParams, ReadingRefusals) {
  struct Case {
    std::string settings;
    std::string message;  // "(configured)" when it reads and passes
  };
  const std::string t = "parsing trigger params: ";
  const std::string s = "parsing send_results params: ";
  const std::string kinds = "expected one of `bool`, `int`, `real`, `string`, `verdict`";
  // Keys and type names are matched with case, so `Link` and `Int` are refused. A field may be a
  // table or an array in the order name, type, design: `['n', 'int', '7']` reads, while one or
  // four elements give a length error. Errors inside a value end with the path to it, such as
  // `field.type`.
  const std::vector<Case> trigger = {
      {"link = 'a'\nroot = 'r'", "(configured)"},
      {"Link = 'a'\nroot = 'r'",
       t + "unknown field `Link`, expected one of `link`, `root`, `field`"},
      {"root = 'r'", t + "missing field `link`"},
      {"link = 1\nroot = 'r'", t + "invalid type: integer `1`, expected a string\nin `link`"},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'n', type = 'Int' }]",
       t + "unknown variant `Int`, " + kinds + "\nin `field.type`"},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'n', type = 'int', Design = 1 }]",
       t + "unknown field `Design`, expected one of `name`, `type`, `design`\nin `field`"},
      {"link = 'a'\nroot = 'r'\nfield = [['n', 'int', '7']]", "(configured)"},
      {"link = 'a'\nroot = 'r'\nfield = [['n']]",
       t + "invalid length 1, expected struct FieldSpec with 3 elements\nin `field`"},
      {"link = 'a'\nroot = 'r'\nfield = [['n', 'int', '7', 'x']]",
       t + "invalid length 4, expected struct FieldSpec with 3 elements\nin `field`"},
      {"link = 'a'\nroot = 'r'\nfield = 'n'",
       t + "invalid type: string \"n\", expected a sequence\nin `field`"},
  };
  // A new node for each case keeps an earlier configure from affecting a later one. The trace
  // prints the settings on failure, as the failing line is the same for the whole table.
  for (const Case& c : trigger) {
    SCOPED_TRACE(c.settings);
    TriggerNode node;
    EXPECT_EQ(text_of(node.configure(params(c.settings))), c.message);
  }
  // `value` is required for a Send results field, and `length` must be written as an integer: 2.0
  // is refused even though it is a whole number.
  const std::vector<Case> answer = {
      {"link = 'a'\nroot = 'r'\nTrust = 'x.ok'",
       s + "unknown field `Trust`, expected one of `link`, `root`, `trust`, `field`"},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'v', type = 'verdict' }]",
       s + "missing field `value`\nin `field`"},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'v', type = 'int', value = 'a.b', length = 2.0 "
       "}]",
       s + "invalid type: floating point `2.0`, expected i64\nin `field.length`"},
  };
  for (const Case& c : answer) {
    SCOPED_TRACE(c.settings);
    SendResultsNode node;
    EXPECT_EQ(text_of(node.configure(params(c.settings))), c.message);
  }

  // The whole record as an array, in key order.
  EXPECT_TRUE(trigger::Params::read(value_of("x = ['a', 'r']")).ok());
  // The two-element array just above reads, so link and root are enough and the field list may be
  // left off. With one element the root is missing, and the error reports the length found against
  // the full three.
  EXPECT_EQ(text_of(TriggerNode().configure(value_of("x = ['a']"))),
            t + "invalid length 1, expected struct Params with 3 elements");
  EXPECT_EQ(text_of(TriggerNode().configure(value_of("x = ['a', 'r', [], 'y']"))),
            t + "invalid length 4, expected struct Params with 3 elements");
  // Send results has `trust` between root and the field list, so its record holds four elements
  // and the fifth is the one too many.
  EXPECT_EQ(text_of(SendResultsNode().configure(value_of("x = ['a', 'r', 'k.ok', [], 'y']"))),
            s + "invalid length 5, expected struct Params with 4 elements");
  // A record is read from a table or an array; a bare number is neither, and the error has no path
  // because the whole value is wrong.
  EXPECT_EQ(text_of(TriggerNode().configure(value_of("x = 3"))),
            t + "invalid type: integer `3`, expected struct Params");
}

// Settings here read correctly but fail the trigger's own checks. Several cases hold more than one
// mistake on purpose, so the message that comes back shows which check runs first.
TEST(CommsParams, TriggerChecksInOrder) {
  struct Case {
    std::string settings;
    std::string message;
  };
  // Blank text counts as missing for link and root. Names are checked ahead of types across the
  // list: in the third case the first field `v` has a refused type, yet the error is about the
  // second field's name `1x`. Reserved handshake names match without regard to case, so `busy`
  // collides with `Busy`.
  const std::vector<Case> cases = {
      // `link` and `root` come before any field is looked at.
      {"link = '  '\nroot = ''\nfield = [{ name = '1x', type = 'verdict' }]",
       "a trigger needs a `link`: the name of the connection to the line, as the Communications "
       "page lists it."},
      {"link = 'a'\nroot = ' '\nfield = [{ name = '1x', type = 'verdict' }]",
       "a trigger needs a `root`: where the request lives on the line, such as "
       "`GVL_Vision.stRequest`. `Trigger` and every field are read under it."},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'v', type = 'verdict' }, { name = '1x', type = "
       "'int' }]",
       "'1x' cannot be a field name. A field is a variable on the PLC too, so it is letters, "
       "digits and `_`, starting with a letter: `part_id`, `nRecipe`."},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'busy', type = 'bool' }]",
       "'busy' is taken: `Busy` is part of the handshake, which the engine reads and writes "
       "itself. Call the field something else."},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'v', type = 'verdict' }]",
       "field 'v' is a verdict, and a verdict is what an inspection sends rather than what it is "
       "asked with. Use bool, int, real or string."},
      {"link = 'a'\nroot = 'r'\nfield = [{ name = 'n', type = 'int', design = 'x' }]",
       "the design value of field 'n': this is \"x\", and the field is int. Write a whole "
       "number, such as 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TriggerNode node;
    EXPECT_EQ(text_of(node.configure(params(c.settings))), c.message);
  }
}

// Each case supplies one field, and the test wraps it in settings with a valid link and root, so
// the message can come from that field alone.
TEST(CommsParams, SendResultsChecksAndLengths) {
  struct Case {
    std::string field;
    std::string message;
  };
  const std::string lengths =
      "`length` is how many the PLC's array holds, 1 to 65535, and this is ";
  // The length cases sit on the edges of the range: 0, -1 and 65536 are refused and 65535 passes.
  // A negative length still reads as an integer, so it is turned down by the range check and not
  // by the reader. Lists of bool and string are refused even with a length in range.
  const std::vector<Case> cases = {
      {"{ name = 'Trust', type = 'bool', value = 'a.b' }",
       "'Trust' is taken: `trust` is part of the handshake, which the engine reads and writes "
       "itself. Call the field something else."},
      {"{ name = 'v', type = 'verdict', value = '  ' }",
       "field 'v' sends nothing: give it the member it sends, such as `value = "
       "\"decide.verdict\"`."},
      {"{ name = 'SlotX', type = 'real', value = 'a.b', length = 0 }",
       "field 'SlotX': " + lengths + "0. Leave it out for a single value."},
      {"{ name = 'SlotX', type = 'real', value = 'a.b', length = -1 }",
       "field 'SlotX': " + lengths + "-1. Leave it out for a single value."},
      {"{ name = 'SlotX', type = 'real', value = 'a.b', length = 65536 }",
       "field 'SlotX': " + lengths + "65536. Leave it out for a single value."},
      {"{ name = 'SlotX', type = 'real', value = 'a.b', length = 65535 }", "(configured)"},
      {"{ name = 'b', type = 'bool', value = 'a.b', length = 2 }",
       "field 'b': a list of bool is not built: a list is of int, real or verdict, such as `{ "
       "name = \"SlotX\", type = \"real\", length = 24, value = \"order.x\" }`. A Logix "
       "controller packs a BOOL array into 32-bit words, so it would not be the same list on "
       "every protocol; send a list of int, 1 or 0."},
      {"{ name = 's', type = 'string', value = 'a.b', length = 2 }",
       "field 's': a list of string is not built: a list is of int, real or verdict, such as `{ "
       "name = \"SlotX\", type = \"real\", length = 24, value = \"order.x\" }`. Send each string "
       "as a field of its own."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    SendResultsNode node;
    EXPECT_EQ(text_of(node.configure(params("link = 'a'\nroot = 'r'\nfield = [" + c.field + "]"))),
              c.message);
  }
  EXPECT_EQ(text_of(SendResultsNode().configure(params("link = ''\nroot = 'r'"))),
            "Send results needs a `link`: the name of the connection to the line, the same one "
            "its trigger names.");
  // The root here is a single tab character, put into the text by the C++ escape, which shows that
  // blank means any of these kinds of whitespace and not just an empty string.
  EXPECT_EQ(text_of(SendResultsNode().configure(params("link = 'a'\nroot = '\t'"))),
            "Send results needs a `root`: where the answer lives on the line, such as "
            "`GVL_Vision.stResponse`. Every field, `Busy`, `ResultValid` and `Done` are written "
            "under it.");
}

// Offline, the trigger answers from the `design` values in its settings. The test follows them
// from configure, through the declared port, to the record that run returns.
TEST(TriggerNode, DesignRunAndItsPort) {
  TriggerNode node;
  // Design values come in different forms: text for an int with spaces around it, text for a
  // string, a TOML integer for a real, upper-case text for a bool, and none at all for `lot`. The
  // assertions on the record below take them in this order.
  Result<NodePorts> ports =
      node.configure(params("link = 'cell'\nroot = 'GVL.stReq'\nfield = [\n"
                            "  { name = 'recipe', type = 'int', design = ' 7 ' },\n"
                            "  { name = 'part_id', type = 'string', design = ' P-1 ' },\n"
                            "  { name = 'x', type = 'real', design = 2 },\n"
                            "  { name = 'ok', type = 'bool', design = 'TRUE' },\n"
                            "  { name = 'lot', type = 'string' },\n]"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  EXPECT_TRUE(ports->inputs.empty());
  ASSERT_EQ(ports->outputs.size(), 1u);
  EXPECT_EQ(ports->outputs[0].name, "request");
  std::vector<std::string> members;
  for (const TypeField& f : ports->outputs[0].port_type.fields) {
    members.push_back(f.name + ":" + value_type_name(f.type));
  }
  // The record's members keep the order of the settings, and a `real` field is declared as f32 on
  // the port.
  EXPECT_EQ(members, (std::vector<std::string>{"recipe:int", "part_id:string", "x:f32", "ok:bool",
                                               "lot:string"}));

  Result<NodeAnswer> answer = node.run(NodeInputs{});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(answer->size(), 1u);
  const Record& request = std::get<Record>((*answer)[0].value.variant());
  ASSERT_EQ(request.fields.size(), 5u);
  // The spaces in ' 7 ' are dropped before the number is read, and the result is a 64-bit integer
  // value and not text.
  EXPECT_EQ(request.fields[0].value, Value(std::int64_t{7}));
  // Text is taken as written.
  EXPECT_EQ(request.fields[1].value, Value(std::string(" P-1 ")));
  EXPECT_EQ(request.fields[2].value, Value(Scalar{2.0, Dimension{}, false}));
  EXPECT_EQ(request.fields[3].value, Value(true));
  // A field without a design value does not fail the run. It yields an absence that carries its
  // reason, so the record still has five members and matches the port's declaration.
  EXPECT_EQ(request.fields[4].value,
            Value(Absence{AbsentReason::not_applicable,
                          "no design value for 'lot'. In a design run nothing asks, so a field is "
                          "what is written beside it; give it one to try the inspection with it"}));
  node.end_frame();

  TriggerNode empty;
  // With no fields the trigger still answers, and the value is an empty record and not an absence.
  ASSERT_TRUE(empty.configure(params("link = 'cell'\nroot = 'r'")).ok());
  Result<NodeAnswer> nothing = empty.run(NodeInputs{});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ((*nothing)[0].value, Value(Record{}));
}

TEST(TriggerNode, RegistersOnItsLinkAndReportsUnpairedLinks) {
  // The shared context has an empty id, as `configure` sets one for each node.
  const NodeContext pipeline = context_for("");
  TriggerNode first;
  TriggerNode second;
  TriggerNode broken;
  // A configure that fails its checks registers nothing.
  EXPECT_FALSE(
      configure(broken, pipeline, "early", "link = 'a'\nroot = 'r'\nfield = [['v', 'verdict']]")
          .ok());
  ASSERT_TRUE(configure(first, pipeline, "t", "link = 'a'\nroot = 'r'").ok());
  // Registration is exclusive per link within a pipeline, and the refusal names the holder. That
  // the holder is 't' and not 'early' also shows the failed configure left no claim behind.
  EXPECT_EQ(text_of(configure(second, pipeline, "t2", "link = 'a'\nroot = 'r'")),
            "link 'a' already has a trigger, 't'. One link answers one request at a time, so a "
            "second trigger on it could only ever wait behind the first.");
  // Reconfiguring the first one replaces its registration.
  ASSERT_TRUE(first.configure(params("link = 'a'\nroot = 'r2'")).ok());
  // `broken` never registered, so it has no pairing to report, even though its settings named the
  // same link.
  EXPECT_EQ(broken.load_problem(), std::nullopt);
  ASSERT_TRUE(first.load_problem().has_value());
  EXPECT_EQ(first.load_problem()->code, "unpaired_link");
  EXPECT_EQ(first.load_problem()->message,
            "the trigger 't' is on link 'a' and nothing on that link answers it, so the line "
            "would wait forever for its answer. Add a Send results node with `link = \"a\"`.");

  // An answer node on another link changes the report: instead of saying that nothing answers,
  // both nodes now give the same message naming the two links.
  SendResultsNode elsewhere;
  ASSERT_TRUE(configure(elsewhere, pipeline, "s", "link = 'b'\nroot = 'r'").ok());
  const std::string crossed =
      "the trigger 't' is on link 'a' and the Send results 's' is on link 'b', so nothing "
      "answers the request the trigger takes and nothing asks for the answer Send results "
      "sends. A trigger and its Send results name the same link: set both to 'a' or both to "
      "'b'.";
  EXPECT_EQ(first.load_problem()->message, crossed);
  EXPECT_EQ(elsewhere.load_problem()->message, crossed);

  SendResultsNode paired;
  ASSERT_TRUE(configure(paired, pipeline, "s2", "link = 'a'\nroot = 'r'").ok());
  // `first` was not configured again after `paired` arrived, yet its problem is gone. The pairing
  // is therefore worked out when `load_problem` is called, from what is registered by then, so
  // nodes may be configured in either order.
  EXPECT_EQ(first.load_problem(), std::nullopt);
  EXPECT_EQ(paired.load_problem(), std::nullopt);

  // A node never bound registers under its type's name, in a pipeline of its own.
  TriggerNode unbound;
  // Link 'a' is already held by 't' in the other pipeline, and this configure still succeeds, so
  // the one-trigger rule does not reach across pipelines.
  ASSERT_TRUE(unbound.configure(params("link = 'a'\nroot = 'r'")).ok());
  EXPECT_NE(unbound.load_problem()->message.find("the trigger 'trigger' is on link 'a'"),
            std::string::npos);
}

TEST(TriggerNode, OnlineWaitFailsWithTheMissingLink) {
  // Two links are supplied, neither of them the one the nodes name, so that the error has a list
  // of known names to print.
  NodeContext pipeline = context_for(
      "", "x = [{ name = 'cell1', protocol = 'memory' }, { name = 'cell2', protocol = 'memory' }]");
  // This must be set before the nodes are configured, because each one is bound to a copy of the
  // context.
  pipeline.online = true;
  TriggerNode trigger;
  SendResultsNode answer;
  // Configure accepts a link name that the machine does not have. The name is looked up when the
  // trigger runs online, so a pipeline can be loaded and edited away from the cell.
  ASSERT_TRUE(configure(trigger, pipeline, "t", "link = 'cell9'\nroot = 'r'").ok());
  ASSERT_TRUE(configure(answer, pipeline, "s", "link = 'cell9'\nroot = 'r'").ok());
  Result<NodeAnswer> run = trigger.run(NodeInputs{});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().text(),
            "this pipeline talks to the line over link 'cell9', and this machine has no link of "
            "that name (it has: cell1, cell2). Add it on the Communications page, or pass "
            "`--links <file>`: an address is a fact about the cell, not about the inspection, so "
            "it is not in the pipeline.");
  trigger.end_frame();
  // Nothing was taken, so nothing waits for Send results.
  Result<NodeAnswer> sent = answer.run(NodeInputs{});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(),
            "nothing on link 'cell9' is waiting for an answer: the trigger did not fire this "
            "frame, or this node already answered it. Send results answers the request its "
            "trigger took, once.");
}

// Follows Send results offline: the input ports derived from its settings, then the message that
// describes what would have been sent.
TEST(SendResults, PortsAndTheDesignRunMessage) {
  SendResultsNode node;
  Result<NodePorts> ports = node.configure(
      params("link = 'a'\nroot = 'r'\ntrust = 'st.ok'\nfield = [\n"
             "  { name = 'Verdict', type = 'verdict', value = 'decide.verdict' },\n"
             "  { name = 'SlotX', type = 'real', value = 'order.x', length = 24 },\n"
             "  { name = 'n', type = 'int', value = 'count.value' },\n"
             "  { name = 'ok', type = 'bool', value = 'c.ok' },\n"
             "  { name = 'codes', type = 'verdict', value = 'c.all', length = 3 },\n]"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  std::vector<std::string> inputs;
  for (const PortDecl& p : ports->inputs) {
    inputs.push_back(p.name + ":" + value_type_name(p.port_type) + "<-" + p.reference.value());
  }
  // A verdict becomes a status port, and a length turns the port into an array of its element
  // type. Int and real numbers are declared as `any`. The trust input comes last although `trust`
  // is written before the fields, and its name is fixed while its reference comes from the
  // setting.
  EXPECT_EQ(inputs,
            (std::vector<std::string>{"Verdict:status<-decide.verdict", "SlotX:array<any><-order.x",
                                      "n:any<-count.value", "ok:bool<-c.ok",
                                      "codes:array<status><-c.all", "trust:bool<-st.ok"}));
  std::vector<std::string> outputs;
  for (const PortDecl& p : ports->outputs) outputs.push_back(p.name);
  EXPECT_EQ(outputs, (std::vector<std::string>{"sent", "result_valid", "message"}));

  const Value slots(
      Array{{Value(Scalar{1.5, Dimension{}, false}), Value(Scalar{2.0, Dimension{}, false})}});
  // Inputs follow the port order, so trust is the last value and `n` has index 2; the changes
  // further down rely on both positions. `SlotX` gets 2 values for a length of 24, so the message
  // reports 22 zeros as padding, and the empty `codes` is reported as 0 for all 3.
  NodeInputs given{{{"Verdict", Value(Verdict::pass)},
                    {"SlotX", slots},
                    {"n", Value(std::int64_t{3})},
                    {"ok", Value(true)},
                    {"codes", Value(Array{})},
                    {"trust", Value(RunStatus::ok)}},
                   {}};
  Result<NodeAnswer> answer = node.run(given);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  // `sent` stays false because a design run sends nothing, while `result_valid` still shows what
  // the line would have been told.
  EXPECT_EQ((*answer)[0].value, Value(false));
  EXPECT_EQ((*answer)[1].value, Value(true));
  EXPECT_EQ((*answer)[2].value,
            Value(std::string("would send Verdict = 1, SlotX = [1.5, 2, then 0 for the other 22], "
                              "n = 3, ok = TRUE, codes = [0 for all 3], ResultValid = TRUE; a "
                              "design run talks to nobody")));

  // A trust that is not ok, or a field with nothing to send, makes the answer not valid.
  given.values.back().value = Value(RunStatus::absent);
  EXPECT_EQ((*node.run(given))[1].value, Value(false));
  // Trust is put back first, this time as a plain true instead of a run status, since both forms
  // are accepted. The next false can then come only from the empty `n`.
  given.values.back().value = Value(true);
  given.values[2].value = Value();
  answer = node.run(given);
  EXPECT_EQ((*answer)[1].value, Value(false));
  EXPECT_NE(std::get<std::string>((*answer)[2].value.variant()).find("n = (nothing)"),
            std::string::npos);

  // Without `trust` and without fields there is nothing to make the answer invalid, so ResultValid
  // is TRUE and is the whole of what would be sent.
  SendResultsNode bare;
  ASSERT_TRUE(bare.configure(params("link = 'a'\nroot = 'r'")).ok());
  EXPECT_EQ((*bare.run(NodeInputs{}))[2].value,
            Value(std::string("would send ResultValid = TRUE; a design run talks to nobody")));
}

// Checks that both node types can be created by id once registered, and that their manifests agree
// with the settings the readers accept.
TEST(CommsNodes, ManifestsAndRegistration) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(comms_node_manifests(registry).ok());
  for (std::string_view id : {"trigger", "send_results"}) {
    EXPECT_TRUE(registry_create_node(registry, id).ok()) << id;
  }
  const Manifest trigger = manifest_parse(trigger_manifest_text()).value();
  const Manifest answer = manifest_parse(send_results_manifest_text()).value();
  // Joins path and group so that one comparison covers the order of the params as well as their
  // grouping. A param without a group would show as its path followed by a bare colon.
  auto groups = [](const Manifest& m) {
    std::vector<std::string> out;
    for (const ParamDecl& p : m.param) out.push_back(p.path + ":" + p.group.value_or(""));
    return out;
  };
  EXPECT_EQ(groups(trigger), (std::vector<std::string>{"link:Link", "root:Link", "field:Request"}));
  EXPECT_EQ(groups(answer),
            (std::vector<std::string>{"link:Link", "root:Link", "trust:Link", "field:Response"}));
  EXPECT_EQ(trigger.param[0].registry, "comms");
  EXPECT_EQ(answer.param[0].registry, "comms");
  // The choices offered for a request field leave out `verdict`, in step with the trigger's check
  // that refuses it. A type added on one side has to be added on the other.
  EXPECT_EQ(trigger.param[2].entry[1].values,
            (std::vector<std::string>{"bool", "int", "real", "string"}));
  // The field list is at index 3 here and at 2 in the trigger, because `trust` comes before it.
  EXPECT_EQ(answer.param[3].entry[1].values,
            (std::vector<std::string>{"bool", "int", "real", "string", "verdict"}));
  EXPECT_EQ(answer.param[3].entry[3].name, "length");
  // The icon is compared as exact text, including the line breaks between the paths and after the
  // last one.
  EXPECT_EQ(trigger.type.icon,
            "<path d=\"M2.5 12h6\" />\n<path d=\"M5.5 9 8.5 12 5.5 15\" />\n"
            "<path d=\"M11 17.5h3V6.5h4v11h3.5\" />\n");
}

}  // namespace
}  // namespace velmor::nodes
