#include "imaging/labelling.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmor::imaging {

// One label per distinct grey level of the object pixels, numbered in ascending grey order.
Labelling label_by_level(std::span<const std::uint8_t> foreground,
                         std::span<const std::uint16_t> grey) {
  std::vector<std::uint32_t> number(65536, 0);
  for (std::size_t i = 0; i < foreground.size(); ++i) {
    if (foreground[i] != 0) number[grey[i]] = 1;
  }
  Labelling out;
  for (std::uint32_t& n : number) {
    if (n != 0) n = ++out.count;
  }
  out.labels.assign(foreground.size(), 0);
  for (std::size_t i = 0; i < foreground.size(); ++i) {
    if (foreground[i] != 0) out.labels[i] = number[grey[i]];
  }
  return out;
}

std::vector<std::uint8_t> mark_hole_pixels(std::span<const std::uint8_t> inside,
                                           std::span<const std::uint8_t> object,
                                           std::span<const std::uint8_t> flooded, std::size_t first,
                                           std::size_t last) {
  std::vector<std::uint8_t> holes;
  if (last <= first) return holes;
  holes.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    holes.push_back(inside[i] != 0 && object[i] == 0 && flooded[i] == 0 ? 1 : 0);
  }
  return holes;
}

Labelling label_holes(std::span<const std::uint8_t> foreground,
                      std::span<const std::uint8_t> inside, std::uint32_t width,
                      std::uint32_t height, std::uint32_t connectivity) {
  const std::size_t w = width, h = height, n = w * h;
  const bool everywhere = inside.empty();
  std::vector<std::uint8_t> open(n);
  for (std::size_t i = 0; i < n; ++i) {
    open[i] = (everywhere || inside[i] != 0) && foreground[i] == 0 ? 1 : 0;
  }
  // Holes are traced with the other neighbourhood than the blobs: a four-connected blob closes a
  // hole only against eight-connected background.
  Labelling background = label_components(open, width, height, connectivity == 4 ? 8 : 4);
  // A patch of background that reaches the picture's edge, or lies next to a pixel outside the
  // area, is open to the outside and no hole. Label 0 collects what is not background.
  std::vector<std::uint8_t> reached(std::size_t{background.count} + 1, 0);
  const std::vector<std::uint32_t>& labels = background.labels;
  if (n > 0) {
    for (std::size_t x = 0; x < w; ++x) {
      reached[labels[x]] = 1;
      reached[labels[(h - 1) * w + x]] = 1;
    }
    for (std::size_t y = 0; y < h; ++y) {
      reached[labels[y * w]] = 1;
      reached[labels[y * w + w - 1]] = 1;
    }
  }
  if (!everywhere) {
    for (std::size_t y = 1; y + 1 < h; ++y) {
      // Rows whose area, and whose neighbour rows' area, has no gap have no pixel next to one.
      const std::uint8_t* row = inside.data() + y * w;
      if (std::memchr(row - w, 0, 3 * w) == nullptr) continue;
      for (std::size_t x = 1; x + 1 < w; ++x) {
        const std::size_t i = y * w + x;
        if (open[i] == 0) continue;
        if (inside[i - 1] == 0 || inside[i + 1] == 0 || inside[i - w] == 0 || inside[i + w] == 0) {
          reached[labels[i]] = 1;
        }
      }
    }
  }
  std::vector<std::uint32_t> number(reached.size(), 0);
  Labelling holes;
  for (std::size_t k = 1; k < reached.size(); ++k) {
    if (reached[k] == 0) number[k] = ++holes.count;
  }
  holes.labels = std::move(background.labels);
  for (std::uint32_t& label : holes.labels) label = number[label];
  return holes;
}

std::vector<std::uint8_t> find_hole_pixels(std::span<const std::uint8_t> foreground,
                                           std::span<const std::uint8_t> inside,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t connectivity) {
  const Labelling holes = label_holes(foreground, inside, width, height, connectivity);
  std::vector<std::uint8_t> marked(holes.labels.size());
  for (std::size_t i = 0; i < marked.size(); ++i) marked[i] = holes.labels[i] != 0 ? 1 : 0;
  return marked;
}

Labelling label_components(std::span<const std::uint8_t> foreground, std::uint32_t width,
                           std::uint32_t height, std::uint32_t connectivity,
                           std::span<const std::uint16_t> grey) {
  // Works on horizontal runs of object pixels (of one grey level when grey levels decide): a run
  // joins the runs of the row above that touch it. The partition and the numbering are those of
  // a pixel-by-pixel union-find labelling, at a fraction of the unions.
  const std::size_t w = width;
  const bool by_grey = !grey.empty();
  const bool corners = connectivity == 8;
  std::vector<std::uint32_t> start, end, parent;
  std::vector<std::uint16_t> level;
  std::vector<std::size_t> row_first(std::size_t{height} + 1, 0);
  // A first guess of the run count saves most regrowth on busy pictures.
  const std::size_t guess = std::min<std::size_t>(w * height / 8, std::size_t{1} << 20);
  start.reserve(guess);
  end.reserve(guess);
  parent.reserve(guess);

  const auto find = [&](std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  const auto unite = [&](std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  };

  for (std::uint32_t y = 0; y < height; ++y) {
    row_first[y] = start.size();
    const std::uint8_t* row = foreground.data() + std::size_t{y} * w;
    const std::uint16_t* grey_row = by_grey ? grey.data() + std::size_t{y} * w : nullptr;
    const std::size_t above_first = y > 0 ? row_first[y - 1] : 0;
    const std::size_t above_last = y > 0 ? row_first[y] : 0;
    std::size_t j = above_first;
    std::uint32_t x = 0;
    while (x < width) {
      if (row[x] == 0) {
        // Short gaps are stepped over here; long ones are searched a word at a time.
        const std::uint32_t near = std::min(width, x + 16);
        while (x < near && row[x] == 0) ++x;
        if (x == near && x < width && row[x] == 0) {
          const void* next = std::memchr(row + x, 1, w - x);
          if (next == nullptr) break;
          x = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(next) - row);
        }
        continue;
      }
      const std::uint32_t a = x;
      const std::uint16_t g = by_grey ? grey_row[x] : 0;
      ++x;
      while (x < width && row[x] != 0 && (!by_grey || grey_row[x] == g)) ++x;
      const std::uint32_t b = x;
      const auto run = static_cast<std::uint32_t>(start.size());
      start.push_back(a);
      end.push_back(b);
      parent.push_back(run);
      if (by_grey) level.push_back(g);
      // Runs above that end before this one can touch it are passed over for good.
      while (j < above_last && (corners ? end[j] < a : end[j] <= a)) ++j;
      for (std::size_t k = j; k < above_last && (corners ? start[k] <= b : start[k] < b); ++k) {
        if (!by_grey || level[k] == g) unite(run, static_cast<std::uint32_t>(k));
      }
    }
  }
  row_first[height] = start.size();

  // A root is the first run of its blob (the smaller root always wins), so numbering roots as the
  // runs come numbers the blobs in the reading order of their first pixels. Every other run's
  // parent comes before it and already holds its blob's number.
  Labelling out;
  out.labels.assign(w * height, 0);
  std::vector<std::uint32_t>& number = parent;
  for (std::size_t r = 0; r < number.size(); ++r) {
    const std::uint32_t p = number[r];
    number[r] = p == r ? ++out.count : number[p];
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t* row = out.labels.data() + std::size_t{y} * w;
    for (std::size_t r = row_first[y]; r < row_first[y + 1]; ++r) {
      const std::uint32_t label = number[r];
      for (std::uint32_t x = start[r]; x < end[r]; ++x) row[x] = label;
    }
  }
  return out;
}

std::vector<bool> border_touch_flags(std::span<const std::uint32_t> labels,
                                     std::span<const std::uint8_t> mask, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t count) {
  std::vector<bool> touching(std::size_t{count} + 1, false);
  const std::size_t w = width;
  if (w == 0 || height == 0) return touching;
  // A row whose mask, and whose neighbour rows' masks, hold no gap can only touch at its ends.
  std::vector<bool> full(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    full[y] = std::memchr(mask.data() + y * w, 0, w) == nullptr;
  }
  const auto flag = [&](std::size_t i) {
    if (labels[i] != 0) touching[labels[i]] = true;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t row = y * w;
    if (y == 0 || y + 1 == height) {
      for (std::size_t x = 0; x < w; ++x) flag(row + x);
      continue;
    }
    if (full[y] && full[y - 1] && full[y + 1]) {
      flag(row);
      flag(row + w - 1);
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = row + x;
      if (labels[i] == 0 || touching[labels[i]]) continue;
      if (x == 0 || x + 1 == w || mask[i - 1] == 0 || mask[i + 1] == 0 || mask[i - w] == 0 ||
          mask[i + w] == 0) {
        touching[labels[i]] = true;
      }
    }
  }
  return touching;
}

}  // namespace velmor::imaging
