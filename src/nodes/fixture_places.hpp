// The places of a fixture_source: decoding the `places` list of its settings into places, and
// building one fixture per place on each run, each with its own copy of this frame's parent.
#pragma once

#include <optional>
#include <vector>

#include "toml/record.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

struct Place {
  double x = 0;
  double y = 0;
  double angle = 0;

  friend bool operator==(const Place&, const Place&) = default;
};

// One element of `places`: a table of `x`, `y` and optional `angle` (keys visited in byte order),
// or an array of two or three numbers in that order.
Result<Place> fixture_source_place_decode(const toml::Value& element, toml::Source source);

// Every element in written order; the first refusal ends the decoding and is returned unchanged.
Result<std::vector<Place>> fixture_source_places_decode(const std::vector<toml::Value>& elements,
                                                        toml::Source source);

// Appends one fixture per kept fixture, in order: its pose and ambiguous flag, and as parent a
// copy of `parent` (with its whole chain) or none. The kept fixtures' own parents are not carried.
void fixture_source_place_fixtures(const std::vector<Fixture>& kept,
                                   const std::optional<Fixture>& parent, std::vector<Value>& out);

}  // namespace velmor::nodes
