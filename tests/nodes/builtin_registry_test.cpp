// The registry of built-in node types: the types and their manifests, what a fresh node of each
// answers, types whose body is not built, clashes with plug-in types, and the picture reader the
// registration installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "graph/node_context.hpp"
#include "imaging/picture_codec.hpp"
#include "manifest/manifest_load.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "support/png_file.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// The type table every built-in manifest carries, in registration order.
struct TypeRow {
  // The key that builtin_manifest_text and registry_create_node are asked with. Rows are matched
  // to builtin_types() by position as well as by id, so a row moved here without the same move
  // there fails the first test.
  const char* id;
  const char* name;
  const char* category;
  const char* version;
  // Compared as whole vectors, so the order matters as well as the words: it has to be the order
  // in the manifest's own list.
  std::vector<std::string> aliases;
  // Further categories a type is listed under besides its main one. Only blob_analysis has one:
  // its main category is Analysis/Processing and it also appears in Locators.
  std::vector<std::string> also_in;
};

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid and the tests can loop over it without copying the rows.
const std::vector<TypeRow>& type_rows() {
  static const std::vector<TypeRow> rows = {
      {"camera_source", "Camera", "Image", "0.3.0", {}, {}},
      {"image_processing",
       "Image processing",
       "Analysis/Processing",
       "0.2.0",
       {"ImageProcessing"},
       {}},
      {"image_correct",
       "Image correction",
       "Analysis/Processing",
       "0.2.0",
       {"ImageCorrection"},
       {}},
      {"image_writer", "Image writer", "Image", "0.2.0", {"ImageWriter"}, {}},
      {"hdr_merge", "HDR merge", "Registration", "0.2.0", {"HDR"}, {}},
      {"shape_finder", "Shape finder", "Locators", "0.2.0", {"CircleFinder", "SegmentFinder"}, {}},
      {"fit_geometry", "Fit geometry", "Measurements", "0.2.0", {"Metrology"}, {}},
      {"pattern_match", "Pattern match", "Locators", "0.1.0", {"PatternMatching"}, {}},
      {"code_reader", "Code reader", "Readers", "0.2.0", {"CodeReader"}, {}},
      {"cnn",
       "Neural network",
       "Classification",
       "0.1.0",
       {"CNNClassIndex", "CNNClassMap", "CNNObjectDetect"},
       {}},
      {"string_reader", "String reader", "Readers", "0.1.0", {"StringReader"}, {}},
      {"color_match", "Colour match", "Analysis/Processing", "0.2.0", {"ColorMatcher"}, {}},
      {"intensity_check",
       "Intensity check",
       "Analysis/Processing",
       "0.1.0",
       {"IntensityChecker"},
       {}},
      {"blob_analysis",
       "Blob analysis",
       "Analysis/Processing",
       "0.1.0",
       {"BlobAnalysis"},
       {"Locators"}},
      {"distance", "Distance", "Measurements", "0.2.0", {}, {}},
      {"angle", "Angle", "Measurements", "0.2.0", {}, {}},
      {"intersection", "Intersection", "Measurements", "0.2.0", {}, {}},
      {"fixture_source", "Fixture source", "Locators", "0.2.0", {"Fixture"}, {}},
      {"edge_finder", "Edge finder", "Locators", "0.5.0", {"EdgeLocator"}, {}},
      {"condition", "Condition", "Flow Control", "0.3.0", {"If"}, {}},
      {"switch", "Switch", "Flow Control", "0.1.0", {"Case", "Select Case", "Recipe"}, {}},
      {"store",
       "Set Variables",
       "Utilities",
       "0.2.0",
       {"Variables", "Store", "Assign", "Maths", "Logic", "Math", "Counter"},
       {}},
      {"math", "Maths", "Utilities", "0.1.0", {}, {}},
      {"logic", "Logic", "Utilities", "0.1.0", {}, {}},
      {"status", "Status", "Flow Control", "0.4.1", {}, {}},
      {"counter", "Counter", "Utilities", "0.2.0", {"Tally", "Statistics"}, {}},
      {"tolerance", "Tolerance", "Measurements", "0.2.0", {}, {}},
      {"variant_select", "Variant select", "Recipes/Persistence", "0.2.0", {"ProjectSwitcher"}, {}},
      {"verdict", "Verdict", "Flow Control", "0.2.0", {"Result", "Pass/Fail"}, {}},
      {"dataset_writer",
       "Dataset capture",
       "Classification",
       "0.2.0",
       {"Capture", "Training set"},
       {}},
      {"debug_overlay_sink", "Debug overlay", "Image", "0.2.0", {"Overlay", "Debug image"}, {}},
      {"annotate", "Annotations", "Image", "0.1.0", {"Annotation", "Graphics"}, {}},
      {"seven_segment",
       "Seven-segment reader",
       "Readers",
       "0.2.0",
       {"7-segment", "Seven segment", "LED display", "LCD display", "Meter reading"},
       {}},
      {"polar_unwrap",
       "Polar unwrap",
       "Analysis/Processing",
       "0.1.0",
       {"Polar transform", "Unwrap", "Ring unwrap", "Polar to rectangular", "Circular text"},
       {}},
      {"gs1_validate",
       "GS1 validate",
       "Readers",
       "0.1.0",
       {"GS1 parse", "UDI", "Element string"},
       {}},
      {"robot_frame",
       "Robot frame",
       "Utilities",
       "0.1.0",
       {"Robot pose", "Pick pose", "ToolPosition", "Camera to robot"},
       {}},
      {"csv_log",
       "CSV log",
       "Utilities",
       "0.1.0",
       {"CSV", "Log", "Data logger", "Spreadsheet", "Results file"},
       {}},
      {"jsonl_log",
       "JSON lines log",
       "Utilities",
       "0.1.0",
       {"JSON", "JSONL", "NDJSON", "JSON log"},
       {}},
      {"mysql_insert",
       "MySQL insert",
       "Utilities",
       "0.1.0",
       {"MySQL", "MariaDB", "Database", "SQL insert", "MES"},
       {}},
  };
  return rows;
}

// Checks the table in two passes: first each manifest text on its own, then a registry filled from
// the same types. A wrong manifest thus shows up apart from a wrong registration.
TEST(BuiltinRegistry, HoldsTheThirtyNineTypesWithTheirManifests) {
  const std::vector<TypeRow>& rows = type_rows();
  // Has to stop the test on a mismatch, because the loop below indexes builtin_types() with
  // positions taken from rows.
  ASSERT_EQ(builtin_types().size(), rows.size());
  // The fixed number catches a type removed from both tables at once, which the comparison above
  // would let pass. Adding a type means a new row here and a new count in this test and in
  // PluginsCannotTakeBuiltinNames.
  ASSERT_EQ(rows.size(), 39u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TypeRow& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(builtin_types()[i].type_id, row.id);
    // Parses the text directly, with no registry involved. The result is dereferenced from here
    // on, so a manifest that does not load ends the test with its error and, through the trace,
    // its id.
    Result<Manifest> loaded = manifest_load(builtin_manifest_text(row.id));
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->manifest_version, 1u);
    EXPECT_EQ(loaded->type.id, row.id);
    EXPECT_EQ(loaded->type.name, row.name);
    EXPECT_EQ(loaded->type.plugin, "velmor-nodes-builtin");
    EXPECT_EQ(loaded->type.category, row.category);
    EXPECT_EQ(loaded->type.version, row.version);
    EXPECT_EQ(loaded->type.aliases, row.aliases);
    EXPECT_EQ(loaded->type.also_in, row.also_in);
  }

  NodeRegistry registry = registry_new();
  Status registered = register_builtin_nodes(registry);
  ASSERT_TRUE(registered.ok()) << registered.error().text();
  // Manifests and factories are counted separately because a type needs both: one describes it,
  // the other makes its nodes.
  EXPECT_EQ(registry.manifests.size(), 39u);
  EXPECT_EQ(registry.factories.size(), 39u);
  for (const TypeRow& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_NE(manifest_registry_get(registry.manifests, row.id), nullptr);
    // Both nodes are held at the same time on purpose. If the first were destroyed before the
    // second was made, the second could be given the same address, and the comparison below would
    // prove nothing.
    Result<std::unique_ptr<Node>> a = registry_create_node(registry, row.id);
    Result<std::unique_ptr<Node>> b = registry_create_node(registry, row.id);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_NE(a->get(), nullptr);
    EXPECT_NE(a->get(), b->get());  // a fresh node each time
  }
  // Aliases help people find a type; they never stand for it.
  EXPECT_FALSE(registry_create_node(registry, "If").ok());
}

