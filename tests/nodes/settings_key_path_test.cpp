// A refused setting names the key it sits under, for every built-in type: the node's configure
// error is "parsing {type} params: {refusal}" with "in `{key path}`" on a line of its own (which
// image_processing ends with a line break).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/node.hpp"
#include "nodes/builtin_registry.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

struct BadSetting {
  std::string_view type_id;
  std::string_view settings;  // enough to be read, with one value of the wrong kind
  std::string_view key_path;  // where that value sits; empty: a top-level key it does not take
};

const std::vector<BadSetting>& bad_settings() {
  static const std::vector<BadSetting> all = {
      {"angle", "mode = 1", "mode"},
      // It takes no settings, so the only refusal is of a key, which the message names.
      {"annotate", "zzz = 1", ""},
      {"blob_analysis", "segment = { foreground = 3 }", "segment.foreground"},
      {"camera_source", "timeout_ms = 'x'", "timeout_ms"},
      {"cnn", "model.file = 'm.onnx'\nregion = 1\nrun.timeout_ms = 'x'", "run.timeout_ms"},
      {"code_reader", "region = 1\ncode.foreground = 'White'", "code.foreground"},
      {"color_match", "mode = { task = 5 }", "mode.task"},
      {"condition", "expression = 5", "expression"},
      {"counter", "scope = 5", "scope"},
      {"csv_log", "keep = 'x'", "keep"},
      {"dataset_writer", "dataset = 'captures'\nkeep = 'x'", "keep"},
      {"debug_overlay_sink", "path = 5", "path"},
      {"distance", "mode = 1", "mode"},
      {"edge_finder", "region = 1\nedge = { min_contrast = 'x' }", "edge.min_contrast"},
      {"fit_geometry", "region = 1\ngeometry = 'circle'\nedges = { detail = 'x' }", "edges.detail"},
      {"fixture_source", "ambiguous = 1", "ambiguous"},
      {"gs1_validate", "require = 5", "require"},
      {"hdr_merge", "exposure = 4.0", "exposure"},
      {"image_correct", "interpolation = 5", "interpolation"},
      {"image_processing", "output = { depth = 5 }", "output.depth"},
      {"image_writer", "path = 'shots/{n}.png'\nkeep = 'x'", "keep"},
      {"intensity_check", "region = 1\nselect = { low = 'x' }", "select.low"},
      {"intersection", "min_angle = 'x'", "min_angle"},
      {"jsonl_log", "keep = 'x'", "keep"},
      {"logic", "in = 5", "in"},
      {"math", "in = 5", "in"},
      {"mysql_insert", "port = 'x'", "port"},
      {"pattern_match", "model = [{ name = 'part', file = 'part.png' }]\nsearch = { count = 'x' }",
       "search.count"},
      {"polar_unwrap", "region = 1\nwidth = 'x'", "width"},
      {"robot_frame", "mirror = 1", "mirror"},
      {"seven_segment", "region = 1\ndigits = 'x'", "digits"},
      {"shape_finder", "region = 1\nshape = { kind = 'circle', radius = 'x' }", "shape.radius"},
      {"status", "expression = 5", "expression"},
      {"store", "in = 5", "in"},
      {"string_reader", "font = { file = 5 }\nregion = 1\nstring = []", "font.file"},
      {"switch", "value = 5", "value"},
      {"tolerance", "min = 'x'", "min"},
      {"variant_select", "ids = 5", "ids"},
      {"verdict", "mode = 5", "mode"},
  };
  return all;
}

// The configure error of a new node of the type given these settings; empty when it configured.
std::string configure_error(const BuiltinType& type, std::string_view settings) {
  const Result<toml::Value> params = toml::parse_value(settings);
  if (!params.ok()) return "the settings do not parse: " + params.error().text();
  const std::unique_ptr<Node> node = type.factory();
  const Result<NodePorts> configured = node->configure(*params);
  return configured.ok() ? std::string() : configured.error().text();
}

TEST(SettingsKeyPath, EveryTypesRefusalNamesItsKey) {
  for (const BuiltinType& type : builtin_types()) {
    SCOPED_TRACE(std::string(type.type_id));
    const BadSetting* bad = nullptr;
    for (const BadSetting& row : bad_settings()) {
      if (row.type_id == type.type_id) bad = &row;
    }
    if (bad == nullptr) {
      ADD_FAILURE() << "no bad setting for this type";
      continue;
    }
    const std::string text = configure_error(type, bad->settings);
    const std::string head = "parsing " + std::string(type.type_id) + " params: ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    if (bad->key_path.empty()) {
      EXPECT_EQ(text.find("\nin `"), std::string::npos) << text;
      continue;
    }
    const std::string line = "\nin `" + std::string(bad->key_path) + "`";
    EXPECT_TRUE(text.ends_with(line) || text.ends_with(line + "\n")) << text;
  }
}

TEST(SettingsKeyPath, CodeReadersForegroundWordInFull) {
  for (const BuiltinType& type : builtin_types()) {
    if (type.type_id != "code_reader") continue;
    EXPECT_EQ(configure_error(type, "region = 1\ncode.foreground = 'White'"),
              "parsing code_reader params: unknown variant `White`, expected `black` or `white`\n"
              "in `code.foreground`");
    return;
  }
  ADD_FAILURE() << "code_reader is not a built-in type";
}

}  // namespace
}  // namespace velmor::nodes
