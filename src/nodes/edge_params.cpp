#include "nodes/edge_params.hpp"

namespace velmor::nodes {
Result<Polarity> read_polarity(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<Polarity> reader({{"dark_to_light", Polarity::dark_to_light},
                                                  {"light_to_dark", Polarity::light_to_dark},
                                                  {"either", Polarity::either}});
  return reader(value, source);
}

Result<EdgeParams> read_edge_params(const toml::Value& value, toml::Source source) {
  static const auto reader = toml::RecordReader<EdgeParams>("EdgeParams")
                                 .optional("polarity", &EdgeParams::polarity, read_polarity)
                                 .optional("smoothness", &EdgeParams::smoothness, toml::read_f64)
                                 .optional("detail", &EdgeParams::detail, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes
