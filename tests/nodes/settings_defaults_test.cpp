// A built-in type's defaults are written twice, in its manifest and in its settings reader; this
// checks that they are one fact. Each declared default is written alone into the type's minimal
// settings, and reading that must give the same settings record as reading the minimal settings
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest_load.hpp"
#include "nodes/blob/blob_params.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/cnn/cnn_node.hpp"
#include "nodes/code/code_reader_params.hpp"
#include "nodes/color/color_match_params.hpp"
#include "nodes/construct/angle_node.hpp"
#include "nodes/construct/distance_node.hpp"
#include "nodes/construct/intersection_node.hpp"
#include "nodes/construct/robot_frame_node.hpp"
#include "nodes/counter_node.hpp"
#include "nodes/decision/decision_params.hpp"
#include "nodes/decision/tolerance_node.hpp"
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
#include "nodes/measure/fit_geometry_params.hpp"
#include "nodes/measure/hdr_merge_node.hpp"
#include "nodes/measure/intensity_check_params.hpp"
#include "nodes/mysql_insert_node.hpp"
#include "nodes/node_params.hpp"
#include "nodes/pattern/pattern_match_params.hpp"
#include "nodes/seven_segment/seven_segment_params.hpp"
#include "nodes/shape/shape_finder_params.hpp"
#include "nodes/string_reader/string_reader_params.hpp"
#include "toml/parse.hpp"
#include "value/units.hpp"

namespace velmor::nodes {
namespace {

// Whether two settings tables read to the same record; the reading failure otherwise.
using SameRecord =
    std::function<Result<bool>(const toml::Value& minimal, const toml::Value& with_default)>;

template <typename Read>
SameRecord same_record(Read read) {
  return [read](const toml::Value& minimal, const toml::Value& with_default) -> Result<bool> {
    auto plain = read(minimal);
    if (!plain.ok()) return Error("the minimal settings do not read: " + plain.error().text());
    auto given = read(with_default);
    if (!given.ok()) return Error("the default does not read: " + given.error().text());
    return *plain == *given;
  };
}

struct TypeCase {
  std::string_view type_id;
  std::string_view minimal;  // the least the reader takes, as TOML
  SameRecord same;
  // Keys whose manifest default is knowingly not the reader's: the editor offers one value and a
  // node that leaves the key out runs with another. The test keeps them differing, so that the
  // entry goes once they agree.
  std::vector<std::string_view> reader_differs = {};
};

// A tolerance's settings with its `units` word read for what it means.
struct ToleranceUnits {
  ToleranceParams written;
  UnitMeaning units;

