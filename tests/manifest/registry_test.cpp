// The node type registry: ids, aliases, retired plug-in ids and the nodes its factories make.
#include <gtest/gtest.h>

#include <string>

#include "manifest/registry.hpp"

namespace velmor {
// The node interface comes with the node layer; the registry only hands out what factories make.
class Node {
 public:
  virtual ~Node() = default;
  virtual std::string kind() const = 0;
};

namespace {

struct GaugeNode : Node {
  std::string kind() const override { return "gauge"; }
};
struct OtherNode : Node {
  std::string kind() const override { return "other"; }
};

std::unique_ptr<Node> make_gauge() {
  return std::make_unique<GaugeNode>();
}
std::unique_ptr<Node> make_other() {
  return std::make_unique<OtherNode>();
}

std::string manifest(const std::string& id, const std::string& plugin,
                     const std::string& aliases = "") {
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"N " + id + "\"\nplugin = \"" +
         plugin +
         "\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\naliases = [" +
         aliases + "]\n";
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_add_builtin(registry, make_gauge,
                                     manifest("gauge", "velmor-nodes-builtin", "\"Caliper\""))
                    .ok());
    ASSERT_TRUE(
        registry_add_builtin(registry, make_other, manifest("blob", "velmor-nodes-builtin")).ok());
  }
  NodeRegistry registry = registry_new();
};

TEST_F(Registry, FindsTypesByIdOnly) {
  ASSERT_NE(manifest_registry_get(registry.manifests, "gauge"), nullptr);
  EXPECT_EQ(manifest_registry_get(registry.manifests, "gauge")->type.plugin,
            "velmor-nodes-builtin");
  EXPECT_EQ(manifest_registry_get(registry.manifests, "Caliper"), nullptr);
  EXPECT_EQ(manifest_registry_get(registry.manifests, "Gauge"), nullptr);

  auto node = registry_create_node(registry, "gauge");
  ASSERT_TRUE(node.ok());
  EXPECT_EQ((*node)->kind(), "gauge");
  // Each call makes a new node.
  EXPECT_NE(node->get(), registry_create_node(registry, "gauge")->get());

  // Manifests are walked in id order, whatever the order of registration.
  std::vector<std::string> ids;
  for (const auto& [id, m] : registry.manifests) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"blob", "gauge"}));
}

TEST_F(Registry, RetiredAndUnknownIds) {
  EXPECT_EQ(registry_create_node(registry, "velmor/gauge").error().text(),
            "unknown node type 'velmor/gauge': it is built in now, as 'gauge'. Change the node's "
            "`type` to \"gauge\"");
  EXPECT_EQ(registry_create_node(registry, "velmor/ruler").error().text(),
            "unknown node type 'velmor/ruler'. Known types: blob, gauge");
  EXPECT_EQ(registry_create_node(registry, "Caliper").error().text(),
            "unknown node type 'Caliper'. Known types: blob, gauge");
  EXPECT_EQ(registry_create_node(registry, "velmor/").error().text(),
            "unknown node type 'velmor/'. Known types: blob, gauge");
}

TEST_F(Registry, RefusesClashingNamesAndStaysUnchanged) {
  struct Clash {
    std::string text;
    std::string message;
  };
  const Clash clashes[] = {
      {manifest("gauge", "acme"),
       "two manifests claim the type id 'gauge' (from plugins 'velmor-nodes-builtin' and "
       "'acme')"},
      {manifest("acme/g", "acme", "\"blob\""),
       "manifest 'acme/g' claims the alias 'blob', which is the type id of 'blob' (plugin "
       "'velmor-nodes-builtin'). An alias that shadows a type id makes typing that id find the "
       "wrong tool."},
      {manifest("acme/g", "acme", "\"Ruler\", \"Caliper\""),
       "manifests 'gauge' and 'acme/g' both claim the alias 'Caliper'. An alias names one tool; "
       "where a benchmark node genuinely decomposes into several of ours, put it on the one an "
       "author should reach for first."},
      {manifest("Caliper", "acme"),
       "manifest 'Caliper' has the type id 'Caliper', which 'gauge' already claims as an alias."},
  };
  for (const Clash& clash : clashes) {
    SCOPED_TRACE(clash.message);
    auto factory = std::make_shared<const NodeFactoryFn>(make_other);
    const std::weak_ptr<const NodeFactoryFn> watch = factory;
    Status added = registry_add_type(registry, std::move(factory), clash.text);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text(), clash.message);
    EXPECT_TRUE(watch.expired());  // the factory was released
    EXPECT_EQ(registry.manifests.size(), 2u);
    EXPECT_EQ(registry.factories.size(), 2u);
  }
  // The first type keeps its manifest and factory.
  EXPECT_EQ((*registry_create_node(registry, "gauge"))->kind(), "gauge");
}

TEST_F(Registry, ManifestThatFailsToLoadAddsNothing) {
  Status added = registry_add_builtin(registry, make_other, manifest("x", "p", "\"x\""));
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(manifest_registry_get(registry.manifests, "x"), nullptr);
  EXPECT_FALSE(registry_create_node(registry, "x").ok());
}

TEST_F(Registry, PluginTypesShareTheirFactory) {
  int made = 0;
  auto factory = std::make_shared<const NodeFactoryFn>([&made] {
    ++made;
    return std::make_unique<OtherNode>();
  });
  ASSERT_TRUE(
      registry_add_type(registry, factory, manifest("acme/hole_gauge", "acme/hole_gauge")).ok());
  EXPECT_EQ(factory.use_count(), 2);
  ASSERT_TRUE(registry_create_node(registry, "acme/hole_gauge").ok());
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace velmor
