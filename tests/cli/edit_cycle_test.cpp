// The pieces of the edit verbs that run inside the program: reading a command's words, and the
// outputs a node just added starts with, over node types made for the test.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/edit/edit_cycle.hpp"
#include "cli/shell/command_args.hpp"
#include "graph/node.hpp"
#include "graph/node_ports.hpp"

namespace velmor::cli {
namespace {

using Words = std::vector<std::string>;

TEST(TakeJsonFlag, RemovesEveryJsonWordWhereverItStands) {
  Words words = {"--json", "p", "--json", "n", "--JSON", "--json=1", "--json"};
  EXPECT_TRUE(take_json_flag(words));
  EXPECT_EQ(words, (Words{"p", "n", "--JSON", "--json=1"}));
  Words none = {"p", "-json"};
  EXPECT_FALSE(take_json_flag(none));
  EXPECT_EQ(none, (Words{"p", "-json"}));
}

TEST(ReadCommandWords, OptionsAnywhereValuesWhateverTheyLookLike) {
  static constexpr OptionSpec kOptions[] = {{"--branch", true}, {"--start", false}};
  const CommandWords read = read_command_words(
      {"--branch", "--start", "p", "--Branch", "--branch=x", "a", "--start", "--other", "--branch"},
      kOptions);
  // A value option takes the next word even when it looks like an option; other words, also
  // ones that differ from an option in case or carry `=`, are positional.
  EXPECT_EQ(read.positional, (Words{"p", "--Branch", "--branch=x", "a", "--other"}));
  ASSERT_EQ(read.options.size(), 3U);
  EXPECT_EQ(read.options[0].value, "--start");
  EXPECT_TRUE(read.has("--start"));
  // The last time counts, and as the final word it has no value.
  EXPECT_EQ(read.last_value("--branch"), std::nullopt);
  EXPECT_TRUE(read.has("--branch"));
  EXPECT_EQ(read.last_value("--start"), std::nullopt);

  const CommandWords plain = read_command_words({"p", "--start"}, kOptions);
  EXPECT_FALSE(plain.has("--branch"));
  EXPECT_EQ(plain.positional, (Words{"p"}));
}

// A node with the ports its test type declares.
class PortsNode : public Node {
 public:
  explicit PortsNode(std::vector<std::string> ports) : ports_(std::move(ports)) {}
  Result<NodePorts> configure(const toml::Value&) override {
    std::vector<PortDecl> outputs;
    for (const std::string& name : ports_) {
      PortDecl port;
      port.name = name;
      port.port_type = ValueType::any();
      outputs.push_back(std::move(port));
    }
    return node_check_outputs(std::move(outputs));
  }
  Result<NodeAnswer> run(const NodeInputs&) override { return NodeAnswer{}; }

 private:
  std::vector<std::string> ports_;
};

// A type `id` whose ports are the names, each marked `starts_on` where `marks` says so.
void add_type(NodeRegistry& registry, const std::string& id, const std::vector<std::string>& ports,
              const std::vector<bool>& marks) {
  std::string manifest = "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"" + id +
                         "\"\nplugin = \"velmor-nodes-builtin\"\nversion = \"1.0.0\"\n"
                         "category = \"Measurements\"\nsummary = \"S.\"\n";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    manifest += "[[port]]\nname = \"" + ports[i] + "\"\ntype = \"f32\"\n";
    if (marks[i]) manifest += "starts_on = true\n";
  }
  auto make = [ports]() -> std::unique_ptr<Node> { return std::make_unique<PortsNode>(ports); };
  const Status added =
      registry_add_type(registry, std::make_shared<const NodeFactoryFn>(make), manifest);
  ASSERT_TRUE(added.ok()) << added.error().text();
}

TEST(AddStartingOutputs, ThePortsMarkedStartsOnInPortOrder) {
  NodeRegistry registry = registry_new();
  add_type(registry, "none", {"a", "b", "c"}, {false, false, false});
  add_type(registry, "one", {"a", "b", "c"}, {false, true, false});
  add_type(registry, "two", {"a", "b", "c"}, {true, false, true});
  add_type(registry, "all", {"a", "b", "c"}, {true, true, true});
  add_type(registry, "single", {"a"}, {false});
  struct Case {
    std::string type;
    std::string outputs;  // the line written, or empty for none
  };
  const Case cases[] = {{"none", "outputs = [\"a\"]\n"},
                        {"one", "outputs = [\"b\"]\n"},
                        {"two", "outputs = [\"a\", \"c\"]\n"},
                        {"all", ""},
                        {"single", ""}};
  for (const Case& c : cases) {
    const std::string text =
        "format_version = 2\n\n[flow]\nstart = \"n\"\n\n[[node]]\nid = \"n\"\ntype = \"" + c.type +
        "\"\n";
    Result<std::string> started = add_starting_outputs(text, "n", registry);
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_EQ(*started, text + c.outputs) << c.type;
  }
  // A text that does not load strictly is given back as it was.
  const std::string broken =
      "format_version = 2\n\n[flow]\nstart = \"gone\"\n\n[[node]]\nid = \"n\"\ntype = \"two\"\n";
  Result<std::string> unchanged = add_starting_outputs(broken, "n", registry);
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(*unchanged, broken);
}

}  // namespace
}  // namespace velmor::cli