  friend bool operator==(const ToleranceUnits&, const ToleranceUnits&) = default;
};

const std::vector<TypeCase>& cases() {
  using toml::Source;
  static const std::vector<TypeCase> all = {
      // An absent filter is the default chain, which the node puts in place when it configures.
      {"angle", "", same_record([](const toml::Value& v) {
         return construct::read_angle_params(v, Source::Settings);
       })},
      {"blob_analysis", "", same_record([](const toml::Value& v) {
         Result<blob_analysis::Params> read = blob_analysis::Params::deserialize(v);
         if (read.ok() && !read->filter) read->filter = blob_analysis::default_filter();
         return read;
       })},
      // The editor offers a 2 s picture timeout; settings without one wait 5 s.
      {"camera_source",
       "",
       same_record([](const toml::Value& v) { return read_camera_source_params(v); }),
       {"timeout_ms"}},
      // `run.timeout_ms` has no default, so every `run` written needs it.
      {"cnn", "model.file = 'm.onnx'\nregion = 1\nrun.timeout_ms = 200",
       same_record([](const toml::Value& v) { return cnn::Params::deserialize(v); })},
      {"code_reader", "region = 1",
       same_record([](const toml::Value& v) { return code_reader::Params::deserialize(v); })},
      {"color_match", "",
       same_record([](const toml::Value& v) { return color_match::Params::deserialize(v); })},
      {"counter", "", same_record([](const toml::Value& v) { return read_counter_params(v); })},
      {"csv_log", "", same_record([](const toml::Value& v) { return read_csv_log_params(v); })},
      {"dataset_writer", "dataset = 'captures'",
       same_record([](const toml::Value& v) { return read_dataset_writer_params(v); })},
      {"distance", "", same_record([](const toml::Value& v) {
         return construct::read_distance_params(v, Source::Settings);
       })},
      {"edge_finder", "region = 1\nedge = { min_contrast = 20 }",
       same_record(
           [](const toml::Value& v) { return edge_finder::read_params(v, Source::Settings); })},
      {"fit_geometry", "region = 1\ngeometry = \"circle\"",
       same_record([](const toml::Value& v) { return fit_geometry::Params::deserialize(v); })},
      // A pose left out is posed at 0, as the node builds its one fixture.
      {"fixture_source", "", same_record([](const toml::Value& v) {
         Result<FixtureParams> read = read_fixture_source_params(v);
         if (read.ok() && read->places.empty()) {
           for (std::optional<double>* at : {&read->x, &read->y, &read->angle}) {
             *at = at->value_or(0.0);
           }
         }
         return read;
       })},
      {"gs1_validate", "",
       same_record([](const toml::Value& v) { return read_gs1_validate_params(v); })},
      {"hdr_merge", "exposure = [1.0, 4.0]",
       same_record([](const toml::Value& v) { return hdr_merge::Params::deserialize(v); })},
      {"image_correct", "",
       same_record([](const toml::Value& v) { return read_image_correct_params(v); })},
      {"image_processing", "",
       same_record([](const toml::Value& v) { return read_image_processing_params(v); })},
      {"image_writer", "path = 'shots/{n}.png'",
       same_record([](const toml::Value& v) { return read_image_writer_params(v); })},
      {"intensity_check", "region = 1",
       same_record([](const toml::Value& v) { return intensity_check::Params::deserialize(v); })},
      {"intersection", "", same_record([](const toml::Value& v) {
         return construct::read_intersection_params(v, Source::Settings);
       })},
      {"jsonl_log", "", same_record([](const toml::Value& v) { return read_jsonl_log_params(v); })},
      {"mysql_insert", "",
       same_record([](const toml::Value& v) { return read_mysql_insert_params(v); })},
      {"pattern_match", "model = [{ name = \"part\", file = \"part.png\" }]",
       same_record([](const toml::Value& v) { return pattern_match::Params::deserialize(v); })},
      {"polar_unwrap", "region = 1",
       same_record([](const toml::Value& v) { return read_polar_unwrap_params(v); })},
      {"robot_frame", "", same_record([](const toml::Value& v) {
         return robot_frame::read_robot_frame_params(v, Source::Settings);
       })},
      {"seven_segment", "region = 1",
       same_record([](const toml::Value& v) { return seven_segment::Params::deserialize(v); })},
      {"shape_finder", "region = 1\nshape = { kind = 'circle', radius = 20 }",
       same_record(
           [](const toml::Value& v) { return shape_finder::read_params(v, Source::Settings); })},
      {"string_reader", "font.file = 'f'\nregion = 1\nstring = []",
       same_record(
           [](const toml::Value& v) { return string_reader::read_params(v, Source::Settings); })},
      {"status", "expression = 'true'", same_record([](const toml::Value& v) {
         return read_node_params("status", v, status_params_reader());
       })},
      // The record keeps `units` as written; what the node judges by is the meaning of the word,
      // and an absent word means a plain number.
      {"tolerance", "min = 0", same_record([](const toml::Value& v) -> Result<ToleranceUnits> {
         VELMOR_TRY_ASSIGN(ToleranceParams read, read_tolerance_params(v));
         VELMOR_TRY_ASSIGN(UnitMeaning units, parse_units(read.units.value_or("")));
         read.units.reset();
         return ToleranceUnits{read, units};
       })},
      {"verdict", "", same_record([](const toml::Value& v) { return read_verdict_params(v); })},
  };
  return all;
}

// `settings` with `value` written at the dotted `path`, tables made on the way.
void write_at(toml::Value& settings, std::string_view path, const toml::Value& value) {
  toml::Value* at = &settings;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string_view key = path.substr(0, dot);
    toml::Table& table = at->as_table();
    toml::Value* slot = table.find(key);
    if (dot == std::string_view::npos) {
      if (slot != nullptr) {
        *slot = value;
      } else {
        table.add(std::string(key), value);
      }
      return;
    }
    at = slot != nullptr && slot->is_table() ? slot
                                             : &table.add(std::string(key), toml::Value::table({}));
    path.remove_prefix(dot + 1);
  }
}

TEST(SettingsDefaults, EveryManifestDefaultIsTheReadersOwn) {
  for (const TypeCase& c : cases()) {
    SCOPED_TRACE(std::string(c.type_id));
    const Result<Manifest> manifest = manifest_load(builtin_manifest_text(c.type_id));
    ASSERT_TRUE(manifest.ok()) << manifest.error().text();
    const Result<toml::Value> minimal = toml::parse_value(c.minimal);
    ASSERT_TRUE(minimal.ok()) << minimal.error().text();
    std::size_t checked = 0;
    for (const ParamDecl& param : manifest->param) {
      if (!param.default_ || param.path.find("[]") != std::string::npos) continue;
      toml::Value with_default = *minimal;
      write_at(with_default, param.path, *param.default_);
      const Result<bool> same = c.same(*minimal, with_default);
      if (!same.ok()) {
        ADD_FAILURE() << param.path << ": " << same.error().text();
        continue;
      }
      const bool differs = std::find(c.reader_differs.begin(), c.reader_differs.end(),
                                     param.path) != c.reader_differs.end();
      if (differs) {
        EXPECT_FALSE(*same) << "`" << param.path << "` now agrees: take it off reader_differs";
      } else {
        EXPECT_TRUE(*same) << "`" << param.path << "`: the manifest's default is not the reader's";
      }
      ++checked;
    }
    EXPECT_GT(checked, 0u) << "a type here declares defaults";
  }
}

// Every built-in type with declared defaults has its row above, so a new one cannot be left out.
TEST(SettingsDefaults, CoversEveryTypeThatDeclaresDefaults) {
  for (const BuiltinType& type : builtin_types()) {
    const Result<Manifest> manifest = manifest_load(builtin_manifest_text(type.type_id));
    ASSERT_TRUE(manifest.ok()) << type.type_id << ": " << manifest.error().text();
    bool declares = false;
    for (const ParamDecl& param : manifest->param) {
      declares = declares || (param.default_ && param.path.find("[]") == std::string::npos);
    }
    bool covered = false;
    for (const TypeCase& c : cases()) covered = covered || c.type_id == type.type_id;
    if (declares && !covered) ADD_FAILURE() << type.type_id << " declares defaults and has no row";
  }
}

}  // namespace
}  // namespace velmor::nodes
