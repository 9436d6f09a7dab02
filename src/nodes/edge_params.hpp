// The edge-extraction settings the measuring nodes share: which way the brightness must turn
// across an edge, how much the picture is smoothed first and how faint an edge still counts.
#pragma once

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// Which way the brightness must change across an edge, in the reading direction the node sets.
enum class Polarity : unsigned char { dark_to_light = 0, light_to_dark = 1, either = 2 };

// The settings under `edges`. Every key may be left out; the reader checks no range.
struct EdgeParams {
  Polarity polarity = Polarity::either;
  double smoothness = 50.0;  // percent
  double detail = 50.0;      // percent

  // Refuses a smoothness, then a detail, outside 0 to 100 (not-a-number included).
  Status validate() const;

  friend bool operator==(const EdgeParams&, const EdgeParams&) = default;
};

// `dark_to_light`, `light_to_dark` or `either`.
Result<Polarity> read_polarity(const toml::Value& value, toml::Source source);

// The record "EdgeParams": `polarity`, `smoothness`, `detail`, refusing other keys.
Result<EdgeParams> read_edge_params(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes
