// The node type registry: ids, aliases, retired plug-in ids and the nodes its factories make.
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/worker_pool.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/registry.hpp"

namespace velmor {
// The node interface comes with the node layer; the registry only hands out what factories make.
class Node {
 public:
  // Nodes are owned and deleted through pointers to this base, so the destructor has to be virtual
  // for the derived part to be destroyed.
  virtual ~Node() = default;
  // Lets a test tell which factory made a node.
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

// The manifest of type `id` from `plugin`, with these aliases.
std::string manifest_of(const std::string& id, const std::string& plugin,
                        const std::string& aliases = "") {
  // `aliases` is pasted between the brackets as it stands, so the caller writes the quotes and
  // commas. The text ends inside `[type]`, which lets a caller append further keys to that table.
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"N " + id + "\"\nplugin = \"" +
         plugin +
         "\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\naliases = [" +
         aliases + "]\n";
}

// Each test gets a fresh registry with two types, `gauge` with the alias "Caliper" and `blob` with
// none. The counts of 2 in the tests below rest on this.
class Registry : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can take both types as
  // present.
  void SetUp() override {
    ASSERT_TRUE(registry_add_builtin(registry, make_gauge,
                                     manifest_of("gauge", "velmor-nodes-builtin", "\"Caliper\""))
                    .ok());
    ASSERT_TRUE(
        registry_add_builtin(registry, make_other, manifest_of("blob", "velmor-nodes-builtin"))
            .ok());
  }
  NodeRegistry registry = registry_new();
};

TEST_F(Registry, FindsTypesByIdOnly) {
  ASSERT_NE(manifest_registry_get(registry.manifests, "gauge"), nullptr);
  EXPECT_EQ(manifest_registry_get(registry.manifests, "gauge")->type.plugin,
            "velmor-nodes-builtin");
  // An alias is no key for this lookup, though the registry does check aliases for clashes. Letter
  // case counts as well.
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
  // The hint appears when what follows `velmor/` is a registered type. `ruler` is not registered,
  // and for `velmor/` nothing follows the slash, so both get the plain message with the known ids
  // in order.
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
  // The four ways two types can clash: id with id, new alias with existing id, alias with alias,
  // and new id with existing alias. In the third case "Ruler" is free, so one clashing alias among
  // several is enough to refuse the type.
  const Clash clashes[] = {
      {manifest_of("gauge", "acme"),
       "two manifests claim the type id 'gauge' (from plugins 'velmor-nodes-builtin' and "
       "'acme')"},
      {manifest_of("acme/g", "acme", "\"blob\""),
       "manifest 'acme/g' claims the alias 'blob', which is the type id of 'blob' (plugin "
       "'velmor-nodes-builtin'). An alias that shadows a type id makes typing that id find the "
       "wrong tool."},
      {manifest_of("acme/g", "acme", "\"Ruler\", \"Caliper\""),
       "manifests 'gauge' and 'acme/g' both claim the alias 'Caliper'. An alias names one tool; "
       "where a benchmark node genuinely decomposes into several of ours, put it on the one an "
       "author should reach for first."},
      {manifest_of("Caliper", "acme"),
       "manifest 'Caliper' has the type id 'Caliper', which 'gauge' already claims as an alias."},
  };
  // A type added whole and one shipped in the program, read by its `[type]` table, alike.
  for (const auto add : {registry_add_type, registry_add_shipped})
    for (const Clash& clash : clashes) {
      SCOPED_TRACE(clash.message);
      // Made anew on each pass, because the pointer is moved into the call. The weak pointer then
      // expires only if the registry kept no owner after refusing.
      auto factory = std::make_shared<const NodeFactoryFn>(make_other);
      const std::weak_ptr<const NodeFactoryFn> watch = factory;
      // The port puts something after the `[type]` table, which the shipped way does not need to
      // read to find the clash.
      Status added = add(registry, std::move(factory),
                         clash.text + "\n[[port]]\nname = \"ok\"\ntype = \"bool\"\n");
      ASSERT_FALSE(added.ok());
      EXPECT_EQ(added.error().text(), clash.message);
      EXPECT_TRUE(watch.expired());  // the factory was released
      // Both maps are checked, since a type entered in one and not in the other would leave the
      // registry at odds with itself.
      EXPECT_EQ(registry.manifests.size(), 2u);
      EXPECT_EQ(registry.factories.size(), 2u);
    }
  // The first type keeps its manifest and factory.
  EXPECT_EQ((*registry_create_node(registry, "gauge"))->kind(), "gauge");
}

TEST_F(Registry, ManifestThatFailsToLoadAddsNothing) {
  // The type lists its own id as an alias, which is refused even though nothing else in the
  // registry claims it.
  Status added = registry_add_builtin(registry, make_other, manifest_of("x", "p", "\"x\""));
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
      registry_add_type(registry, factory, manifest_of("acme/hole_gauge", "acme/hole_gauge")).ok());
  // One owner here and one in the registry: the function object is shared, not copied.
  EXPECT_EQ(factory.use_count(), 2);
  ASSERT_TRUE(registry_create_node(registry, "acme/hole_gauge").ok());
  // Adding the type makes no node; the single call comes from the creation above.
  EXPECT_EQ(made, 1);
}

