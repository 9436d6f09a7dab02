// Seven-segment displays drawn for the reader's tests: each character drawn from the bits of its
// lit segments, on a face of its own grey.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "nodes/seven_segment/seven_segment_read.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::seven_segment {

// Segment bits: a 1, b 2, c 4, d 8, e 16, f 32, g 64.
inline int digit_bits(char c) {
  constexpr int kBits[] = {63, 6, 91, 79, 102, 109, 125, 7, 127, 111};
  return kBits[c - '0'];
}

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
  double lean = 0;      // tan of the lean of what is drawn, tops to the right
  double lean_row = 0;  // the row that does not move

  Canvas(int w, int h, std::uint8_t face) : width(w), height(h), grey(std::size_t(w) * h, face) {}

  void put(int x, int y, std::uint8_t level) {
    const int xs = x + static_cast<int>(std::lround((lean_row - y) * lean));
    if (xs >= 0 && y >= 0 && xs < width && y < height) grey[std::size_t(y) * width + xs] = level;
  }
  void fill(int x0, int y0, int x1, int y1, std::uint8_t level) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) put(x, y, level);
    }
  }
  // A face brighter to the right: `from` at the left edge to `to` at the right.
  void ramp(std::uint8_t from, std::uint8_t to) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        grey[std::size_t(y) * width + x] =
            static_cast<std::uint8_t>(from + (to - from) * x / std::max(1, width - 1));
      }
    }
  }
  Frame frame() const {
    return Frame::create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         FrameFormat::Mono8, grey)
        .value_or(Frame());
  }
};

// How the characters are drawn: a digit w wide and h high with strokes t thick, `gap` columns
// between characters. A row through the bars of a row of 8s is lit along less than half its
// length, as the running median of the face needs.
struct Style {
  int w = 24;
  int h = 44;
  int t = 4;
  int gap = 24;
  std::uint8_t lit = 220;
};

// The segments `bits` of a digit whose top left is (x, y). The bars reach over the uprights'
// columns but not their rows, as on a display whose segments end in points; a digit's columns
// are therefore one run.
inline void draw_bits(Canvas& c, int bits, int x, int y, const Style& s) {
  const int g0 = y + s.h / 2 - s.t / 2, g1 = g0 + s.t;
  const int bar0 = x + 1, bar1 = x + s.w - 1;
  if (bits & 1) c.fill(bar0, y, bar1, y + s.t, s.lit);
  if (bits & 2) c.fill(x + s.w - s.t, y + s.t, x + s.w, g0, s.lit);
  if (bits & 4) c.fill(x + s.w - s.t, g1, x + s.w, y + s.h - s.t, s.lit);
  if (bits & 8) c.fill(bar0, y + s.h - s.t, bar1, y + s.h, s.lit);
  if (bits & 16) c.fill(x, g1, x + s.t, y + s.h - s.t, s.lit);
  if (bits & 32) c.fill(x, y + s.t, x + s.t, g0, s.lit);
  if (bits & 64) c.fill(bar0, g0, bar1, g1, s.lit);
}

// `text` from (x, y): digits, "-" and "."; the digits after a point are drawn at `small` of the
// full height, standing on the same bottom line. Returns the column after the last character.
inline int draw_text(Canvas& c, std::string_view text, int x, int y, const Style& s,
                     double small = 1.0) {
  bool after_point = false;
  for (char ch : text) {
    if (ch == '.') {
      c.fill(x, y + s.h - s.t, x + s.t, y + s.h, s.lit);
      x += s.t + s.gap / 2;
      after_point = true;
    } else if (ch == '-') {
      draw_bits(c, 64, x, y, s);
      x += s.w + s.gap;
    } else {
      Style d = s;
      int top = y;
      if (after_point && small < 1.0) {
        d.h = static_cast<int>(s.h * small);
        d.w = static_cast<int>(s.w * small);
        d.t = std::max(2, static_cast<int>(std::lround(s.t * small)));
        top = y + s.h - d.h;
      }
      draw_bits(c, digit_bits(ch), x, top, d);
      x += d.w + s.gap;
    }
  }
  return x;
}

// A box of random grey levels, with random pixels outside the region when `holes`.
inline DisplayBox random_box(std::uint32_t w, std::uint32_t h, std::uint32_t seed, bool holes) {
  std::mt19937 rng(seed);
  DisplayBox box{0,
                 0,
                 w,
                 h,
                 std::vector<std::uint8_t>(std::size_t{w} * h, 1),
                 std::vector<std::uint8_t>(std::size_t{w} * h, 0)};
  for (std::size_t i = 0; i < box.grey.size(); ++i) {
    box.grey[i] = static_cast<std::uint8_t>(rng() % 256);
    if (holes && rng() % 3 == 0) {
      box.inside[i] = 0;
      box.grey[i] = 0;
    }
  }
  return box;
}

}  // namespace velmor::nodes::seven_segment
