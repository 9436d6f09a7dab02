/*
 * Takes the minimum or maximum of a grey picture over a rectangle, at a cost per pixel that does
 * not grow with the rectangle's size. `morphology` copies the picture and `repeat` works on that
 * copy in place, with a row pass and then a column pass per iteration. The split is exact because
 * the extreme over a rectangle is the extreme down a column of the extremes along its rows.
 * Opening and closing chain the two operations, so their order matters.
 */
#include "nodes/imaging/morphology.hpp"

#include <algorithm>
#include <vector>

namespace velmor::imaging {
namespace {

struct Min {
  // Leaves any value unchanged under `pick`, since min(255, v) is v, so padding beyond the
  // picture's edge cannot alter a result.
  static constexpr std::uint8_t kNeutral = 255;
  static std::uint8_t pick(std::uint8_t a, std::uint8_t b) { return std::min(a, b); }
};
struct Max {
  static constexpr std::uint8_t kNeutral = 0;
  static std::uint8_t pick(std::uint8_t a, std::uint8_t b) { return std::max(a, b); }
};

// The row pass: each row in place, through a padded line and its two running-extreme lines.
template <typename Op>
void rows_pass(Gray& g, std::int64_t r) {
  const std::int64_t w = g.width, h = g.height;
  if (r == 0 || w == 0) return;
  // A radius of w already reaches both ends of the row from any pixel, so a larger one would only
  // add padding.
  r = std::min(r, w);
  const std::int64_t k = 2 * r + 1, len = w + 2 * r;
  std::vector<std::uint8_t> line(len, Op::kNeutral), fwd(len), bwd(len);
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = g.pixels.data() + y * w;
    std::copy(row, row + w, line.begin() + r);
    // fwd[i] holds the extreme from the start of i's block of k cells up to i, and bwd[i] the
    // extreme from i to the end of that block.
    for (std::int64_t i = 0; i < len; ++i)
      fwd[i] = (i % k == 0) ? line[i] : Op::pick(fwd[i - 1], line[i]);
    // The last block may be short, so cell len - 1 also starts a run; otherwise bwd[len] would be
    // read.
    for (std::int64_t i = len - 1; i >= 0; --i)
      bwd[i] = ((i + 1) % k == 0 || i == len - 1) ? line[i] : Op::pick(bwd[i + 1], line[i]);
    // The k cells from x touch at most two blocks. With r = 1 and x = 1 they are cells 1 to 3:
    // bwd[1] covers 1 and 2, fwd[3] covers 3.
    for (std::int64_t x = 0; x < w; ++x) row[x] = Op::pick(bwd[x], fwd[x + 2 * r]);
  }
}

// The column pass: the same method down the columns, whole rows at a time so that the inner loops
// run along memory. Blocks of 2r + 1 padded rows; two blocks of each running line are kept.
template <typename Op>
void columns_pass(Gray& g, std::int64_t r) {
  const std::int64_t w = g.width, h = g.height;
  if (r == 0 || w == 0 || h == 0) return;
  r = std::min(r, h);
  const std::int64_t k = 2 * r + 1, len = h + 2 * r, ring = 2 * k;
  std::vector<std::uint8_t> fwd(ring * w), bwd(ring * w), neutral(w, Op::kNeutral);
  const std::vector<std::uint8_t> src = g.pixels;
  const auto padded = [&](std::int64_t p) -> const std::uint8_t* {
    const std::int64_t y = p - r;
    return (y < 0 || y >= h) ? neutral.data() : src.data() + y * w;
  };
  const auto f_row = [&](std::int64_t p) { return fwd.data() + (p % ring) * w; };
  const auto b_row = [&](std::int64_t p) { return bwd.data() + (p % ring) * w; };
  std::int64_t next_y = 0;
  for (std::int64_t start = 0; start < len; start += k) {
    const std::int64_t end = std::min(start + k, len);
    for (std::int64_t p = start; p < end; ++p) {
      const std::uint8_t* in = padded(p);
      std::uint8_t* f = f_row(p);
      if (p == start) {
        std::copy(in, in + w, f);
      } else {
        const std::uint8_t* prev = f_row(p - 1);
        for (std::int64_t x = 0; x < w; ++x) f[x] = Op::pick(prev[x], in[x]);
      }
    }
    for (std::int64_t p = end - 1; p >= start; --p) {
      const std::uint8_t* in = padded(p);
      std::uint8_t* b = b_row(p);
      if (p == end - 1) {
        std::copy(in, in + w, b);
      } else {
        const std::uint8_t* after = b_row(p + 1);
        for (std::int64_t x = 0; x < w; ++x) b[x] = Op::pick(after[x], in[x]);
      }
    }
    // A row is written once the block holding the far end of its window is done. With r = 1 the
    // first block ends at 3 and yields row 0 only; the next ends at 6 and yields rows 1 to 3. Its
    // bwd row lies in this block or the one before, which is why two blocks are kept.
    for (; next_y < h && next_y + 2 * r < end; ++next_y) {
      const std::uint8_t* b = b_row(next_y);
      const std::uint8_t* f = f_row(next_y + 2 * r);
      std::uint8_t* out = g.pixels.data() + next_y * w;
      for (std::int64_t x = 0; x < w; ++x) out[x] = Op::pick(b[x], f[x]);
    }
  }
}

template <typename Op>
void repeat(Gray& g, std::int64_t rx, std::int64_t ry, std::uint32_t iterations) {
  for (std::uint32_t i = 0; i < iterations; ++i) {
    rows_pass<Op>(g, rx);
    columns_pass<Op>(g, ry);
  }
}

}  // namespace

Gray morphology(const Gray& in, MorphKind kind, std::uint32_t width, std::uint32_t height,
                std::uint32_t iterations) {
  Gray out = in;
  if (out.pixels.empty()) return out;
  // Halving makes the window 2r + 1 wide, so a width of 4 acts as 5, and a width of 1 gives radius
  // 0, which the pass skips.
  const std::int64_t rx = width / 2, ry = height / 2;
  // Once the repeated element spans the picture each way, more repetitions change nothing.
  std::int64_t enough = 0;
  // Rounds up: a width of 100 with rx = 3 needs 34 repetitions. With both radii 0 the count stays
  // 0 and the copy is returned as it is.
  if (rx > 0) enough = std::max(enough, (std::int64_t{out.width} + rx - 1) / rx);
  if (ry > 0) enough = std::max(enough, (std::int64_t{out.height} + ry - 1) / ry);
  iterations = static_cast<std::uint32_t>(std::min<std::int64_t>(iterations, enough));
  switch (kind) {
    case MorphKind::erode:
      repeat<Min>(out, rx, ry, iterations);
      break;
    case MorphKind::dilate:
      repeat<Max>(out, rx, ry, iterations);
      break;
    case MorphKind::open:
      repeat<Min>(out, rx, ry, iterations);
      repeat<Max>(out, rx, ry, iterations);
      break;
    case MorphKind::close:
      repeat<Max>(out, rx, ry, iterations);
      repeat<Min>(out, rx, ry, iterations);
      break;
  }
  return out;
}

}  // namespace velmor::imaging
