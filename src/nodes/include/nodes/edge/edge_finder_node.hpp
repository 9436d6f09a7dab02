// The edge_finder node, a caliper: it averages a box of the picture into one brightness profile
// per strip across the box, finds the transitions of each profile, groups those at about the same
// place along the box into edges, and fits a line through each edge it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/edge/edge_line_fit.hpp"
#include "nodes/edge_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::edge_finder {

enum class FitSelect { first = 0, last = 1, strongest = 2 };

struct EdgeSpec {
  imaging::Polarity polarity = imaging::Polarity::either;
  double smoothness = 50.0;
  double min_contrast = 0.0;

  friend bool operator==(const EdgeSpec&, const EdgeSpec&) = default;
};

struct FitSpec {
  FitSelect select = FitSelect::first;
  std::size_t count = 1;
  std::optional<std::size_t> min_count;

  friend bool operator==(const FitSpec&, const FitSpec&) = default;
};

struct AngleSpec {
  std::uint32_t sub_regions = 3;
  double max_outlier_distance = 10.0;

  friend bool operator==(const AngleSpec&, const AngleSpec&) = default;
};

// The node's settings; `region` is kept as written until configure parses it.
struct Params {
  toml::Value region;
  EdgeSpec edge;
  FitSpec fit;
  AngleSpec angle;

  friend bool operator==(const Params&, const Params&) = default;
};

Result<Params> read_params(const toml::Value& value, toml::Source source);

// The box a placed region searches.
struct SearchBox {
  Point centre;
  double angle = 0;  // degrees, counter-clockwise as the picture is seen
  Point direction;   // along the arrow: (cos angle, -sin angle)
  Point across;      // (sin angle, cos angle)
  double width = 0;  // along the arrow, pixels
  double height = 0;
  bool masked = false;  // shapes are cut out of the box
};

// The box of a placed region, or a text that follows the words "the search region".
Result<SearchBox> search_box_from_region(const Region& region);

// Whether the box is read on the pixel grid (its direction and its corner lie within 1e-9 of whole
// numbers) rather than by bilinear interpolation.
bool reads_on_grid(const SearchBox& box);

// One strip's reading: per position along the arrow, the sum of the samples read and their count
// (0 where every sample was off the picture or cut out).
struct StripSums {
  std::vector<double> sums;
  std::vector<std::uint32_t> counts;
};

// Every strip of the box in a placed region, strip 0 first.
std::vector<StripSums> strip_sums(const Image& picture, const Region& placed, const SearchBox& box,
                                  std::uint32_t strips);

// What a successful configure keeps.
struct EdgeFinderState {
  Params params;
  Region region;
};

// The checks of configure, in order, from the node's settings (its wiring left out).
Result<EdgeFinderState> configure_edge_finder(const toml::Value& params);

// The occurrences found in `picture` inside the placed region, in order along the arrow.
std::vector<EdgeOccurrence> find_edge_occurrences(const Image& picture, const Region& placed,
                                                  const Params& params);

// The record of one `occurrences` entry.
Value edge_occurrence_record(const EdgeOccurrence& occurrence, const Image& picture);

class EdgeFinderNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<EdgeFinderState> state_;
};

std::unique_ptr<Node> new_edge_finder_node();

}  // namespace velmor::nodes::edge_finder
