// Finding one square Data Matrix symbol in a region at one of the four right-angle turns: its
// foreground box, candidate sizes and turns measured from the solid L's edges and scored against
// the L and the clock track, and the estimate of a blob too small to hold a readable symbol.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodes/code/code_reader_params.hpp"
#include "nodes/code/module_sampler.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::code_reader {

// The square symbol sizes (modules a side) in the order they are tried.
inline constexpr std::uint32_t kSquareSymbolSizes[] = {10, 12, 14, 16, 18,  20,  22,  24,
                                                       26, 32, 36, 40, 44,  48,  52,  64,
                                                       72, 80, 88, 96, 104, 120, 132, 144};

// The whole-pixel box searched, clamped to the picture: columns x0..x1 and rows y0..y1, ends
// exclusive, never empty.
struct SearchBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;

  std::uint32_t width() const { return x1 - x0; }
  std::uint32_t height() const { return y1 - y0; }
  std::size_t index(std::uint32_t x, std::uint32_t y) const {
    return std::size_t{y - y0} * width() + (x - x0);
  }
};

// Where a symbol lies as answered: the centre of the corner module where the L's bars meet, the
// modules a side, the centre, the turn in degrees, the module pitch and the side length (pixels).
// Also the estimate of a foreground too small to be found.
struct SymbolPlacement {
  double corner_x = 0.0;
  double corner_y = 0.0;
  std::uint64_t modules = 0;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double angle = 0.0;
  double cell = 0.0;
  double side = 0.0;
};

struct LocateOutcome {
  enum class Kind : unsigned char { found, not_found, too_small };
  Kind kind = Kind::not_found;
  ModuleGrid geometry;       // found: the turn is 0, 90, 180 or 270
  SymbolPlacement estimate;  // too small
  std::string reason;        // not found
};

// The grey level of the pixel whose first byte is `pixel`, as Frame::gray_at gives it.
inline std::uint8_t pixel_grey(const std::uint8_t* pixel, bool colour) {
  return colour ? static_cast<std::uint8_t>((299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) /
                                            1000u)
                : pixel[0];
}

// One run of a row of the box whose pixel centres lie in the placed region: columns x0..x1, end
// exclusive, within the box.
struct RowSpan {
  std::uint32_t y = 0;
  std::uint32_t x0 = 0;
  std::uint32_t x1 = 0;
};

// The grey levels of the box's rows where they lie: a grey picture's own rows (a Mono8 frame, or
// the grey plane of one read as colour), or the box of any other colour picture converted once.
class BoxGrey {
 public:
  BoxGrey(const Frame& picture, SearchBox box);

  // The level of column x0 of the box's row y, the row's others following it.
  const std::uint8_t* row(std::uint32_t y) const {
    return first_ + static_cast<std::size_t>(y - box_.y0) * stride_;
  }

 private:
  SearchBox box_;
  std::vector<std::uint8_t> converted_;
  const std::uint8_t* first_;
  std::size_t stride_;
};

// The picture read for the search: the box's grey rows and the spans of the placed region within
// it, the ink test, and the grey levels of ink and background. Reads the frame's pixels directly
// (its grey plane when it has one).
class SearchPicture {
 public:
  SearchPicture(const Frame& picture, SearchBox box, BoxGrey rows, std::vector<RowSpan> spans,
                CodeForeground foreground, double threshold, double ink_level,
                double background_level);

  const Frame& picture() const { return picture_; }
  const SearchBox& box() const { return box_; }
  const BoxGrey& rows() const { return rows_; }
  const std::vector<RowSpan>& spans() const { return spans_; }
  // The ink test as a byte comparison: a grey level g is ink when (g ^ flip) < level.
  std::uint8_t ink_flip() const { return ink_flip_; }
  std::uint32_t ink_level() const { return ink_level_; }
  // Per pixel of the box, row by row: 1 where its centre lies in the region (`inside_mask`), or
  // where it lies in the region and is ink (`ink_inside_mask`).
  std::vector<std::uint8_t> inside_mask() const;
  std::vector<std::uint8_t> ink_inside_mask() const;
  // The grey level of a pixel, none off the picture.
  std::optional<double> grey(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                              static_cast<std::size_t>(x);
    return static_cast<double>(pixel_grey(bytes_ + (colour_ ? 3 * index : index), colour_));
  }
  InkAtPoint ink_at_point() const { return InkAtPoint(picture_, foreground_, threshold_); }
  CodeForeground foreground() const { return foreground_; }
  double threshold() const { return threshold_; }
  double ink() const { return ink_; }
  double background() const { return background_; }

 private:
  Frame picture_;
  const std::uint8_t* bytes_;
  std::int64_t width_;
  std::int64_t height_;
  bool colour_;
  SearchBox box_;
  BoxGrey rows_;
  std::vector<RowSpan> spans_;
  CodeForeground foreground_;
  double threshold_;
  std::uint8_t ink_flip_;
  std::uint32_t ink_level_;
  double ink_;
  double background_;
};

// The refined left, top, right and bottom edges (G, E, F, D) of a candidate from its foreground box
// (left K, top L, right I, bottom M), or none when a sample falls off the picture or a range is
// empty.
std::optional<std::array<double, 4>> refine_symbol_edges(const std::array<double, 4>& box,
                                                         const ModuleGrid& candidate,
                                                         const SearchPicture& picture);

// The share of the L's modules that are ink and of the clock track's that alternate, 0 to 1; none
// as soon as it can no longer reach `passing` (what the score would be with every sample still to
// come counted cannot then pass either).
std::optional<double> finder_score(const ModuleGrid& geometry, const InkAtPoint& ink,
                                   double passing);

// One search of the box: of the region's ink, or when `foreground` is given of the pixels it marks
// (one byte per box pixel, 1 for foreground).
LocateOutcome locate_symbol(const SearchPicture& picture, bool check_quiet_zone,
                            const std::vector<std::uint8_t>* foreground = nullptr);

// The first search, and when it finds nothing a second one with the ink that touches the region's
// edge set aside, accepted only when none of that ink lies within a module of the symbol.
LocateOutcome find_symbol(const SearchPicture& picture, bool check_quiet_zone);

// Beyond the right angles: a symbol turned up to about 11 degrees either way from one of them,
// its turn and square measured as the narrowest square round the region's ink, its size and
// quarter turn scored as the right-angle search scores them. None when no candidate passes, when
// the narrowest square lies further round, or (with the quiet-zone flag) when ink touches the
// region's box.
std::optional<ModuleGrid> locate_turned_symbol(const SearchPicture& picture, bool check_quiet_zone);

// The n x n modules of a found symbol, row 0 first, 1 for ink.
std::vector<std::uint8_t> sample_symbol(const ModuleGrid& geometry, const Frame& picture,
                                        CodeForeground foreground, double threshold);

}  // namespace velmor::nodes::code_reader
