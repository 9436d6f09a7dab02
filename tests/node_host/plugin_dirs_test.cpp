// An inspection's own node folders: which folders count, how they are named in messages, their
// registration beside other types with the builds they report, and the shared module slot.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "manifest/registry.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;

// The manifest of type `id`, with `extra` lines after its `[type]` table.
std::string manifest_of(const std::string& id, const std::string& extra = "") {
  // `extra` lands directly behind the last key of `[type]`, so a bare key such as `aliases =
  // [...]` still belongs to that table. A text that opens a table of its own ends it.
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"N\"\nplugin = \"p\"\n" +
         "version = \"1.2.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n" + extra;
}

// Keeps the order of the folders and drops their parents, so the expected lists need not know
// where the temporary folder lies.
std::vector<std::string> names(const std::vector<fs::path>& folders) {
  std::vector<std::string> out;
  for (const fs::path& folder : folders) out.push_back(folder.filename().string());
  return out;
}

TEST(NodeDirs, KeepsOnlyNamedFoldersWithAManifestFileInByteOrder) {
  test::TempFolder inspection("plugdirs");
  EXPECT_TRUE(list_node_dirs(inspection.path()).empty());  // no nodes folder at all

  // They are written out of order, so the sorted result cannot come from the order of creation.
  // `-` is byte 0x2d and `b` is 0x62, which puts `a-b` before `ab`; `a` is a prefix of both and
  // comes first. All six carry the same type id, which listing does not mind.
  for (const char* folder :
       {"nodes/b", "nodes/a-b", "nodes/ab", "nodes/a", "nodes/.bench", "nodes/.old"}) {
    inspection.write(fs::path(folder) / "node.toml", manifest_of("acme/x"));
  }
  inspection.write("nodes/no_manifest/src/lib.rs", "");
  // A folder called node.toml is no manifest file, so `toml_is_folder` is missing from the first
  // list and present in the second.
  fs::create_directories(inspection / "nodes/toml_is_folder/node.toml");
  // A plain file directly under nodes/ is in neither list, since both name folders.
  inspection.write("nodes/loose_file", "");
  EXPECT_EQ(names(list_node_dirs(inspection.path())),
            (std::vector<std::string>{"a", "a-b", "ab", "b"}));
  // The sub-folders meant to be nodes include those whose manifest is missing.
  EXPECT_EQ(names(list_node_subfolders(inspection.path())),
            (std::vector<std::string>{"a", "a-b", "ab", "b", "no_manifest", "toml_is_folder"}));
}

TEST(NodeDirs, DisplayTextStartsAtTheLastNodesFolder) {
  // The last `nodes/` wins when a path has several. `/x/mynodes/g` comes out as `nodes/g` too, so
  // the cut is not bound to a folder named exactly `nodes`. A path without it is displayed whole,
  // and backslashes become slashes either way, even on a system where they are ordinary characters
  // in a name.
  const std::pair<const char*, const char*> cases[] = {
      {"/work/line3/nodes/gauge", "nodes/gauge"}, {"D:\\lines\\line3\\nodes\\gauge", "nodes/gauge"},
      {"/a/nodes/b/nodes/c", "nodes/c"},          {"/x/mynodes/g", "nodes/g"},
      {"/plain/gauge", "/plain/gauge"},           {"C:\\plain\\gauge", "C:/plain/gauge"},
  };
  for (const auto& [path, display] : cases) EXPECT_EQ(node_dir_display(path), display) << path;
  // A Windows path is UTF-16 text, so only a POSIX name can hold a byte that is not UTF-8.
  if (!os::built_for_windows()) {
    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, which is the three bytes ef bf bd.
    EXPECT_EQ(node_dir_display(fs::path("/x/nodes/g\xff")), "nodes/g\xef\xbf\xbd");
  }
}

