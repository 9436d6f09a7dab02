/*
 * Turns a settings table into typed Params: the words for shape and circle build are looked up in
 * fixed tables, the other fields go through their own readers, and a field outside the list is
 * refused.
 */
#include "nodes/measure/fit_geometry_params.hpp"

namespace velmor::nodes::fit_geometry {

using toml::Source;
using toml::Value;

Result<FitShape> read_fit_shape(const Value& value, Source source) {
  static const toml::EnumReader<FitShape> reader(
      {{"circle", FitShape::circle}, {"line", FitShape::line}, {"arc", FitShape::arc}});
  return reader(value, source);
}

Result<CircleBuild> read_circle_build(const Value& value, Source source) {
  static const toml::EnumReader<CircleBuild> reader(
      {{"best", CircleBuild::best}, {"inner", CircleBuild::inner}, {"outer", CircleBuild::outer}});
  return reader(value, source);
}

Result<Params> Params::deserialize(const Value& value, Source source) {
  // Built once, on the first call, and reused by later ones. Only `region` and `geometry` have to
  // be present.
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .required("region", &Params::region, toml::read_raw_value)
          .required("geometry", &Params::geometry, read_fit_shape)
          .optional("build", &Params::build, read_circle_build)
          .optional("edges", &Params::edges, read_edge_params)
          .optional("fit_distance_max", &Params::fit_distance_max, toml::read_f64)
          .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes::fit_geometry