// A type shipped in the program: a `[type]` table, then the tables only a node of it needs.
std::string shipped(const std::string& id, const std::string& type_extra = "") {
  // `type_extra` has to come before `[[param]]`, while the text is still inside `[type]`. The
  // single port serves as the mark of a full load: a manifest read by its `[type]` table alone has
  // none.
  return manifest_of(id, "velmor-nodes-builtin") + type_extra +
         "\n[[param]]\npath = \"limit\"\ntype = \"f32\"\ndimension = \"count\"\n"
         "\n[[port]]\nname = \"found\"\ntype = \"bool\"\n";
}

// The expected value for the lazy tests: the same text loaded whole, without a registry. A refused
// load is passed on as the error.
Result<nlohmann::json> loaded_json(std::string_view text) {
  VELMOR_TRY_ASSIGN(Manifest m, manifest_load(text));
  return m.serialize();
}

TEST_F(Registry, LoadsAShippedTypeWhenFirstAskedFor) {
  // Loading is put off until after the add call, so the texts have to outlive it; static storage
  // also covers the copy of the registry made below.
  static const std::string ruler = shipped("ruler");
  static const std::string square = shipped("square");
  ASSERT_TRUE(
      registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other), ruler)
          .ok());
  ASSERT_TRUE(
      registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other), square)
          .ok());
  const ManifestRegistry& manifests = registry.manifests;
  // Registered by its `[type]` table: named and counted, nothing else read yet.
  EXPECT_EQ(manifests.size(), 4u);
  // Neither `size` nor `contains` sets off a load, so the port list checked below is still empty.
  EXPECT_TRUE(manifests.contains("ruler"));
  // Shows what has been read so far without loading the rest, unlike a lookup through
  // `manifest_registry_get`.
  const Manifest& table = manifests.type_tables().at("ruler");
  EXPECT_EQ(table.type.summary, "S.");
  EXPECT_TRUE(table.port.empty());
  EXPECT_TRUE(registry_create_node(registry, "ruler").ok());

  const ManifestRegistry copy = manifests;  // taken before anything was loaded
  // This first request loads `ruler`, and the pointer gives the full manifest.
  const Manifest* ruler_manifest = manifest_registry_get(manifests, "ruler");
  ASSERT_NE(ruler_manifest, nullptr);
  EXPECT_EQ(*ruler_manifest->serialize(), *loaded_json(ruler));
  EXPECT_TRUE(manifests.type_tables().at("square").port.empty());  // only what was asked for

  // The copy loads on its own; walking all loads every manifest.
  EXPECT_EQ(*copy.find("square")->second.serialize(), *loaded_json(square));
  std::vector<std::string> ids;
  for (const auto& [id, m] : manifests) {
    ids.push_back(id);
    // `gauge` and `blob` declare no ports at all, so an empty list is right for them even when
    // loaded. For the other two it would mean that the walk handed out an unloaded manifest.
    EXPECT_EQ(m.port.empty(), id == "blob" || id == "gauge") << id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"blob", "gauge", "ruler", "square"}));
  // Loading `square` in the copy is not relied on here: this registry gives the full manifest as
  // well.
  EXPECT_EQ(*manifests.find("square")->second.serialize(), *loaded_json(square));
}

TEST_F(Registry, ShippedTypesOnManyThreadsLoadOnce) {
  std::vector<std::string> texts;
  // All texts are built before the first is added, so the growing vector cannot move one that the
  // registry has already been given.
  for (int i = 0; i < 8; ++i) texts.push_back(shipped("t" + std::to_string(i)));
  for (const std::string& text : texts) {
    ASSERT_TRUE(
        registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other), text)
            .ok());
  }
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the elements are read after the joins, so no lock
  // is needed.
  std::vector<int> answered(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Each thread starts one type further on: thread 0 asks for t0 to t7, thread 3 for t3 to
        // t7 and then t0 to t2. First requests for a type can therefore meet while it is loading.
        const Manifest* m =
            manifest_registry_get(registry.manifests, "t" + std::to_string((i + t) % 8));
        // Counts only full manifests, so a thread that was handed a half-read one would end below
        // 8.
        if (m != nullptr && m->port.size() == 1) ++answered[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered, (std::vector<int>{8, 8, 8, 8}));
}

