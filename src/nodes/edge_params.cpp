#include "nodes/edge_params.hpp"

#include <string>

#include "base/number_text.hpp"

namespace velmor::nodes {
namespace {

// Inside 0 to 100, both ends included; not-a-number fails every comparison and so lies outside.
bool is_percentage(double value) {
  return value >= 0.0 && value <= 100.0;
}

}  // namespace

Status EdgeParams::validate() const {
  if (!is_percentage(smoothness)) {
    return Error("smoothness is a percentage, so it lies in 0..100; got " +
                 number_text(smoothness));
  }
  if (!is_percentage(detail)) {
    return Error("detail is a percentage, so it lies in 0..100; got " + number_text(detail));
  }
  return ok();
}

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
