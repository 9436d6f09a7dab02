#include "nodes/builtin_registry.hpp"

#include <cstdio>
#include <cstdlib>

#include "graph/node_context.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/builtin_manifests.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/counter_node.hpp"
#include "nodes/debug_overlay_sink_node.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "nodes/decision/status_node.hpp"
#include "nodes/decision/store_node.hpp"
#include "nodes/decision/switch_node.hpp"
#include "nodes/decision/tolerance_node.hpp"
#include "nodes/decision/variant_select_node.hpp"
#include "nodes/decision/verdict_node.hpp"
#include "nodes/fixture_source_node.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "nodes/image_writer_node.hpp"
#include "nodes/imaging/image_correct_node.hpp"
#include "nodes/imaging/image_processing_node.hpp"
#include "nodes/imaging/polar_unwrap_node.hpp"
#include "nodes/jsonl_log_node.hpp"
#include "nodes/logging/csv_log_node.hpp"
#include "nodes/logging/dataset_writer_node.hpp"
#include "nodes/mysql_insert_node.hpp"

namespace velmor::nodes {
namespace {

// The type table of a type whose body comes later.
struct PendingType {
  std::string_view type_id;
  std::string_view name;
  std::string_view category;
  std::string_view version;
  std::string_view aliases;  // TOML array items, as written
  std::string_view also_in;
};

constexpr PendingType kPending[] = {
    {"hdr_merge", "HDR merge", "Registration", "0.2.0", "\"HDR\"", ""},
    {"shape_finder", "Shape finder", "Locators", "0.2.0", "\"CircleFinder\", \"SegmentFinder\"",
     ""},
    {"fit_geometry", "Fit geometry", "Measurements", "0.2.0", "\"Metrology\"", ""},
    {"pattern_match", "Pattern match", "Locators", "0.1.0", "\"PatternMatching\"", ""},
    {"code_reader", "Code reader", "Readers", "0.2.0", "\"CodeReader\"", ""},
    {"cnn", "Neural network", "Classification", "0.1.0",
     "\"CNNClassIndex\", \"CNNClassMap\", \"CNNObjectDetect\"", ""},
    {"string_reader", "String reader", "Readers", "0.1.0", "\"StringReader\"", ""},
    {"color_match", "Colour match", "Analysis/Processing", "0.2.0", "\"ColorMatcher\"", ""},
    {"intensity_check", "Intensity check", "Analysis/Processing", "0.1.0", "\"IntensityChecker\"",
     ""},
    {"blob_analysis", "Blob analysis", "Analysis/Processing", "0.1.0", "\"BlobAnalysis\"",
     "Locators"},
    {"distance", "Distance", "Measurements", "0.2.0", "", ""},
    {"angle", "Angle", "Measurements", "0.2.0", "", ""},
    {"intersection", "Intersection", "Measurements", "0.2.0", "", ""},
    {"edge_finder", "Edge finder", "Locators", "0.5.0", "\"EdgeLocator\"", ""},
    {"annotate", "Annotations", "Image", "0.1.0", "\"Annotation\", \"Graphics\"", ""},
    {"seven_segment", "Seven-segment reader", "Readers", "0.2.0",
     "\"7-segment\", \"Seven segment\", \"LED display\", \"LCD display\", \"Meter reading\"", ""},
    {"robot_frame", "Robot frame", "Utilities", "0.1.0",
     "\"Robot pose\", \"Pick pose\", \"ToolPosition\", \"Camera to robot\"", ""},
};

const PendingType* pending_type(std::string_view type_id) {
  for (const PendingType& p : kPending) {
    if (p.type_id == type_id) return &p;
  }
  return nullptr;
}

// A node whose body is not in this build: it declares nothing, and configuring it says so.
class NotBuiltNode final : public Node {
 public:
  explicit NotBuiltNode(std::string_view type_id) : type_id_(type_id) {}
  Result<NodePorts> configure(const toml::Value&) override { return refusal(); }
  Result<NodeAnswer> run(const NodeInputs&) override { return refusal(); }

