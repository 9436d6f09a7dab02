/*
 * Decodes places from TOML, each written as an array of x, y and an optional angle or as a table
 * with those keys, and turns stored fixtures into output values. Both forms read their numbers
 * through one helper and stop at the first error, which carries its source location. The list
 * decoder returns either all the places or that error, with no partial result.
 */
#include "nodes/fixture_places.hpp"

#include <string>

#include "toml/record_messages.hpp"

namespace velmor::nodes {
namespace {

// Integers are accepted and widened, so 3 reads as 3.0; beyond 2^53 the value may be rounded.
Result<double> place_number(const toml::Value& value, toml::Source source) {
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  if (value.is_float()) return value.as_float();
  return toml::located(toml::invalid_type(toml::describe_found(value, source), "f64"), value,
                       source);
}

}  // namespace

Result<Place> fixture_source_place_decode(const toml::Value& element, toml::Source source) {
  Place place;
  if (element.is_array()) {
    const std::vector<toml::Value>& items = element.as_array();
    double* fields[] = {&place.x, &place.y, &place.angle};
    // Numbers are checked before the length: with four elements and a string in second position,
    // the string is reported, not the count. A fourth element is not read.
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
      auto number = place_number(items[i], source);
      if (!number.ok()) return std::move(number).error();
      *fields[i] = number.value();
    }
    // Two elements are enough and leave the angle at its default.
    if (items.size() < 2) {
      return toml::located(
          toml::de_error_invalid_length(items.size(), "struct Place with 3 elements"), element,
          source);
    }
    if (items.size() > 3) {
      return toml::located(toml::de_error_invalid_length(items.size(), "fewer elements in array"),
                           element, source);
    }
    return place;
  }
  if (!element.is_table()) {
    return toml::located(toml::invalid_type(toml::describe_found(element, source), "struct Place"),
                         element, source);
  }
  const toml::Table& table = element.as_table();
  bool has_x = false;
  bool has_y = false;
  for (std::size_t i : toml::detail::walk_order(table, source)) {
    const std::string& key = table.key(i);
    double* field = key == "x"       ? &place.x
                    : key == "y"     ? &place.y
                    : key == "angle" ? &place.angle
                                     : nullptr;
    if (field == nullptr) {
      return toml::located(toml::unknown_field(key, {"x", "y", "angle"}), table.value(i), source);
    }
    auto number = place_number(table.value(i), source);
    // The key is added to the error here because the helper sees only the value.
    if (!number.ok()) return std::move(number).error().under_key(key);
    *field = number.value();
    has_x = has_x || key == "x";
    has_y = has_y || key == "y";
  }
  // Checked after the loop, so an unknown key or a bad number is reported before a missing one; a
  // missing angle is no error.
  if (!has_x) return toml::located(toml::missing_field("x"), element, source);
  if (!has_y) return toml::located(toml::missing_field("y"), element, source);
  return place;
}

Result<std::vector<Place>> fixture_source_places_decode(const std::vector<toml::Value>& elements,
                                                        toml::Source source) {
  std::vector<Place> places;
  places.reserve(elements.size());
  for (const toml::Value& element : elements) {
    auto place = fixture_source_place_decode(element, source);
    if (!place.ok()) return std::move(place).error();
    places.push_back(place.value());
  }
  return places;
}

// Appends to `out` without clearing it. A parent held by a stored fixture is not carried over:
// each new fixture gets `parent` in a Boxed of its own, or none when it is empty.
void fixture_source_place_fixtures(const std::vector<Fixture>& kept,
                                   const std::optional<Fixture>& parent, std::vector<Value>& out) {
  for (const Fixture& stored : kept) {
    Fixture fixture;
    fixture.x = stored.x;
    fixture.y = stored.y;
    fixture.angle = stored.angle;
    fixture.ambiguous = stored.ambiguous;
    if (parent) fixture.parent = Boxed<Fixture>(*parent);
    out.push_back(std::move(fixture));
  }
}

}  // namespace velmor::nodes