TEST(RegisterNodes, RegistersEveryFolderAndReportsItsBuild) {
  test::TempFolder inspection("plugdirs");
  inspection.write("nodes/gauge/node.toml", manifest_of("acme/hole_gauge"));
  // These three bytes are no WebAssembly module. Registration succeeds all the same and reports
  // their SHA-256, so a broken build only shows once the module is demanded.
  inspection.write("nodes/gauge/node.wasm", "abc");
  inspection.write("nodes/later/node.toml", manifest_of("acme/later"));

  NodeRegistry registry = registry_new();
  auto entries = register_inspection_nodes(registry, inspection.path());
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  // The entries follow the byte order of the folder names, so index 0 is `gauge` and index 1 is
  // `later` below.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].folder, inspection / "nodes/gauge");
  EXPECT_EQ((*entries)[0].type_id, "acme/hole_gauge");
  EXPECT_EQ((*entries)[0].version, "1.2.0");
  EXPECT_EQ((*entries)[0].build,
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ((*entries)[1].build, std::nullopt);  // not built: it registers all the same
  ASSERT_NE(manifest_registry_get(registry.manifests, "acme/later"), nullptr);

  // A node of the unbuilt type fails when its module is demanded, with the build's own reason.
  auto node = registry_create_node(registry, "acme/later");
  ASSERT_TRUE(node.ok());
  auto* plugin = dynamic_cast<PluginNode*>(node->get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->type().folder(), inspection / "nodes/later");
  auto ports = plugin->configure(toml::Value());
  ASSERT_FALSE(ports.ok());
  EXPECT_EQ(ports.error().text(),
            "nodes/later has not been built. `velmor node build nodes/later` builds it, or Build "
            "on the Node Builder page.");
}

// One manifest that must stop registration: the folder under nodes/ it is written to, its text,
// and the whole error text expected, contexts included.
struct Refusal {
  const char* label;
  const char* folder;
  std::string text;
  std::string expected;
};

TEST(RegisterNodes, TheFirstBadFolderStopsWithItsContext) {
  const std::string id_rule =
      "a node of your own is named `<publisher>/<name>`, such as `acme/hole_gauge`, in lower case "
      "with underscores; `{}` is not. The publisher keeps it apart from every built-in, which have "
      "no `/`.";
  // Works on a copy of `id_rule`, so the `{}` is there again for the next id.
  const auto id_message = [&](const std::string& id) {
    std::string text = id_rule;
    return text.replace(text.find("{}"), 2, id);
  };
  // Each bad manifest goes into `b`, which sorts between the good folders `a` and `c`; the checks
  // after the failure depend on that. The bytes that are not UTF-8 sit in a TOML comment, so the
  // refusal comes from reading the file and not from a bad key or value.
  const Refusal cases[] = {
      {"same id as an earlier folder", "b", manifest_of("acme/first"),
       "registering the node in nodes/b: two manifests claim the type id 'acme/first' (from "
       "plugins 'p' and 'p')"},
      {"no slash", "b", manifest_of("gauge"), "in nodes/b/node.toml: " + id_message("gauge")},
      {"upper case", "b", manifest_of("Acme/gauge"),
       "in nodes/b/node.toml: " + id_message("Acme/gauge")},
      {"not UTF-8", "b", manifest_of("acme/x", "# \xff\xfe\n"),
       "reading nodes/b/node.toml: stream did not contain valid UTF-8"},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.label);
    // A new folder and a new registry for each case, or ids registered by one case would clash in
    // the next.
    test::TempFolder inspection("plugdirs");
    inspection.write("nodes/a/node.toml", manifest_of("acme/first"));
    inspection.write(fs::path("nodes") / refusal.folder / "node.toml", refusal.text);
    inspection.write("nodes/c/node.toml", manifest_of("acme/never_looked_at"));
    NodeRegistry registry = registry_new();
    auto entries = register_inspection_nodes(registry, inspection.path());
    ASSERT_FALSE(entries.ok());
    EXPECT_EQ(entries.error().text(), refusal.expected);
    // What was registered before the failure stays; nothing after it is looked at.
    EXPECT_NE(manifest_registry_get(registry.manifests, "acme/first"), nullptr);
    EXPECT_EQ(manifest_registry_get(registry.manifests, "acme/never_looked_at"), nullptr);
  }

  // The same context must come from the call that takes no registry. Only the outermost context is
  // compared, which leaves the wording of the manifest error open.
  test::TempFolder inspection("plugdirs");
  inspection.write("nodes/a/node.toml", "manifest_version = 1\n[type]\n");
  auto entries = plugin_entries_for_inspection(inspection.path());
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.error().contexts().front(), "in nodes/a/node.toml");
}