TEST(ShippedRegistry, WalkingAllLoadsAlikeOnOneOrManyThreads) {
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) texts.push_back(shipped("t" + std::to_string(i)));
  for (const std::uint32_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // Holds for one pass of the loop and has to stand before the walk that it is meant to affect.
    const WorkerCountOverride hold(threads);
    // A new registry for each pass; one kept from the first pass would already be loaded and leave
    // the second nothing to do.
    NodeRegistry registry = registry_new();
    for (const std::string& text : texts) {
      ASSERT_TRUE(
          registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other), text)
              .ok());
    }
    std::size_t whole = 0;
    for (const auto& [id, m] : registry.manifests) whole += m.port.size() == 1 ? 1 : 0;
    EXPECT_EQ(whole, texts.size());
  }
}

// Texts whose `[type]` table is not readable alone are loaded whole when added, with the same
// refusal as adding them whole.
TEST_F(Registry, AShippedTextNotReadableByItsTypeTableIsLoadedAtOnce) {
  // The middle line of the icon string looks like a table header, so the end of the `[type]` table
  // cannot be told by such a line alone.
  static const std::string icon_with_bracket_line =
      shipped("icon_type", "icon = \"\"\"\n[not a table]\n\"\"\"\n");
  ASSERT_TRUE(registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other),
                                   icon_with_bracket_line)
                  .ok());
  // Nothing has asked for the type yet, so the port can only come from a full load during the add.
  EXPECT_EQ(registry.manifests.type_tables().at("icon_type").port.size(), 1u);

  // Three refusals: an alias equal to the type's own id, `aliases` given twice in one table, and a
  // `[port]` table ahead of the head, which takes `manifest_version` into itself.
  for (const std::string& text : {manifest_of("x", "p", "\"x\""), shipped("bad", "aliases = 3\n"),
                                  "[port]\nname = 1\n" + shipped("y")}) {
    SCOPED_TRACE(text);
    auto factory = std::make_shared<const NodeFactoryFn>(make_other);
    Status whole = registry_add_type(registry, factory, text);
    // The same factory and text go in again, which works because the refused add before it left
    // nothing to clash with.
    Status as_shipped = registry_add_shipped(registry, factory, text);
    ASSERT_FALSE(whole.ok());
    ASSERT_FALSE(as_shipped.ok());
    EXPECT_EQ(as_shipped.error().text(), whole.error().text());
  }
  // `blob`, `gauge` and `icon_type`; none of the refused texts left an entry.
  EXPECT_EQ(registry.manifests.size(), 3u);
}

// A shipped text whose `[type]` table reads but whose whole text does not load is a fault of
// the program, handed to the fault handler when the type is first asked for.
TEST_F(Registry, AShippedTextThatDoesNotLoadIsAFaultOnFirstUse) {
  // The `[type]` table is in order and the added port named "status" is what fails, so the add
  // succeeds and the error waits for the full load.
  static const std::string broken =
      shipped("broken") + "\n[[port]]\nname = \"status\"\ntype = \"bool\"\n";
  ASSERT_TRUE(
      registry_add_shipped(registry, std::make_shared<const NodeFactoryFn>(make_other), broken)
          .ok());
  // Copied before the handler is set and before anything is loaded, so it has neither a handler
  // nor a recorded failure.
  NodeRegistry unhandled = registry;
  // Throwing leaves the lookup at once and carries the error text out to the test.
  registry.manifests.set_fault_handler(
      [](const Error& error) { throw std::runtime_error(error.text()); });
  try {
    (void)manifest_registry_get(registry.manifests, "broken");
    ADD_FAILURE() << "no fault";
  } catch (const std::runtime_error& fault) {
    EXPECT_EQ(std::string(fault.what()), manifest_load(broken).error().text());
  }
  // Without a handler the type is dropped and the failure kept, whether asked for alone or all.
  for (const bool all : {false, true}) {
    // A fresh copy for each pass, because the first failing load drops the type and would leave
    // the second pass nothing to find.
    ManifestRegistry manifests = unhandled.manifests;
    // The failure is not known yet: the status turns bad only once the full text has been tried.
    ASSERT_TRUE(manifests.load_status().ok());
    if (all) {
      EXPECT_EQ(std::distance(manifests.begin(), manifests.end()), 2);  // gauge and blob
    } else {
      EXPECT_EQ(manifest_registry_get(manifests, "broken"), nullptr);
    }
    // Before the load the id counted as present, as with `ruler` above, so an earlier `contains`
    // is no promise that a later lookup succeeds.
    EXPECT_FALSE(manifests.contains("broken"));
    ASSERT_FALSE(manifests.load_status().ok());
    EXPECT_EQ(manifests.load_status().error().text(), manifest_load(broken).error().text());
  }
}

}  // namespace
}  // namespace velmor
