/*
 * Exercises the contract between a node and its caller: which port declarations are accepted, how
 * a node reads its inputs, what a node without a usable type answers, what copies of a context
 * share, and how a picture decoder is installed. Port checks and typed input readers hand back a
 * Result whose text is compared word for word, so rewording a message breaks these tests. Output
 * and value lookups report a missing name through a null pointer or an absent value. The decoder
 * belongs to no object made here, so its test depends on the order of its calls.
 */
#include <gtest/gtest.h>

#include "graph/node.hpp"
#include "graph/node_unconfigured.hpp"

namespace velmor {
namespace {

PortDecl port(std::string name, bool variadic = false) {
  PortDecl decl;
  decl.name = std::move(name);
  decl.variadic = variadic;
  return decl;
}

// Folds success and refusal into one string, so a table row can expect either; accepted ports give
// "ok".
std::string check_message(std::vector<PortDecl> inputs, std::vector<PortDecl> outputs) {
  Result<NodePorts> ports = node_check_ports(std::move(inputs), std::move(outputs));
  return ports.ok() ? "ok" : ports.error().text();
}

TEST(NodePorts, CheckRefusesInItsOrder) {
  const std::string variadic_message =
      "variadic input 'items' must be declared last -- it takes a list of references, which is "
      "the longest thing a node's `params` holds, so 'limit' after it would be pushed below it";
  const std::string status_message =
      "a node may not declare an output port named 'status': the engine generates it on every "
      "node. Call the node's own answer `verdict`";
  struct Case {
    std::vector<PortDecl> inputs;
    std::vector<PortDecl> outputs;
    std::string message;
  };
  // The name check is case sensitive: 'status' is refused as an output, 'Status' passes. A
  // variadic input passes when it comes last, so swapping 'items' and 'limit' turns a refusal into
  // "ok".
  const Case cases[] = {
      {{port("a"), port("b"), port("a")}, {}, "duplicate input port 'a'"},
      {{port("a")}, {port("x"), port("x")}, "duplicate output port 'x'"},
      {{port("items", true), port("limit")}, {}, variadic_message},
      {{port("limit"), port("items", true)}, {}, "ok"},
      {{}, {port("status")}, status_message},
      {{}, {port("Status")}, "ok"},
      // Duplicates are reported before a misplaced variadic input.
      {{port("items", true), port("items")}, {}, "duplicate input port 'items'"},
      // Duplicate outputs before an output called status.
      {{}, {port("status"), port("status")}, "duplicate output port 'status'"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_message(c.inputs, c.outputs), c.message);
  // The output check also works alone and words its refusal exactly as the full check does.
  EXPECT_EQ(node_check_outputs({port("status")}).error().text(), status_message);
}

TEST(NodePorts, OutputLookupTakesTheFirstOfAName) {
  NodePorts ports{{}, {port("image"), port("count")}};
  ASSERT_NE(node_ports_output(ports, "count"), nullptr);
  EXPECT_EQ(node_ports_output(ports, "count")->name, "count");
  EXPECT_EQ(node_ports_output(ports, "Count"), nullptr);
}

TEST(NodeInputs, AccessorsReadOrSayWhy) {
  Image picture;
  picture.frame = *Frame::create(2, 1, FrameFormat::Mono8, {1, 2});
  NodeInputs inputs;
  inputs.values = {{"n", std::int64_t{7}},
                   {"s", std::string("seven")},
                   {"pic", picture},
                   {"gone", absent_none("upstream")},
                   {"items", Array{{std::int64_t{1}, std::int64_t{2}}}}};
  // Labels sit beside the values under the same port name, here two labels for the two items.
  inputs.lists = {{"items", {"a.x", "b.x"}}};

  Result<Scalar> n = input_number(inputs, "n");
  ASSERT_TRUE(n.ok());
  // The stored integer 7 comes back as a Scalar of 7.0 with a default Dimension, so a caller
  // asking for a number need not handle integers apart.
  EXPECT_EQ(*n, (Scalar{7.0, Dimension{}, false}));
  EXPECT_EQ(input_number(inputs, "s").error().text(), "input 's' is string, expected a number");
  EXPECT_EQ(input_number(inputs, "x").error().text(), "no input port 'x'");

  Result<const Image*> image = input_image(inputs, "pic");
  ASSERT_TRUE(image.ok());
  EXPECT_EQ((*image)->frame.data().data(), picture.frame.data().data());  // shared, not copied
  EXPECT_EQ(input_image(inputs, "x").error().text(), "no input port 'x'");
  EXPECT_EQ(input_image(inputs, "n").error().text(), "input 'n' is int, expected image");

  EXPECT_EQ(input_value(inputs, "s"), Value(std::string("seven")));
  // This reader has no error to return, so the reason for a missing port travels inside the absent
  // value.
  EXPECT_EQ(input_value(inputs, "x"), absent_none("no input port 'x'"));

  // begin and end come from two separate calls, so the accessor must give a view of the same
  // stored list each time. Returning a fresh vector would pair iterators of two different
  // containers.
  EXPECT_EQ(std::vector<std::string>(input_item_labels(inputs, "items").begin(),
                                     input_item_labels(inputs, "items").end()),
            (std::vector<std::string>{"a.x", "b.x"}));
  EXPECT_TRUE(input_item_labels(inputs, "n").empty());
}

TEST(NodeInterface, UnconfiguredNodeDeclaresNothingAndFailsWithItsMessage) {
  UnconfiguredNode node("type 'blob' is not registered");
  // Everything below goes through the base reference, so it checks what a caller holding a plain
  // Node sees.
  Node& as_node = node;
  EXPECT_TRUE(as_node.bind(NodeContext::create()).ok());
  // Binding and configuring succeed with no ports; the stored message first appears as the error
  // of run.
  Result<NodePorts> ports = as_node.configure(toml::Value());
  ASSERT_TRUE(ports.ok());
  EXPECT_TRUE(ports->inputs.empty());
  EXPECT_TRUE(ports->outputs.empty());
  Result<NodeAnswer> run = as_node.run(NodeInputs{});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().text(), "type 'blob' is not registered");
  EXPECT_FALSE(as_node.load_problem());
  EXPECT_FALSE(as_node.readiness());
  EXPECT_TRUE(as_node.facts().empty());
  EXPECT_FALSE(as_node.taken_branch());
  EXPECT_FALSE(as_node.absent_because());
  EXPECT_EQ(as_node.traits(), NodeTraits{});
}

TEST(NodeContext, CopiesShareTheVariantCellAndResources) {
  NodeContext context = NodeContext::create();
  NodeContext copy = context;
  *copy.active_variant = "large";
  EXPECT_EQ(*context.active_variant, std::optional<std::string>("large"));
  ASSERT_TRUE(context.shared_resources);
  EXPECT_EQ(copy.shared_resources.get(), context.shared_resources.get());
  EXPECT_FALSE(context.online);
  // A new state store that counts frames from 0, shared by every copy.
  ASSERT_TRUE(context.state);
  EXPECT_EQ(context.state->frame_index, 0u);
  EXPECT_FALSE(context.state->clock);
  EXPECT_TRUE(context.state->values.empty());
  EXPECT_TRUE(context.state->accumulate);
  EXPECT_EQ(copy.state.get(), context.state.get());
  ASSERT_TRUE(context.positions);
  EXPECT_TRUE(context.positions->places.empty());
}

// The unreadable check has to run before anything installs a decoder, because the first one
// installed stays in place.
TEST(PictureReader, UnreadableUntilInstalledAndTheFirstStays) {
  EXPECT_FALSE(read_picture_file("a.png").ok());
  set_picture_decoder(
      [](const std::string&) { return Frame::create(1, 1, FrameFormat::Mono8, {9}); });
  // This decoder would make the read fail, so getting the byte 9 back proves that the first one is
  // still in use.
  set_picture_decoder([](const std::string&) -> Result<Frame> { return Error("second"); });
  Result<Frame> frame = read_picture_file("a.png");
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->data()[0], 9);
}

}  // namespace
}  // namespace velmor
