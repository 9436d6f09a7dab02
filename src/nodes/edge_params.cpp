/*
 * Reads the edge settings from TOML through two static readers, each built on the first call and
 * reused afterwards; the record reader hands the polarity key to the polarity reader.
 */
#include "nodes/edge_params.hpp"

namespace velmor::nodes {
Result<imaging::Polarity> read_polarity(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<imaging::Polarity> reader(
      {{"dark_to_light", imaging::Polarity::dark_to_light},
       {"light_to_dark", imaging::Polarity::light_to_dark},
       {"either", imaging::Polarity::either}});
  return reader(value, source);
}

Result<imaging::EdgeParams> read_edge_params(const toml::Value& value, toml::Source source) {
  // A new setting needs its own optional line here, since a key not listed is refused.
  static const auto reader =
      toml::RecordReader<imaging::EdgeParams>("EdgeParams")
          .optional("polarity", &imaging::EdgeParams::polarity, read_polarity)
          .optional("smoothness", &imaging::EdgeParams::smoothness, toml::read_f64)
          .optional("detail", &imaging::EdgeParams::detail, toml::read_f64)
          .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes
