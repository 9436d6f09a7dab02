#include "nodes/measure/intensity_check_params.hpp"

namespace velmor::nodes::intensity_check {

using toml::Source;
using toml::Value;

Result<FilterKind> read_filter_kind(const Value& value, Source source) {
  static const toml::EnumReader<FilterKind> reader(
      {{"none", FilterKind::none}, {"median", FilterKind::median}, {"smooth", FilterKind::smooth}});
  return reader(value, source);
}

Result<FilterOverscan> read_filter_overscan(const Value& value, Source source) {
  static const toml::EnumReader<FilterOverscan> reader({{"enable", FilterOverscan::enable},
                                                        {"replicate", FilterOverscan::replicate},
                                                        {"clear", FilterOverscan::clear}});
  return reader(value, source);
}

Result<ColourBand> read_colour_band(const Value& value, Source source) {
  static const toml::EnumReader<ColourBand> reader({{"mono", ColourBand::mono},
                                                    {"r", ColourBand::r},
                                                    {"g", ColourBand::g},
                                                    {"b", ColourBand::b}});
  return reader(value, source);
}

}  // namespace velmor::nodes::intensity_check