// The null is never used as a node: the test registers this factory beside a manifest and asks the
// registry for no node.
std::unique_ptr<Node> make_builtin() {
  return nullptr;
}

// The alias `blob` equals the id of the built-in. The clash can be seen only by a call that is
// given the registry holding that built-in; `plugin_entries_for_inspection` gets just the folder
// and accepts the same manifest.
TEST(RegisterNodes, AnAliasOfABuiltInIsRefusedOnlyWhereBuiltInsAre) {
  test::TempFolder inspection("plugdirs");
  inspection.write("nodes/gauge/node.toml", manifest_of("acme/gauge", "aliases = [\"blob\"]\n"));
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(registry_add_builtin(registry, make_builtin, manifest_of("blob")).ok());

  auto entries = register_inspection_nodes(registry, inspection.path());
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.error().contexts().front(), "registering the node in nodes/gauge");
  // The refused type must not be left half registered: its own id, which clashes with nothing, is
  // not found either.
  EXPECT_EQ(manifest_registry_get(registry.manifests, "acme/gauge"), nullptr);

  auto alone = plugin_entries_for_inspection(inspection.path());
  ASSERT_TRUE(alone.ok()) << alone.error().text();
  EXPECT_EQ(alone->size(), 1u);
}

TEST(PluginNodeType, LoadsOnceUnderConcurrentDemandAndKeepsTheFailureText) {
  std::atomic<int> loads = 0;
  auto type = std::make_shared<const PluginNodeType>(
      "/i/nodes/g", Manifest(), [&](const PluginNodeType&) -> Result<CompiledModule> {
        ++loads;
        // Keeps the first load under way while the other threads arrive. With a loader that
        // returned at once they could pass one after another, and a second load started during the
        // first would go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Error("no node.wasm", ErrorKind::Io).context("loading nodes/g");
      });
  const NodeFactory factory = plugin_node_factory(type);
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back((*factory)());

  // Sized before the threads start and never grown, so each thread can write its own element
  // without a lock.
  std::vector<std::string> texts(nodes.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // `i` is copied because the loop goes on changing it. The rest is held by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      auto& node = dynamic_cast<PluginNode&>(*nodes[i]);
      EXPECT_EQ(node.shared_type(), type);  // one record behind every node of the type
      // Run without a configure before it: running demands the module as well, so the load failure
      // has to come out here.
      Result<NodeAnswer> answer = node.run(NodeInputs());
      texts[i] = answer.ok() ? "ran" : answer.error().text();
    });
  }
  // The count and the texts may be read only after every thread has finished.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loads.load(), 1);
  for (const std::string& text : texts) EXPECT_EQ(text, "loading nodes/g: no node.wasm");
  EXPECT_FALSE(type->module().ok());
  EXPECT_EQ(loads.load(), 1);  // never tried again
}

TEST(OpenPluginNode, OpensAnyFolderWithAManifestAndChecksNothingElse) {
  test::TempFolder inspection("plugdirs");
  // The write gives back the path of the manifest file, so its parent is the node's folder.
  const fs::path folder =
      inspection.write("nodes/g/node.toml", manifest_of("NotAnId")).parent_path();
  auto node = open_plugin_node(folder);
  ASSERT_TRUE(node.ok()) << node.error().text();
  // `NotAnId` breaks the `<publisher>/<name>` rule that registration enforces; here it is kept as
  // written.
  EXPECT_EQ(dynamic_cast<PluginNode&>(**node).type().manifest().type.id, "NotAnId");

  auto missing = open_plugin_node(inspection / "nodes/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().contexts().front(), "reading nodes/none/node.toml");
  // One context and no more: the failed read must not be wrapped a second time on its way out.
  EXPECT_EQ(missing.error().contexts().size(), 1u);
}

}  // namespace
}  // namespace velmor::node_host
