#include "nodes/builtin_registry.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "base/path_text.hpp"
#include "graph/node_context.hpp"
#include "imaging/picture_codec.hpp"
#include "manifest/registry.hpp"
#include "nodes/blob/blob_node.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/cnn/cnn_node.hpp"
#include "nodes/code/code_reader_node.hpp"
#include "nodes/color/color_match_node.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/construct/angle_node.hpp"
#include "nodes/construct/distance_node.hpp"
#include "nodes/construct/intersection_node.hpp"
#include "nodes/construct/robot_frame_node.hpp"
#include "nodes/counter_node.hpp"
#include "nodes/debug_overlay_sink_node.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "nodes/decision/status_node.hpp"
#include "nodes/decision/store_node.hpp"
#include "nodes/decision/switch_node.hpp"
#include "nodes/decision/tolerance_node.hpp"
#include "nodes/decision/variant_select_node.hpp"
#include "nodes/decision/verdict_node.hpp"
#include "nodes/edge/edge_finder_node.hpp"
#include "nodes/fixture_source_node.hpp"
#include "nodes/gs1_validate_node.hpp"
#include "nodes/image_writer_node.hpp"
#include "nodes/imaging/image_correct_node.hpp"
#include "nodes/imaging/image_processing_node.hpp"
#include "nodes/imaging/polar_unwrap_node.hpp"
#include "nodes/jsonl_log_node.hpp"
#include "nodes/logging/csv_log_node.hpp"
#include "nodes/logging/dataset_writer_node.hpp"
#include "nodes/measure/annotate_node.hpp"
#include "nodes/measure/fit_geometry_node.hpp"
#include "nodes/measure/hdr_merge_node.hpp"
#include "nodes/measure/intensity_check_node.hpp"
#include "nodes/mysql_insert_node.hpp"
#include "nodes/pattern/pattern_match_node.hpp"
#include "nodes/seven_segment/seven_segment_node.hpp"
#include "nodes/shape/shape_finder_node.hpp"
#include "nodes/string_reader/string_reader_node.hpp"

namespace velmor::nodes {
namespace {

// The type table of a type whose body is not in this build, from which its manifest is written.
struct UnbuiltTable {
  std::string_view name;
  std::string_view category;
  std::string_view version;
  std::string_view aliases;  // TOML array items, as written
  std::string_view also_in;
};

using Factory = std::unique_ptr<Node> (*)();

// One built-in type: its factory when its body is built, else its type table.
struct TypeRow {
  std::string_view type_id;
  std::variant<Factory, UnbuiltTable> body;

