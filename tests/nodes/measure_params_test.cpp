/*
 * Checks how TOML text becomes typed node parameters: the fit-geometry struct, the intensity-check
 * enums and the HDR exposure list. The text is parsed by `params` or `setting`, the resulting
 * value goes to the reader under test, and the outcome is compared as a typed value or as exact
 * error text. Accepted cases also pin the defaults, and refused ones pin the key path the error is
 * reported at. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "nodes/imaging/hdr_merge_params.hpp"
#include "nodes/measure/fit_geometry_params.hpp"
#include "nodes/measure/intensity_check_params.hpp"
#include "reader_cases.hpp"

namespace velmor::nodes {
namespace {

using fit_geometry::CircleBuild;
using fit_geometry::FitShape;

Result<fit_geometry::Params> read_fit(std::string_view text) {
  return fit_geometry::Params::deserialize(params(text));
}

// With just the two required keys given, the other fields must come from defaults. `region` stays
// a raw TOML value, which is why a plain string passes here and a bare integer passes in the tests
// below.
TEST(FitGeometryParams, RegionAndGeometryAloneHoldEveryDefault) {
  const Result<fit_geometry::Params> p = read_fit("region = \"r\"\ngeometry = \"circle\"");
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p.value().region, toml::Value::string("r"));
  EXPECT_EQ(p.value().geometry, FitShape::circle);
  EXPECT_EQ(p.value().build, CircleBuild::best);
  // The last number is `detail`: the case further down that sets `edges.detail = 10` expects
  // {either, 50, 10}.
  EXPECT_EQ(p.value().edges, (imaging::EdgeParams{imaging::Polarity::either, 50.0, 50.0}));
  EXPECT_EQ(p.value().fit_distance_max, 3.0);
}

// An enum may be written as a name or as a one-entry table such as `{ arc = {} }`, and the whole
// struct may be a table or a positional array. A fit distance of -1 is read without complaint,
// because reading checks types and not ranges.
TEST(FitGeometryParams, ReadsEveryFormAndLeavesRangesToTheNode) {
  struct Case {
    std::string_view text;
    FitShape geometry;
    CircleBuild build;
    imaging::EdgeParams edges;
    double fit_distance_max;
  };
  const imaging::EdgeParams defaults;
  for (const Case& c : std::vector<Case>{
           {"region = 1\ngeometry = { arc = {} }", FitShape::arc, CircleBuild::best, defaults, 3.0},
           {"region = 1\ngeometry = \"line\"\nbuild = \"inner\"\nfit_distance_max = 2",
            FitShape::line, CircleBuild::inner, defaults, 2.0},
           {"region = 1\ngeometry = \"circle\"\nfit_distance_max = -1", FitShape::circle,
            CircleBuild::best, defaults, -1.0},
           {"region = 1\ngeometry = \"circle\"\nedges.detail = 10", FitShape::circle,
            CircleBuild::best, imaging::EdgeParams{imaging::Polarity::either, 50.0, 10.0}, 3.0},
           {"v = [1, \"arc\", { outer = [] }, [\"dark_to_light\", 0], 0]\n", FitShape::arc,
            CircleBuild::outer, imaging::EdgeParams{imaging::Polarity::dark_to_light, 0.0, 50.0},
            0.0},
       }) {
    SCOPED_TRACE(std::string(c.text));
    // `setting` hands over the value under `v`, `params` the whole table. In the array case the
    // entries fill region, geometry, build, edges and fit distance in that order; the inner
    // `["dark_to_light", 0]` stops before `detail`, which keeps its default of 50.
    const toml::Value value = c.text.starts_with("v =") ? setting(c.text) : params(c.text);
    const Result<fit_geometry::Params> p = fit_geometry::Params::deserialize(value);
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p.value().geometry, c.geometry);
    EXPECT_EQ(p.value().build, c.build);
    EXPECT_EQ(p.value().edges, c.edges);
    EXPECT_EQ(p.value().fit_distance_max, c.fit_distance_max);
  }
}

// Each row holds the text, the message and the key path. A missing or unknown field is reported
// against the struct itself, so its path is empty; a bad value is reported at its own key, nested
// ones with dots.
TEST(FitGeometryParams, RefusalsNameTheirKeys) {
  expect_refusals(
      [](const toml::Value& v) { return fit_geometry::Params::deserialize(v); },
      {
          {"", "missing field `region`", ""},
          {"region = 1", "missing field `geometry`", ""},
          {"region = 1\ngeometry = \"Circle\"",
           "unknown variant `Circle`, expected one of `circle`, `line`, `arc`", "geometry"},
          {"region = 1\ngeometry = {}", "wanted exactly 1 element, found 0 elements", "geometry"},
          {"region = 1\ngeometry = 2", "invalid type: unit variant, expected string only",
           "geometry"},
          {"region = 1\ngeometry = \"arc\"\nbuild = \"largest\"",
           "unknown variant `largest`, expected one of `best`, `inner`, `outer`", "build"},
          {"region = 1\ngeometry = \"arc\"\nedges.smoothness = \"x\"",
           "invalid type: string \"x\", expected f64", "edges.smoothness"},
          {"region = 1\ngeometry = \"arc\"\nedges.polarity = \"dark\"",
           "unknown variant `dark`, expected one of `dark_to_light`, `light_to_dark`, `either`",
           "edges.polarity"},
          {"region = 1\ngeometry = \"arc\"\nfit_distance = 2",
           "unknown field `fit_distance`, expected one of `region`, `geometry`, `build`, `edges`, "
           "`fit_distance_max`",
           ""},
      });
  // In array form region and geometry are still required. A one-entry array fills region and then
  // fails at geometry, and the message gives the length found, 0 or 1, against the full 5 fields.
  for (const std::size_t length : {0u, 1u}) {
    const Result<fit_geometry::Params> p = fit_geometry::Params::deserialize(
        toml::Value::array(toml::Array(length, toml::Value::integer(1))));
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().root(), "invalid length " + std::to_string(length) +
                                    ", expected struct Params with 5 elements");
  }
}

// Names are matched case-sensitively, so `R` and `Median` are refused. The message lists the
// variants in a fixed order that is part of the expected text.
TEST(IntensityCheckEnums, ReadNamesAndOneEntryTablesListingCodeOrder) {
  using namespace intensity_check;
  EXPECT_EQ(read_filter_kind(setting("v = { median = {} }"), toml::Source::Settings).value(),
            FilterKind::median);
  EXPECT_EQ(read_filter_overscan(setting("v = \"enable\""), toml::Source::Settings).value(),
            FilterOverscan::enable);
  // Pins the numeric value as well as the name: `replicate` comes second in the listed order,
  // hence 1.
  EXPECT_EQ(static_cast<int>(FilterOverscan::replicate), 1);
  EXPECT_EQ(read_colour_band(setting("v = \"b\""), toml::Source::Settings).value(), ColourBand::b);

  const auto band = read_colour_band(setting("v = \"R\""), toml::Source::Settings);
  ASSERT_FALSE(band.ok());
  EXPECT_EQ(band.error().root(), "unknown variant `R`, expected one of `mono`, `r`, `g`, `b`");
  const auto overscan = read_filter_overscan(setting("v = \"replicated\""), toml::Source::Settings);
  ASSERT_FALSE(overscan.ok());
  EXPECT_EQ(overscan.error().root(),
            "unknown variant `replicated`, expected one of `enable`, `replicate`, `clear`");
  const auto kind = read_filter_kind(setting("v = \"Median\""), toml::Source::Settings);
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().root(),
            "unknown variant `Median`, expected one of `none`, `median`, `smooth`");
}

// Integers are widened to double and an empty list is accepted, but a lone number is not taken as
// a list of one.
TEST(HdrMergeExposure, ReadsAListOfNumbersOnly) {
  const auto read = [](std::string_view text) {
    return hdr_merge::number_list(setting(text), toml::Source::Settings);
  };
  EXPECT_EQ(read("v = [4, 1.0, 0.25]").value(), (std::vector<double>{4.0, 1.0, 0.25}));
  EXPECT_TRUE(read("v = []").value().empty());
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  for (const Case& c :
       {Case{"v = 4.0", "invalid type: floating point `4.0`, expected a sequence"},
        Case{"v = [4.0, \"long\", 1]", "invalid type: string \"long\", expected f64"},
        Case{"v = [[1.0]]", "invalid type: sequence, expected f64"}}) {
    SCOPED_TRACE(std::string(c.text));
    const auto result = read(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().root(), c.message);
    // A bad element leaves the path empty too: its index is not reported.
    EXPECT_TRUE(result.error().key_path().empty());
  }
}

}  // namespace
}  // namespace velmor::nodes
