// What edge extraction is asked for: which way the brightness must turn across an edge, how much
// the picture is smoothed first and how faint an edge still counts.
#pragma once

#include "base/result.hpp"

namespace velmor::imaging {

// Which way the brightness must change across an edge, in the reading direction the node sets.
enum class Polarity : unsigned char { dark_to_light = 0, light_to_dark = 1, either = 2 };

struct EdgeParams {
  Polarity polarity = Polarity::either;
  double smoothness = 50.0;  // percent
  double detail = 50.0;      // percent

  // Refuses a smoothness, then a detail, outside 0 to 100 (not-a-number included).
  Status validate() const;

  friend bool operator==(const EdgeParams&, const EdgeParams&) = default;
};

}  // namespace velmor::imaging
