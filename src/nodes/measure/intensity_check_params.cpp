/*
 * Turns the intensity_check settings from TOML values into the node's enums and records.
 * Params::deserialize is the outermost reader: it hands the nested tables to Select::deserialize
 * and Filter::deserialize, which pass their enum fields on to the read functions above them. The
 * readers are function-local statics, so each is built once, on the first call, and reused for
 * later values. The names of Include live in one table that serves both reading and include_name.
 */
#include "nodes/measure/intensity_check_params.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// The position of a row must equal the number of its enumerator, because include_name indexes this
// table by the cast value. Reordering rows without the same change in the enum would make
// include_name give wrong names, while read_include would go on working, since it pairs names with
// values.
constexpr std::pair<std::string_view, Include> kIncludes[] = {
    {"all", Include::all},
    {"in_range", Include::in_range},
    {"out_range", Include::out_range},
    {"equal", Include::equal},
    {"not_equal", Include::not_equal},
    {"greater", Include::greater},
    {"less", Include::less},
    {"greater_or_equal", Include::greater_or_equal},
    {"less_or_equal", Include::less_or_equal},
};

}  // namespace

// Builds its reader from kIncludes, so a name added to the table is accepted here too. The names
// are copied from views because the vector holds std::string.
Result<Include> read_include(const Value& value, Source source) {
  static const toml::EnumReader<Include> reader = [] {
    std::vector<std::pair<std::string, Include>> names;
    for (const auto& [name, include] : kIncludes) names.emplace_back(name, include);
    return toml::EnumReader<Include>(std::move(names));
  }();
  return reader(value, source);
}

// There is no bounds check: the value must be one of the nine in the table. The view points at a
// string literal, so it stays valid for the whole program.
std::string_view include_name(Include include) {
  return kIncludes[static_cast<std::size_t>(include)].first;
}

Result<Select> Select::deserialize(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<Select>("Select")
                                 .optional("include", &Select::include, read_include)
                                 .optional("low", &Select::low, toml::read_f64)
                                 .optional("high", &Select::high, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Filter> Filter::deserialize(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<Filter>("Filter")
                                 .optional("kind", &Filter::kind, read_filter_kind)
                                 .optional("overscan", &Filter::overscan, read_filter_overscan)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// The region is the one field that must be present, and its content is not interpreted by this
// reader. An unknown key is refused at this level and, through the nested readers, inside `select`
// and `filter` as well.
Result<Params> Params::deserialize(const Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .required("region", &Params::region, toml::read_raw_value)
          .optional("select", &Params::select,
                    [](const Value& v, Source s) { return Select::deserialize(v, s); })
          .optional("filter", &Params::filter,
                    [](const Value& v, Source s) { return Filter::deserialize(v, s); })
          .optional("band", &Params::band, read_colour_band)
          .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes::intensity_check