// Registration reads each built-in type's `[type]` table; the whole manifest is loaded when the
// type is first asked for, and is the manifest its text loads to.
TEST(BuiltinRegistry, LoadsEachManifestOnFirstUse) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  for (const BuiltinType& type : builtin_types()) {
    const std::string id(type.type_id);
    SCOPED_TRACE(id);
    Result<Manifest> whole = manifest_load(builtin_manifest_text(id));
    ASSERT_TRUE(whole.ok());
    // Looked at before manifest_registry_get asks for the type, since that call is what loads the
    // rest. Empty port, param and input lists at this point show that registration read no further
    // than the type table.
    const Manifest& table = registry.manifests.type_tables().at(id);
    EXPECT_TRUE(table.port.empty() && table.param.empty() && table.input.empty());
    // The short form has to agree with the full one, so that what is shown before the load does
    // not change after it.
    EXPECT_EQ(table.type.serialize(), whole->type.serialize());
    const Manifest* loaded = manifest_registry_get(registry.manifests, id);
    ASSERT_NE(loaded, nullptr);
    // Compares the serialized text of both manifests, so a difference in any part that is written
    // out fails here, not just one in the type table.
    EXPECT_EQ(*loaded->serialize(), *whole->serialize());
  }
}

// Each fresh node answers the operations its type overrides, and the defaults otherwise.
TEST(BuiltinRegistry, FreshNodesAnswerTheirOwnOperations) {
  // Ids whose nodes report the gathers trait. The loop checks both directions: a listed type must
  // report it and an unlisted one must not, so a new gathering type has to be added here.
  const std::set<std::string> gathering = {"status", "counter", "variant_select", "verdict",
                                           "annotate"};
  // Both of these are in the gathering set too, so status and verdict are expected to report the
  // two traits together.
  const std::set<std::string> judging = {"status", "verdict"};
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  for (const BuiltinType& type : builtin_types()) {
    // Types without a body are left to TypesNotBuiltSaySoWhenUsed, which checks their error
    // answers instead.
    if (!type.built) continue;
    const std::string id(type.type_id);
    SCOPED_TRACE(id);
    // The Result is turned into an rvalue so that value() can give up the unique_ptr, which cannot
    // be copied.
    std::unique_ptr<Node> node = std::move(registry_create_node(registry, id)).value();
    EXPECT_EQ(node->traits().gathers, gathering.count(id) == 1);
    EXPECT_EQ(node->traits().answers_verdict, judging.count(id) == 1);
    // Here the id itself is the expectation: status must name a trust port, and every other built
    // type must have none.
    EXPECT_EQ(node->traits().trust_port.has_value(), id == "status");
    // The node has been neither configured nor run, so from here on the answers are those of the
    // starting state: no problem, no branch taken and no reason for an absent output.
    EXPECT_FALSE(node->load_problem().has_value());
    EXPECT_FALSE(node->readiness().has_value());
    EXPECT_FALSE(node->traits().writes_controller);
    EXPECT_FALSE(node->taken_branch().has_value());
    EXPECT_FALSE(node->absent_because().has_value());
  }
}

TEST(BuiltinRegistry, MathAndLogicAreOneNodeTwoWays) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  std::unique_ptr<Node> math = std::move(registry_create_node(registry, "math")).value();
  std::unique_ptr<Node> logic = std::move(registry_create_node(registry, "logic")).value();
  // Two type ids lead to the same class. What tells the nodes apart is set when they are created,
  // and it shows in the name of their output port.
  ASSERT_NE(dynamic_cast<ComputeNode*>(math.get()), nullptr);
  ASSERT_NE(dynamic_cast<ComputeNode*>(logic.get()), nullptr);
  // One settings value goes to both nodes, so a difference in their ports can only come from the
  // type they were created as.
  const toml::Value settings = params("out = [{name = 'big', expression = 'blob.area > 10'}]");
  Result<NodePorts> math_ports = math->configure(settings);
  Result<NodePorts> logic_ports = logic->configure(settings);
  ASSERT_TRUE(math_ports.ok()) << math_ports.error().text();
  ASSERT_TRUE(logic_ports.ok()) << logic_ports.error().text();
  // Only the number of inputs is compared. The outputs are checked by name below, once their count
  // makes index 0 valid.
  EXPECT_EQ(math_ports->inputs.size(), logic_ports->inputs.size());
  ASSERT_EQ(math_ports->outputs.size(), 1u);
  ASSERT_EQ(logic_ports->outputs.size(), 1u);
  EXPECT_EQ(math_ports->outputs[0].name, "values");
  EXPECT_EQ(logic_ports->outputs[0].name, "flags");
}

