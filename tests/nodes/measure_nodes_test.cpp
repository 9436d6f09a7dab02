// The four measuring node types as the registry makes them: their manifests agree with the ports
// they declare, and the annotation node is a pure declaration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest_load.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/measure/annotate_node.hpp"

namespace velmor::nodes {
namespace {

// Creates a node by its type name through a registry filled with the built-in types, so the
// registration is tested along with the node. A failure is recorded here and gives null, which the
// caller has to check before using the pointer.
std::unique_ptr<Node> made(std::string_view type) {
  NodeRegistry registry = registry_new();
  EXPECT_TRUE(register_builtin_nodes(registry).ok());
  auto node = registry_create_node(registry, type);
  EXPECT_TRUE(node.ok()) << node.error().text();
  return node.ok() ? std::move(*node) : nullptr;
}

TEST(MeasureNodes, ManifestPortsAreTheDeclaredOutputs) {
  struct Case {
    const char* type;
    const char* settings;
  };
  // Each type gets settings that let `configure` succeed, since the ports are known only from its
  // answer. `annotate` needs none.
  for (const Case& c : {
           Case{"fit_geometry",
                "region = { kind = 'rect', center = [5, 5], size = [4, 4] }\ngeometry = 'line'"},
           Case{"intensity_check", "region = { kind = 'rect', center = [5, 5], size = [4, 4] }"},
           Case{"hdr_merge", "exposure = [2, 1]"},
           Case{"annotate", ""},
       }) {
    SCOPED_TRACE(c.type);
    const Result<Manifest> manifest = manifest_load(builtin_manifest_text(c.type));
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    std::unique_ptr<Node> node = made(c.type);
    ASSERT_NE(node, nullptr);
    const Result<NodePorts> ports = node->configure(params(c.settings));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    std::vector<std::string> declared, listed;
    for (const PortDecl& p : ports->outputs) declared.push_back(p.name);
    for (const PortSpec& p : manifest->port) listed.push_back(p.name);
    // The names are compared in order, so the same ports listed in another order fail as well. For
    // `annotate` both lists are empty.
    EXPECT_EQ(declared, listed);
    std::vector<std::string> inputs;
    for (const InputDecl& i : manifest->input) inputs.push_back(i.name);
    EXPECT_EQ(inputs.at(0), "image");
  }
  const Manifest fit = manifest_load(builtin_manifest_text("fit_geometry")).value();
  // Captions are looked up by place, so a port added ahead of these shifts the numbers used here.
  EXPECT_EQ(fit.port.at(14).caption, "{diameter}");
  EXPECT_FALSE(fit.port.at(15).caption.has_value());
  const Manifest intensity = manifest_load(builtin_manifest_text("intensity_check")).value();
  EXPECT_EQ(intensity.port.at(8).caption, "{average}");
}

TEST(AnnotateNode, DeclaresItsPictureAndListAndAnswersNothing) {
  const Manifest manifest = manifest_load(builtin_manifest_text("annotate")).value();
  EXPECT_TRUE(manifest.type.shows_its_input);
  EXPECT_EQ(manifest.type.annotates, "show");
  EXPECT_TRUE(manifest.port.empty());

  annotate::AnnotateNode node;
  EXPECT_TRUE(node.traits().gathers);
  // The same node is configured three times, and its ports must come out alike whatever the text
  // names.
  for (const char* text : {"", "show = []", "image = 'cam.image'\nshow = ['gauge', 'a.value']"}) {
    SCOPED_TRACE(text);
    const Result<NodePorts> ports = node.configure(params(text));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    ASSERT_EQ(ports->inputs.size(), 2u);
    EXPECT_EQ(ports->inputs[0].name, "image");
    EXPECT_TRUE(ports->inputs[0].required);
    EXPECT_EQ(ports->inputs[1].name, "show");
    // `show` takes any number of values, including none, while a picture is required.
    EXPECT_TRUE(ports->inputs[1].variadic);
    EXPECT_FALSE(ports->inputs[1].required);
    EXPECT_TRUE(ports->outputs.empty());
  }
  // `image` and `show` were accepted above because they name inputs. They are not fields of the
  // params, so the message can say there are none.
  const Result<NodePorts> refused = node.configure(params("colour = 'red'"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "parsing annotate params: unknown field `colour`, there are no fields");
  // Nothing it names answered this frame: it still runs, and answers nothing of its own.
  NodeInputs inputs;
  // The required input is supplied, but its value is an absence.
  inputs.values.push_back(NamedValue{"image", Value(absent_none("camera not triggered"))});
  const Result<NodeAnswer> answer = node.run(inputs);
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer->empty());
}

}  // namespace
}  // namespace velmor::nodes