 private:
  Error refusal() const {
    return unavailable_error("the `" + type_id_ + "` node is not in this build yet");
  }
  std::string type_id_;
};

template <std::size_t I>
std::unique_ptr<Node> new_pending_node() {
  return std::make_unique<NotBuiltNode>(kPending[I].type_id);
}

template <std::size_t... I>
constexpr auto pending_factories(std::index_sequence<I...>) {
  return std::array<std::unique_ptr<Node> (*)(), sizeof...(I)>{&new_pending_node<I>...};
}
constexpr auto kPendingFactories =
    pending_factories(std::make_index_sequence<std::size(kPending)>());

std::unique_ptr<Node> (*pending_factory(std::string_view type_id))() {
  for (std::size_t i = 0; i < std::size(kPending); ++i) {
    if (kPending[i].type_id == type_id) return kPendingFactories[i];
  }
  return nullptr;
}

const std::vector<BuiltinType>& table() {
  static const std::vector<BuiltinType> types = [] {
    struct Built {
      std::string_view id;
      std::unique_ptr<Node> (*factory)();
    };
    const Built built[] = {{"camera_source", new_camera_source_node},
                           {"image_writer", new_image_writer_node},
                           {"fixture_source", new_fixture_source_node},
                           {"condition", new_condition_node},
                           {"counter", new_counter_node},
                           {"debug_overlay_sink", new_debug_overlay_sink_node},
                           {"gs1_validate", new_gs1_validate_node},
                           {"jsonl_log", new_jsonl_log_node},
                           {"mysql_insert", new_mysql_insert_node},
                           {"image_processing", new_image_processing_node},
                           {"image_correct", new_image_correct_node},
                           {"polar_unwrap", new_polar_unwrap_node},
                           {"switch", new_switch_node},
                           {"store", new_store_node},
                           {"math", new_math_node},
                           {"logic", new_logic_node},
                           {"status", new_status_node},
                           {"tolerance", new_tolerance_node},
                           {"variant_select", new_variant_select_node},
                           {"verdict", new_verdict_node},
                           {"dataset_writer", new_dataset_writer_node},
                           {"csv_log", new_csv_log_node}};
    const std::string_view order[] = {"camera_source",
                                      "image_processing",
                                      "image_correct",
                                      "image_writer",
                                      "hdr_merge",
                                      "shape_finder",
                                      "fit_geometry",
                                      "pattern_match",
                                      "code_reader",
                                      "cnn",
                                      "string_reader",
                                      "color_match",
                                      "intensity_check",
                                      "blob_analysis",
                                      "distance",
                                      "angle",
                                      "intersection",
                                      "fixture_source",
                                      "edge_finder",
                                      "condition",
                                      "switch",
                                      "store",
                                      "math",
                                      "logic",
                                      "status",
                                      "counter",
                                      "tolerance",
                                      "variant_select",
                                      "verdict",
                                      "dataset_writer",
                                      "debug_overlay_sink",
                                      "annotate",
                                      "seven_segment",
                                      "polar_unwrap",
                                      "gs1_validate",
                                      "robot_frame",
                                      "csv_log",
                                      "jsonl_log",
                                      "mysql_insert"};
    std::vector<BuiltinType> out;
    for (std::string_view id : order) {
      std::unique_ptr<Node> (*factory)() = nullptr;
      for (const Built& b : built) {
        if (b.id == id) factory = b.factory;
      }
      if (factory != nullptr) {
        out.push_back(BuiltinType{id, factory, true});
      } else {
        out.push_back(BuiltinType{id, pending_factory(id), false});
      }
    }
    return out;
  }();
  return types;
}

}  // namespace

std::string_view embedded_manifest(std::string_view type_id) {
  for (const EmbeddedManifest& m : embedded_manifests()) {
    if (m.type_id == type_id) return m.text;
  }
  return {};
}

std::span<const BuiltinType> builtin_types() {
  return table();
}

std::string builtin_manifest_text(std::string_view type_id) {
  const std::string_view text = embedded_manifest(type_id);
  if (!text.empty()) return std::string(text);
  const PendingType* p = pending_type(type_id);
  if (p == nullptr) return {};
  std::string out = "manifest_version = 1\n\n[type]\n";
  out += "id = \"" + std::string(p->type_id) + "\"\n";
  out += "name = \"" + std::string(p->name) + "\"\n";
  out += "plugin = \"velmor-nodes-builtin\"\n";
  out += "version = \"" + std::string(p->version) + "\"\n";
  out += "category = \"" + std::string(p->category) + "\"\n";
  out += "summary = \"" + std::string(p->name) + ": not in this build yet.\"\n";
  if (!p->aliases.empty()) out += "aliases = [" + std::string(p->aliases) + "]\n";
  if (!p->also_in.empty()) out += "also_in = [\"" + std::string(p->also_in) + "\"]\n";
  return out;
}

Status try_register_builtin_nodes(NodeRegistry& registry) {
  set_picture_decoder([](const std::string& path) -> Result<Frame> {
    Result<Image> image = imaging::decode_picture_hook(path);
    if (!image.ok()) return Error("`" + path + "` could not be opened as a picture");
    return std::move(image).value().frame;
  });
  for (const BuiltinType& type : builtin_types()) {
    VELMOR_CHECK(registry_add_builtin(registry, type.factory, builtin_manifest_text(type.type_id)));
  }
  return ok();
}

void register_builtin_nodes(NodeRegistry& registry) {
  Status status = try_register_builtin_nodes(registry);
  if (!status.ok()) {
    std::fprintf(stderr, "a manifest shipped in this crate must parse: %s\n",
                 status.error().text().c_str());
    std::abort();
  }
}

}  // namespace velmor::nodes