TEST(BuiltinRegistry, TypesNotBuiltSaySoWhenUsed) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  // Counts the types the loop really examined. Without it, a table in which every type is built
  // would pass with no sign that the body never ran.
  std::size_t unbuilt = 0;
  for (const BuiltinType& type : builtin_types()) {
    if (type.built) continue;
    ++unbuilt;
    const std::string id(type.type_id);
    SCOPED_TRACE(id);
    // For an id of `cnn` this gives "the `cnn` node is not in this build yet". Configure and run
    // must both answer with this exact text.
    const std::string message = "the `" + id + "` node is not in this build yet";
    std::unique_ptr<Node> node = std::move(registry_create_node(registry, id)).value();
    Result<NodePorts> configured = node->configure(params(""));
    ASSERT_FALSE(configured.ok());
    EXPECT_EQ(configured.error().text(), message);
    EXPECT_EQ(configured.error().kind(), ErrorKind::Unavailable);
    // Run is called although configure has just failed: the node must still name the missing body,
    // not complain that it was never configured.
    Result<NodeAnswer> ran = node->run(NodeInputs{});
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().text(), message);
  }
  // Every built-in type is built now; the loop above holds any that a later change leaves out.
  EXPECT_EQ(unbuilt, 0u);
}

// A plug-in manifest of the smallest form, with the given id and alias.
std::string plugin_manifest(const std::string& id, const std::string& alias) {
  // The id and alias go between double quotes unescaped, so they must hold no quote or backslash.
  // The type table is the last one opened, which is why the aliases line can simply be appended.
  std::string text = "manifest_version = 1\n[type]\nid = \"" + id +
                     "\"\nname = \"Acme\"\nplugin = \"acme-nodes\"\nversion = \"1.0.0\"\n"
                     "category = \"Utilities\"\nsummary = \"A test type.\"\n";
  // An empty alias leaves the key out altogether, so such a manifest claims nothing but its id.
  if (!alias.empty()) text += "aliases = [\"" + alias + "\"]\n";
  return text;
}

// Fills the factory argument only. These tests add manifests and never create a node from them, so
// a null result is never used.
std::unique_ptr<Node> new_plugin_node() {
  return nullptr;
}

TEST(BuiltinRegistry, PluginsCannotTakeBuiltinNames) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  // First kind of clash: the plug-in's id is a built-in id. The error has to quote the name in
  // dispute.
  Status counter = registry_add_builtin(registry, new_plugin_node, plugin_manifest("counter", ""));
  ASSERT_FALSE(counter.ok());
  EXPECT_NE(counter.error().text().find("'counter'"), std::string::npos) << counter.error().text();
  // Second kind: the id is new, but its alias is already an alias of the built-in condition type.
  Status alias = registry_add_builtin(registry, new_plugin_node, plugin_manifest("acme_if", "If"));
  ASSERT_FALSE(alias.ok());
  EXPECT_NE(alias.error().text().find("'If'"), std::string::npos) << alias.error().text();
  // Third kind: an alias equal to a built-in id. Ids and aliases therefore share one set of names.
  Status shadow =
      registry_add_builtin(registry, new_plugin_node, plugin_manifest("acme_x", "counter"));
  EXPECT_FALSE(shadow.ok());
  // The built-in types are untouched, and a plug-in of a name of its own still joins.
  EXPECT_EQ(registry.manifests.size(), 39u);
  // The count alone would not reveal a replaced entry, as 39 types would still be 39, so the owner
  // of the disputed id is checked too.
  EXPECT_EQ(manifest_registry_get(registry.manifests, "counter")->type.plugin,
            "velmor-nodes-builtin");
  // Comes after the count because it adds a fortieth type.
  EXPECT_TRUE(registry_add_builtin(registry, new_plugin_node, plugin_manifest("acme", "")).ok());

  // Registering the built-in types twice on one registry fails on the first type.
  Status twice = register_builtin_nodes(registry);
  // camera_source is the first row of the table, so the repeated registration stops there and
  // names it.
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().text(),
            "two manifests claim the type id 'camera_source' (from plugins 'velmor-nodes-builtin' "
            "and 'velmor-nodes-builtin')");
}

