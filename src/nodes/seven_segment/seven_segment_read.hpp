// Reading a seven-segment display: the lit segments inside a region are found against the
// display's own face, cut into cells, and each cell read as a digit, a decimal point or a minus
// sign from which of its segments are lit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "nodes/seven_segment/seven_segment_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::seven_segment {

// The box of picture pixels around a region's pixels, with which of them belong to the region and
// their grey levels (0 outside the region), row by row.
struct DisplayBox {
  std::uint32_t min_x = 0;
  std::uint32_t min_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> inside;
  std::vector<std::uint8_t> grey;
};

// The box of the region's pixels in the picture; none when no pixel of it is on the picture.
std::optional<DisplayBox> display_box(const Frame& frame, const Region& region);

// The brightness of the display's face behind the segments at every box pixel, 128 where
// nothing was measured: a running median along each row for `auto`, a grey opening (`white`)
// or closing (`black`) over the region's pixels otherwise.
std::vector<std::int16_t> face_level(const DisplayBox& box, DisplayForeground foreground);

// The level that best splits a 256-level histogram into a dark class (0 to k) and a bright one.
struct LevelSplit {
  int k = 0;
  double contrast = 0;  // bright mean minus dark mean
};
// None when the levels have no variance or no k leaves both classes with pixels.
std::optional<LevelSplit> split_levels(const std::array<std::uint64_t, 256>& histogram);

enum class TokenKind : std::uint8_t { digit = 0, small_digit = 1, decimal_point = 2, minus = 3 };

struct CellToken {
  TokenKind kind = TokenKind::digit;
  char digit = 0;  // the character of the two digit kinds

  friend bool operator==(const CellToken&, const CellToken&) = default;
};

enum class ReadingKind { off_picture, no_display, unreadable_cell, read };

struct DisplayReading {
  ReadingKind kind = ReadingKind::no_display;
  std::size_t unread_at = 0;  // the unreadable cell, counting from 1 on the left
  double margin = 1;          // how clearly the least clear segment was on or off
  std::vector<CellToken> tokens;
  Region outlines;  // one polygon per cell; the placed region when there was no cell
};

// Reads the display inside the placed region; every way of not reading is a kind of outcome.
DisplayReading read_display(const Frame& frame, const Region& region, const Params& params);

}  // namespace velmor::nodes::seven_segment
