// Small node types for the authoring tests: each type is a manifest text and the ports its nodes
// declare, registered into a NodeRegistry; pipelines are loaded tolerantly from text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pipeline.hpp"
#include "value/value_type.hpp"

namespace velmor {

// Values in failure messages as their display text.
inline void PrintTo(const Value& value, std::ostream* os) {
  *os << value_display(value);
}

}  // namespace velmor

namespace velmor::testing_fixture {

inline PortDecl fixture_port(std::string name, ValueType type = ValueType::any(),
                             bool variadic = false) {
  PortDecl p;
  p.name = std::move(name);
  p.port_type = std::move(type);
  p.variadic = variadic;
  return p;
}

struct FixtureType {
  FixtureType(std::string id_, std::string body, std::vector<PortDecl> inputs_ = {},
              std::vector<PortDecl> outputs_ = {}, bool writes = false,
              std::optional<std::string> trust = std::nullopt)
      : id(std::move(id_)),
        manifest_body(std::move(body)),
        inputs(std::move(inputs_)),
        outputs(std::move(outputs_)),
        writes_controller(writes),
        trust_port(std::move(trust)) {}

  std::string id;
  std::string manifest_body;  // everything after the [type] table
  std::vector<PortDecl> inputs;
  std::vector<PortDecl> outputs;
  bool writes_controller = false;
  std::optional<std::string> trust_port;
};

// Declares the type's ports; reports a fact `classes` when its settings hold one; fails to
// configure when its settings say `fail = true`.
class FixtureNode : public Node {
 public:
  explicit FixtureNode(FixtureType type)
      : Node(
            NodeTraits{.writes_controller = type.writes_controller, .trust_port = type.trust_port}),
        type_(std::move(type)) {}
  Result<NodePorts> configure(const toml::Value& params) override {
    classes_.reset();
    if (params.is_table()) {
      if (const toml::Value* c = params.as_table().find("classes")) classes_ = *c;
      const toml::Value* fail = params.as_table().find("fail");
      if (fail != nullptr && fail->is_boolean() && fail->as_boolean()) {
        return Error("the sensor is not there");
      }
    }
    return node_check_ports(type_.inputs, type_.outputs);
  }
  Result<NodeAnswer> run(const NodeInputs&) override { return NodeAnswer{}; }
  std::vector<NodeFact> facts() const override {
    if (!classes_) return {};
    return {NodeFact{"classes", *classes_}};
  }

 private:
  FixtureType type_;
  std::optional<toml::Value> classes_;
};

inline std::string fixture_manifest(const FixtureType& type) {
  return "manifest_version = 1\n[type]\nid = \"" + type.id + "\"\nname = \"" + type.id +
         "\"\nplugin = \"velmor-nodes-builtin\"\nversion = \"1.0.0\"\ncategory = "
         "\"Measurements\"\nsummary = \"S.\"\n" +
         type.manifest_body;
}

inline NodeRegistry fixture_registry(const std::vector<FixtureType>& types) {
  NodeRegistry registry = registry_new();
  for (const FixtureType& type : types) {
    auto make = [type]() -> std::unique_ptr<Node> { return std::make_unique<FixtureNode>(type); };
    Status s = registry_add_type(registry, std::make_shared<const NodeFactoryFn>(make),
                                 fixture_manifest(type));
    EXPECT_TRUE(s.ok()) << type.id << ": " << s.error().text();
  }
  return registry;
}

// A tolerant load, as the checking commands do it.
inline Pipeline fixture_load(const std::string& text, const NodeRegistry& registry,
                             std::optional<std::filesystem::path> folder = std::nullopt) {
  PipelineLoadOptions options;
  options.tolerant = true;
  auto loaded =
      pipeline_load(PipelineSource::text(text, std::move(folder)), registry, std::move(options));
  EXPECT_TRUE(loaded.ok()) << loaded.error().text();
  if (!loaded.ok()) return Pipeline{};
  return std::move(loaded).value();
}

}  // namespace velmor::testing_fixture