class PictureSlotTest : public ::testing::Test {
 protected:
  // A 3x2 RGBA picture: opaque colours on the top row, fully transparent ones below.
  fs::path alpha_png(const std::string& name) {
    const fs::path path = dir_ / name;
    // Six pixels of four bytes each, row by row. The lower row has alpha 0 but distinct colours,
    // so a reader that blended or cleared transparent pixels would give other levels than 90, 200
    // and 7.
    velmor::test::write_png(path, 3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                            {0,  0,  0,  255, 255, 255, 255, 255, 40, 40, 40, 255,
                             90, 90, 90, 0,   200, 200, 200, 0,   7,  7,  7,  0});
    return path;
  }

  velmor::test::TempFolder folder_{"registry"};
  // Must stay below folder_: members are initialised in the order they are declared, and this one
  // reads the folder's path.
  const fs::path dir_ = folder_.path();
};

TEST_F(PictureSlotTest, RegistrationInstallsTheGreyPictureReader) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  const fs::path png = alpha_png("part.png");
  Result<Frame> frame = read_picture_file(png.string());
  ASSERT_TRUE(frame.ok()) << frame.error().text();
  // The file has four channels and the frame one, so the six pixels become the six bytes compared
  // below.
  EXPECT_EQ(frame->pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(frame->width(), 3u);
  EXPECT_EQ(frame->height(), 2u);
  // Grey pixels keep their level whatever their alpha.
  const std::vector<std::uint8_t> expected = {0, 255, 40, 90, 200, 7};
  EXPECT_EQ(std::vector<std::uint8_t>(frame->data().begin(), frame->data().end()), expected);

  // JPEG is lossy, so only the success of the read is checked for this picture, not its levels.
  // The capital extension shows that letter case does not count.
  std::vector<std::uint8_t> grey(16 * 16, 120);
  ASSERT_TRUE(
      imaging::save_picture_file(dir_ / "part.JPG", grey, 16, 16, imaging::PixelLayout::Gray8)
          .ok());
  EXPECT_TRUE(read_picture_file((dir_ / "part.JPG").string()).ok());

  // Only PNG and JPEG files are pictures, and only whole ones.
  fs::copy_file(png, dir_ / "part.bmp");
  // Holds the very bytes that were read successfully as part.png, so the refusal comes from the
  // name and not from the content.
  fs::copy_file(png, dir_ / "part");
  const std::string bytes = read_file(png);
  // The opposite case: the right extension on a file that breaks off halfway.
  folder_.write("cut.png", bytes.substr(0, bytes.size() / 2));
  for (const char* name : {"part.bmp", "part", "cut.png", "missing.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_picture_file((dir_ / name).string()).ok());
  }

  // A later registration, on another registry, keeps the reader in place.
  NodeRegistry second = registry_new();
  ASSERT_TRUE(register_builtin_nodes(second).ok());
  EXPECT_TRUE(read_picture_file(png.string()).ok());
}

TEST(PictureSlot, AnInstalledReaderStaysThroughRegistration) {
  // This style starts the test program afresh for the child. A plain fork would copy this
  // process's memory, including a reader that an earlier test's registration had installed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own, so that the slot starts empty.
  EXPECT_EXIT(
      {
        set_picture_decoder([](const std::string&) -> Result<Frame> {
          // Ignores the path and answers one pixel of level 9, a mark to recognise it by. The
          // child exits with 0 if that mark comes back, 1 if another reader answered or the read
          // failed, and 2 if registration failed.
          return Frame::create(1, 1, FrameFormat::Mono8, {9});
        });
        NodeRegistry registry = registry_new();
        if (!register_builtin_nodes(registry).ok()) std::exit(2);
        Result<Frame> frame = read_picture_file("anything.png");
        std::exit(frame.ok() && frame->data()[0] == 9 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmor::nodes
