// A built-in type's defaults are written twice, in its manifest and in its settings reader; this
// checks that they are one fact. Each declared default is written alone into the type's minimal
// settings, and reading that must give the same settings record as reading the minimal settings
// alone.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest_load.hpp"
#include "nodes/blob/blob_params.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/code/code_reader_params.hpp"
#include "nodes/color/color_match_params.hpp"
#include "nodes/edge/edge_finder_node.hpp"
#include "nodes/measure/fit_geometry_params.hpp"
#include "nodes/measure/hdr_merge_node.hpp"
#include "nodes/measure/intensity_check_params.hpp"
#include "nodes/pattern/pattern_match_params.hpp"
#include "nodes/seven_segment/seven_segment_params.hpp"
#include "nodes/shape/shape_finder_params.hpp"
#include "nodes/string_reader/string_reader_params.hpp"
#include "toml/parse.hpp"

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
};

const std::vector<TypeCase>& cases() {
  using toml::Source;
  static const std::vector<TypeCase> all = {
      // An absent filter is the default chain, which the node puts in place when it configures.
      {"blob_analysis", "", same_record([](const toml::Value& v) {
         Result<blob_analysis::Params> read = blob_analysis::Params::deserialize(v);
         if (read.ok() && !read->filter) read->filter = blob_analysis::default_filter();
         return read;
       })},
      {"code_reader", "region = 1",
       same_record([](const toml::Value& v) { return code_reader::Params::deserialize(v); })},
      {"color_match", "",
       same_record([](const toml::Value& v) { return color_match::Params::deserialize(v); })},
      {"edge_finder", "region = 1\nedge = { min_contrast = 20 }",
       same_record(
           [](const toml::Value& v) { return edge_finder::read_params(v, Source::Settings); })},
      {"fit_geometry", "region = 1\ngeometry = \"circle\"",
       same_record([](const toml::Value& v) { return fit_geometry::Params::deserialize(v); })},
      {"hdr_merge", "exposure = [1.0, 4.0]",
       same_record([](const toml::Value& v) { return hdr_merge::Params::deserialize(v); })},
      {"intensity_check", "region = 1",
       same_record([](const toml::Value& v) { return intensity_check::Params::deserialize(v); })},
      {"pattern_match", "model = [{ name = \"part\", file = \"part.png\" }]",
       same_record([](const toml::Value& v) { return pattern_match::Params::deserialize(v); })},
      {"seven_segment", "region = 1",
       same_record([](const toml::Value& v) { return seven_segment::Params::deserialize(v); })},
      {"shape_finder", "region = 1\nshape = { kind = 'circle', radius = 20 }",
       same_record(
           [](const toml::Value& v) { return shape_finder::read_params(v, Source::Settings); })},
      {"string_reader", "font.file = 'f'\nregion = 1\nstring = []",
       same_record(
           [](const toml::Value& v) { return string_reader::read_params(v, Source::Settings); })},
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
      EXPECT_TRUE(*same) << "`" << param.path << "`: the manifest's default is not the reader's";
      ++checked;
    }
    EXPECT_GT(checked, 0u) << "a type here declares defaults";
  }
}

// The types whose settings reader is still private to the node's own file, so that no row can
// call it yet. The list only shrinks: a new type with defaults needs its row.
constexpr std::string_view kReaderInsideTheNode[] = {
    "angle",         "camera_source",    "cnn",
    "counter",       "csv_log",          "dataset_writer",
    "distance",      "fixture_source",   "gs1_validate",
    "image_correct", "image_processing", "image_writer",
    "intersection",  "jsonl_log",        "mysql_insert",
    "polar_unwrap",  "robot_frame",      "status",
    "tolerance",     "verdict",
};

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
    for (std::string_view waiting : kReaderInsideTheNode) {
      if (waiting == type.type_id) {
        EXPECT_FALSE(covered) << type.type_id << " has its row: take it off the waiting list";
        EXPECT_TRUE(declares) << type.type_id << " declares no defaults: take it off the list";
        covered = true;
      }
    }
    if (declares && !covered) ADD_FAILURE() << type.type_id << " declares defaults and has no row";
  }
}

}  // namespace
}  // namespace velmor::nodes
