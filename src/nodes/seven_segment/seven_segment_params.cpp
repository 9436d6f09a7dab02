/*
 * Reads the node's settings from TOML into a Params through one table of field readers, built on
 * first use and shared by later calls. Only names and types are checked here;
 * configure_seven_segment checks the number ranges and parses the region.
 */
#include "nodes/seven_segment/seven_segment_params.hpp"

#include "nodes/node_params.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::seven_segment {
namespace {

// An enum setting is written as one of the listed words. The enumerator has a trailing underscore
// because `auto` is a C++ keyword.
Result<DisplayForeground> read_foreground(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<DisplayForeground> reader({{"auto", DisplayForeground::auto_},
                                                           {"white", DisplayForeground::white},
                                                           {"black", DisplayForeground::black}});
  return reader(v, s);
}

Result<DisplayUnit> read_unit(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<DisplayUnit> reader(
      {{"none", DisplayUnit::none}, {"mm", DisplayUnit::mm}, {"in", DisplayUnit::in}});
  return reader(v, s);
}

// `region` is the one required field and is kept as a raw value. A new setting needs a line here
// as well as a member in Params, since unknown names are refused.
const auto& params_reader() {
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .required("region", &Params::region, toml::read_any)
          .optional("foreground", &Params::foreground, read_foreground)
          .optional("digits", &Params::digits, toml::read_integer<std::int64_t>)
          .optional("skew", &Params::skew, toml::read_f64)
          .optional("decimal_point", &Params::decimal_point, toml::read_bool)
          .optional("minus", &Params::minus, toml::read_bool)
          .optional("unit", &Params::unit, read_unit)
          .optional("certainty", &Params::certainty, toml::read_f64)
          .refuse_unknown_fields();
  return reader;
}

}  // namespace

Result<Params> Params::deserialize(const toml::Value& params) {
  return read_node_params("seven_segment", params, params_reader());
}

}  // namespace velmor::nodes::seven_segment