  constexpr bool built() const { return std::holds_alternative<Factory>(body); }
};

// Every built-in type, in registration order: the one list of the built-in type ids.
constexpr TypeRow kTypes[] = {
    {"camera_source", new_camera_source_node},
    {"image_processing", new_image_processing_node},
    {"image_correct", new_image_correct_node},
    {"image_writer", new_image_writer_node},
    {"hdr_merge", hdr_merge::new_hdr_merge_node},
    {"shape_finder", shape_finder::new_shape_finder_node},
    {"fit_geometry", fit_geometry::new_fit_geometry_node},
    {"pattern_match", pattern_match::new_pattern_match_node},
    {"code_reader", new_code_reader_node},
    {"cnn", new_cnn_node},
    {"string_reader", string_reader::new_string_reader_node},
    {"color_match", new_color_match_node},
    {"intensity_check", intensity_check::new_intensity_check_node},
    {"blob_analysis", blob_analysis::new_blob_analysis_node},
    {"distance", construct::new_distance_node},
    {"angle", construct::new_angle_node},
    {"intersection", construct::new_intersection_node},
    {"fixture_source", new_fixture_source_node},
    {"edge_finder", edge_finder::new_edge_finder_node},
    {"condition", new_condition_node},
    {"switch", new_switch_node},
    {"store", new_store_node},
    {"math", new_math_node},
    {"logic", new_logic_node},
    {"status", new_status_node},
    {"counter", new_counter_node},
    {"tolerance", new_tolerance_node},
    {"variant_select", new_variant_select_node},
    {"verdict", new_verdict_node},
    {"dataset_writer", new_dataset_writer_node},
    {"debug_overlay_sink", new_debug_overlay_sink_node},
    {"annotate", annotate::new_annotate_node},
    {"seven_segment", seven_segment::new_seven_segment_node},
    {"polar_unwrap", new_polar_unwrap_node},
    {"gs1_validate", new_gs1_validate_node},
    {"robot_frame", robot_frame::new_robot_frame_node},
    {"csv_log", new_csv_log_node},
    {"jsonl_log", new_jsonl_log_node},
    {"mysql_insert", new_mysql_insert_node},
};

// A manifest written out in full: the text of src/nodes/**/manifests/{type_id}.toml.
struct EmbeddedManifest {
  std::string_view type_id;
  std::string_view text;
};

// Generated from the manifest files.
constexpr EmbeddedManifest kEmbedded[] = {
#include "builtin_manifest_texts.inc"
};

// The embedded text for a type id; empty when the type has none.
constexpr std::string_view embedded_manifest(std::string_view type_id) {
  for (const EmbeddedManifest& manifest : kEmbedded) {
    if (manifest.type_id == type_id) return manifest.text;
  }
  return {};
}

constexpr const TypeRow* row_of(std::string_view type_id) {
  for (const TypeRow& row : kTypes) {
    if (row.type_id == type_id) return &row;
  }
  return nullptr;
}

// The table and the manifest files agree: each id is listed once, a type has a manifest file
// exactly when its body is built, and every manifest file names a type of the table.
consteval bool table_matches_the_manifest_files() {
  for (const TypeRow& row : kTypes) {
    if (row_of(row.type_id) != &row) return false;
    if (embedded_manifest(row.type_id).empty() == row.built()) return false;
  }
  for (const EmbeddedManifest& manifest : kEmbedded) {
    if (row_of(manifest.type_id) == nullptr) return false;
  }
  return true;
}
static_assert(table_matches_the_manifest_files(),
              "every built type has a manifest file named by its id, and only those");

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
std::unique_ptr<Node> new_not_built_node() {
  return std::make_unique<NotBuiltNode>(kTypes[I].type_id);
}

template <std::size_t I>
BuiltinType builtin_type() {
  constexpr const TypeRow& row = kTypes[I];
  if constexpr (row.built()) {
    return BuiltinType{row.type_id, std::get<Factory>(row.body), true};
  } else {
    return BuiltinType{row.type_id, &new_not_built_node<I>, false};
  }
}

template <std::size_t... I>
std::vector<BuiltinType> types_of(std::index_sequence<I...>) {
  return {builtin_type<I>()...};
}

}  // namespace

std::span<const BuiltinType> builtin_types() {
  static const std::vector<BuiltinType> types =
      types_of(std::make_index_sequence<std::size(kTypes)>());
  return types;
}

std::string builtin_manifest_text(std::string_view type_id) {
  const std::string_view text = embedded_manifest(type_id);
  if (!text.empty()) return std::string(text);
  const TypeRow* row = row_of(type_id);
  if (row == nullptr || row->built()) return {};
  const UnbuiltTable& p = std::get<UnbuiltTable>(row->body);
  std::string out = "manifest_version = 1\n\n[type]\n";
  out += "id = \"" + std::string(row->type_id) + "\"\n";
  out += "name = \"" + std::string(p.name) + "\"\n";
  out += "plugin = \"velmor-nodes-builtin\"\n";
  out += "version = \"" + std::string(p.version) + "\"\n";
  out += "category = \"" + std::string(p.category) + "\"\n";
  out += "summary = \"" + std::string(p.name) + ": not in this build yet.\"\n";
  if (!p.aliases.empty()) out += "aliases = [" + std::string(p.aliases) + "]\n";
  if (!p.also_in.empty()) out += "also_in = [\"" + std::string(p.also_in) + "\"]\n";
  return out;
}

Status register_builtin_nodes(NodeRegistry& registry) {
  set_picture_decoder([](const std::string& path) -> Result<Frame> {
    Result<Image> image = imaging::decode_picture_hook(utf8_path(path));
    if (!image.ok()) return Error("`" + path + "` could not be opened as a picture");
    return std::move(image).value().frame;
  });
  // Loading the manifests is most of what a short command does, so each type's manifest is
  // loaded when it is first asked for; only the `[type]` tables are read here, in registration
  // order, so the registry's names and its first refusal are those of loading them all.
  for (const BuiltinType& type : builtin_types()) {
    auto factory = std::make_shared<const NodeFactoryFn>(type.factory);
    const std::string_view text = embedded_manifest(type.type_id);
    if (!text.empty()) {
      VELMOR_CHECK(registry_add_shipped(registry, std::move(factory), text));
    } else {
      VELMOR_CHECK(
          registry_add_type(registry, std::move(factory), builtin_manifest_text(type.type_id)));
    }
  }
  return ok();
}

}  // namespace velmor::nodes
