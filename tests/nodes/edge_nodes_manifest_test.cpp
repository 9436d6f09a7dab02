// The manifests of the edge finder, the constructions and the robot frame agree with the ports
// their nodes declare: every declared port is in the manifest with the same type, and every port
// the manifest declares unconditionally is declared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"

namespace velmor::nodes {
namespace {

// Records are compared by kind: the manifest names their fields in its catalogue.
bool same_type(const ValueType& declared, const ValueType& manifest) {
  if (declared.kind == ValueTypeKind::Record) return manifest.kind == ValueTypeKind::Record;
  if (declared.kind == ValueTypeKind::Array) return manifest.kind == ValueTypeKind::Array;
  return declared == manifest;
}

TEST(EdgeNodeManifests, AgreeWithTheDeclaredPorts) {
  struct Case {
    const char* type;
    const char* settings;
  };
  const Case cases[] = {
      {"edge_finder",
       "edge = { min_contrast = 20 }\nregion = { kind = 'rect', center = [5, 5], size = [8, 4], "
       "relative_to = 'loc.fixture' }"},
      {"distance", ""},
      {"distance", "mode = 'max'"},
      {"distance", "mode = 'point_to_line'"},
      {"angle", ""},
      {"angle", "mode = 'three_points'"},
      {"intersection", ""},
      {"robot_frame", ""},
  };
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.settings);
    std::unique_ptr<Node> node = std::move(registry_create_node(registry, c.type)).value();
    const toml::Value settings = params(c.settings);
    Result<NodePorts> ports = node->configure(settings);
    ASSERT_TRUE(ports.ok()) << ports.error().text();
    Result<Manifest> manifest = manifest_load(builtin_manifest_text(c.type));
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();

    for (const PortDecl& out : ports->outputs) {
      const PortSpec* spec = nullptr;
      for (const PortSpec& p : manifest->port) {
        if (p.name == out.name) spec = &p;
      }
      ASSERT_NE(spec, nullptr) << out.name;
      Result<ValueType> type =
          parse_value_type(spec->type, spec->dimension ? &*spec->dimension : nullptr);
      ASSERT_TRUE(type.ok());
      EXPECT_TRUE(same_type(out.port_type, *type)) << out.name;
    }
    for (const PortSpec& p : manifest->port) {
      if (p.when) continue;
      bool declared = false;
      for (const PortDecl& out : ports->outputs) declared = declared || out.name == p.name;
      EXPECT_TRUE(declared) << p.name;
    }
    for (const PortDecl& in : ports->inputs) {
      if (in.region_param) continue;  // the region's fixture, declared by its parameter
      bool matched = false;
      for (const InputDecl& decl : manifest->input) {
        if (decl.name != in.name) continue;
        Result<ValueType> type = input_value_type(decl, settings);
        ASSERT_TRUE(type.ok());
        if (*type == in.port_type) {
          matched = true;
          EXPECT_EQ(decl.required, in.required) << in.name;
        }
      }
      EXPECT_TRUE(matched) << in.name << " " << value_type_name(in.port_type);
    }
  }
}

}  // namespace
}  // namespace velmor::nodes
