// The region resampled on its own axes (one grid cell per pixel of its box), the threshold that
// tells ink from paper, and the cutting of one polarity's ink into marks scored against a font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/string_read.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::string_reader {

struct GridCell {
  bool inside = false;  // centre in the region and sample point in the picture
  double grey = 0;      // bilinear grey level; meaningless when not inside
};

// Cell (i, j) is centred at (origin_x + i + 0.5, origin_y + j + 0.5) in the region's frame.
// Only the window of cells that can land in the picture is stored: every cell of the box outside
// it lies outside the picture, so it is never inside.
struct RegionGrid {
  double origin_x = 0;
  double origin_y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Transform pose;
  // The stored window: columns window_left .. window_left + window_width - 1, rows likewise.
  std::uint64_t window_left = 0;
  std::uint64_t window_top = 0;
  std::uint64_t window_width = 0;
  std::uint64_t window_height = 0;
  std::vector<GridCell> cells;  // window_width x window_height, row after row

  // The cell at grid column i, row j, or none outside the stored window.
  const GridCell* cell(std::int64_t i, std::int64_t j) const;
};

// A region ready to segment: its grid, the threshold T and the quarter span Q.
struct SampledRegion {
  RegionGrid grid;
  double threshold = 0;
  double quarter = 0;
};

// The read ends here: no pixel of the region in the picture, or too little contrast.
struct RegionEnd {
  ReadStatus status = ReadStatus::not_found;
  std::string reason;
  std::optional<RegionGrid> grid;
};

using SampleOutcome = std::variant<SampledRegion, RegionEnd>;

// Resamples the placed region off the picture and finds its threshold.
SampleOutcome sample_region(const Frame& picture, const Region& region, double min_contrast);

enum class Polarity : std::uint8_t { dark, light };

// One character candidate: its similarity to every glyph in font order, its inclusive box in grid
// cells, its ink-to-paper contrast and whether its ink reaches the edge.
struct Mark {
  std::vector<double> scores;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  double contrast = 0;
  bool touches_edge = false;
};

// The glyph with the highest score, the last of equal ones.
std::size_t best_glyph(const Mark& mark);

// An 8-connected component of ink, bridged across single near-ink cells.
struct Component {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  std::size_t cells = 0;
  bool touches_edge = false;
};

// The components of one polarity's ink of at least 3 cells, in the order their first cell comes
// in the grid.
std::vector<Component> ink_components(const RegionGrid& grid, double threshold, double quarter,
                                      Polarity polarity);

// The marks of one polarity's ink: whole components and the pieces of split ones, those inside
// another's box dropped, sorted by top and then left.
std::vector<Mark> segment_marks(const RegionGrid& grid, double threshold, double quarter,
                                Polarity polarity, const Font& font);

}  // namespace velmor::nodes::string_reader
