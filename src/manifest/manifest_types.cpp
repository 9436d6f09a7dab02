// Reading value type names and dimension declarations as manifests write them.
#include <string>

#include "manifest/manifest_load.hpp"

namespace velmor {
namespace {

std::string not_a_dimension(std::string_view word) {
  return "'" + std::string(word) +
         "' is not a dimension. The six are: length, angle, time, intensity, count, ratio. Units "
         "are never declared here: they come from the source's calibration.";
}

std::string_view kind_text(const toml::Value& value) {
  if (value.is_integer()) return "integer";
  if (value.is_float()) return "float";
  if (value.is_boolean()) return "boolean";
  if (value.is_datetime()) return "datetime";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  return "table";
}

// Adds `times` times the dimension `base` to `into`, wrapping as signed 8-bit numbers do.
void add_power(Dimension& into, const Dimension& base, std::int8_t times) {
  auto add = [times](std::int8_t& to, std::int8_t unit) {
    to = static_cast<std::int8_t>(static_cast<int>(to) + static_cast<int>(unit) * times);
  };
  add(into.length, base.length);
  add(into.angle, base.angle);
  add(into.time, base.time);
  add(into.intensity, base.intensity);
  add(into.count, base.count);
}

}  // namespace

Result<Dimension> dimension_by_name(std::string_view word) {
  if (word == "length") return Dimension{.length = 1};
  if (word == "angle") return Dimension{.angle = 1};
  if (word == "time") return Dimension{.time = 1};
  if (word == "intensity") return Dimension{.intensity = 1};
  if (word == "count") return Dimension{.count = 1};
  if (word == "ratio") return Dimension{};
  return Error(not_a_dimension(word));
}

Result<Dimension> parse_dimension(const toml::Value& declaration) {
  if (declaration.is_string()) return dimension_by_name(declaration.as_string());
  if (!declaration.is_table()) {
    return Error("a dimension is a name or a table of exponents, not " +
                 std::string(kind_text(declaration)));
  }
  const toml::Table& table = declaration.as_table();
  Dimension dim;
  for (std::size_t i : table.sorted()) {
    const std::string& key = table.key(i);
    const toml::Value& exponent = table.value(i);
    if (!exponent.is_integer()) {
      return Error("the exponent for '" + key + "' must be a whole number");
    }
    VELMOR_TRY_ASSIGN(const Dimension base, dimension_by_name(key));
    // Exponents are signed 8-bit numbers; a wider integer keeps its low byte.
    add_power(dim, base, static_cast<std::int8_t>(exponent.as_integer()));
  }
  return dim;
}

Result<ValueType> parse_value_type(std::string_view name, const toml::Value* dimension) {
  Dimension dim;
  if (dimension != nullptr) {
    VELMOR_TRY_ASSIGN(dim, parse_dimension(*dimension));
  }
  if (name.size() > 6 && name.starts_with("array<") && name.ends_with(">")) {
    VELMOR_TRY_ASSIGN(ValueType element,
                      parse_value_type(name.substr(6, name.size() - 7), dimension));
    return ValueType::array(std::move(element));
  }
  if (name.starts_with("enum<") && name.ends_with(">")) {
    return ValueType::enumeration(std::string(name.substr(5, name.size() - 6)));
  }
  static constexpr std::pair<std::string_view, ValueTypeKind> plain[] = {
      {"any", ValueTypeKind::Any},         {"bool", ValueTypeKind::Bool},
      {"int", ValueTypeKind::Int},         {"string", ValueTypeKind::String},
      {"point", ValueTypeKind::Point},     {"region", ValueTypeKind::Region},
      {"fixture", ValueTypeKind::Fixture}, {"transform", ValueTypeKind::Transform},
      {"image", ValueTypeKind::Image},     {"label_map", ValueTypeKind::LabelMap},
      {"status", ValueTypeKind::Status},   {"run_status", ValueTypeKind::RunStatus},
      {"record", ValueTypeKind::Record},
  };
  if (name == "f32" || name == "f64") return ValueType::f32(dim);
  for (const auto& [word, kind] : plain) {
    if (name == word) {
      return kind == ValueTypeKind::Record ? ValueType::record() : ValueType::of(kind);
    }
  }
  return Error("'" + std::string(name) +
               "' is not a value type. The types are: any, bool, int, f32, f64, string, point, "
               "region, fixture, transform, image, label_map, status, run_status, record, "
               "`array<T>` for a list and `enum<name>` for a declared enum.");
}

}  // namespace velmor
