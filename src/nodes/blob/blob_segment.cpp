/*
 * Separates object pixels from background, numbers them into blobs and draws pictures of the
 * result. Segmentation runs in a fixed order, area mask, level, lookup, hole filling, labelling,
 * border removal, because each step reads what an earlier one wrote. Pixel arrays are row-major,
 * index y * width + x, and label 0 means background. The pictures come afterwards, from the
 * finished segmentation and a flag per label that says whether the blob was kept. A source is
 * either an image or a label map, and small helpers give both as grey levels so that thresholding
 * can treat them alike.
 */
#include "nodes/blob/blob_segment.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "geometry/region_walk.hpp"
#include "imaging/gray.hpp"
#include "imaging/labelling.hpp"
#include "imaging/threshold.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The grey levels of one row of the source into `out` (width values).
void row_grey(const BlobSource& source, std::uint32_t y, std::vector<std::uint32_t>& out) {
  const std::uint32_t w = source.width();
  out.resize(w);
  // Class indices stand in for grey levels. They can exceed a byte, which is why the rows are held
  // in a wider type.
  if (source.label_map != nullptr) {
    const auto indices = source.label_map->indices().subspan(std::size_t{y} * w, w);
    std::copy(indices.begin(), indices.end(), out.begin());
    return;
  }
  const Frame& frame = source.image->frame;
  if (const Frame* plane = frame.grey_plane()) {
    const auto row = plane->data().subspan(std::size_t{y} * w, w);
    std::copy(row.begin(), row.end(), out.begin());
    return;
  }
  // Without a grey plane the frame is read as interleaved pixels of three bytes, so row y starts
  // at y * w * 3.
  imaging::gray_of_rgb_row(frame.data().data() + std::size_t{y} * w * 3, w, out.data());
}

// The area's mask; gives how many pixels lie inside.
std::size_t fill_region_mask(const Region& area, std::uint32_t w, std::uint32_t h, Bytes& mask) {
  mask.assign(std::size_t{w} * h, 0);
  std::size_t inside = 0;
  region_for_each_span(area, w, h, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    // Spans are half-open: 2 to 5 marks three pixels. The value 1 matters, since segment_blobs
    // searches mask rows for it. `inside` adds up span widths, so it equals the marked pixels as
    // long as spans do not overlap.
    std::memset(mask.data() + std::size_t{y} * w + x0, 1, x1 - x0);
    inside += x1 - x0;
  });
  return inside;
}

// Whether each grey level is object under the settings, for levels 0 to `top`.
Bytes object_table(const Segment& segment, std::uint32_t top, double level) {
  Bytes table(std::size_t{top} + 1, 0);
  for (std::uint32_t g = 0; g <= top; ++g) {
    bool object;
    // With `none` any nonzero level is object and `foreground` has no say. Otherwise both limits
    // are inclusive and black inverts the finished answer: two levels of 50 and 100 with black
    // give 0 to 49 and 101 to `top`.
    if (segment.threshold == BlobThreshold::none) {
      object = g != 0;
    } else {
      const double v = g;
      object = v >= level;
      if (segment.threshold == BlobThreshold::two_levels) object = object && v <= segment.high;
      if (segment.foreground == BlobForeground::black) object = !object;
    }
    table[g] = object ? 1 : 0;
  }
  return table;
}

// The grey level of every pixel as 16 bits.
std::vector<std::uint16_t> grey_plane(const BlobSource& source) {
  const std::uint32_t w = source.width(), h = source.height();
  std::vector<std::uint16_t> plane(std::size_t{w} * h);
  std::vector<std::uint32_t> row;
  for (std::uint32_t y = 0; y < h; ++y) {
    row_grey(source, y, row);
    std::copy(row.begin(), row.end(), plane.begin() + std::ptrdiff_t{y} * w);
  }
  return plane;
}

}  // namespace

// One of `image` and `label_map` is expected to be set, not both: the size comes from the image
// when there is one, while row_grey and pixel_grey look at the label map first.
std::uint32_t BlobSource::width() const {
  return image != nullptr ? image->frame.width() : label_map->width();
}

std::uint32_t BlobSource::height() const {
  return image != nullptr ? image->frame.height() : label_map->height();
}

std::uint8_t grey_at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::optional<std::uint8_t> grey = image.frame.gray_at(x, y);
  // A missing grey level stops a build with asserts and reads as 0 in one without.
  assert(grey.has_value());
  return grey.value_or(0);
}

std::uint32_t pixel_grey(const BlobSource& source, std::uint32_t x, std::uint32_t y) {
  if (source.label_map != nullptr) return source.label_map->index_at(x, y).value_or(0);
  return grey_at(*source.image, x, y);
}

// `first` and `last` are flat pixel indices, with `last` excluded. At width 10, index 23 is x 3, y
// 2. Class indices above 255 are clamped, so 256 becomes 255 instead of wrapping to 0.
std::vector<std::uint8_t> grey_bytes(const BlobSource& source, std::size_t first,
                                     std::size_t last) {
  const std::uint32_t w = source.width();
  std::vector<std::uint8_t> bytes;
  if (w == 0 || last <= first) return bytes;
  bytes.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const auto x = static_cast<std::uint32_t>(i % w);
    const auto y = static_cast<std::uint32_t>(i / w);
    bytes.push_back(
        static_cast<std::uint8_t>(std::min<std::uint32_t>(pixel_grey(source, x, y), 255)));
  }
  return bytes;
}

// object_table tests with `>=`, so the level is one above the split: a split at 99 gives 100, and
// 99 itself stays on the dark side. Without a split the middle level, 128, is used.
std::uint32_t blob_otsu_level(const std::array<std::uint64_t, 256>& histogram) {
  const std::optional<std::uint32_t> split = imaging::otsu_split(histogram);
  return split ? *split + 1 : 128;
}

// Labels are expected to run from 1 to `count` without gaps. A step that changes them must keep it
// so, because later loops and per-label arrays are sized from `count`.
BlobSegmentation segment_blobs(const BlobSource& source, const Region& area, const Segment& segment,
                               const Cleanup& cleanup) {
  BlobSegmentation out;
  const std::uint32_t w = source.width(), h = source.height();
  const std::size_t n = std::size_t{w} * h;
  out.width = w;
  out.height = h;
  const std::size_t inside = fill_region_mask(area, w, h, out.region_mask);
  const Bytes& mask = out.region_mask;
  const bool class_map = source.label_map != nullptr;
  // The lookup table has one entry per possible level, so it must reach the largest value a pixel
  // can index.
  const std::uint32_t top = class_map ? 65535 : 255;

  // The level.
  double level = segment.low;
  if (segment.threshold == BlobThreshold::auto_level) {
    if (inside > 0) {
      std::array<std::uint64_t, 256> histogram{};
      std::vector<std::uint32_t> row;
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* mask_row = mask.data() + std::size_t{y} * w;
        // A row with no pixel in the area adds nothing to the histogram, so it is passed over
        // before its grey levels are converted.
        if (std::memchr(mask_row, 1, w) == nullptr) continue;
        row_grey(source, y, row);
        imaging::count_masked_levels(histogram, mask_row, row.data(), w);
      }
      level = blob_otsu_level(histogram);
      out.threshold_chosen = true;
      out.threshold = level;
    }
  } else if (segment.threshold != BlobThreshold::none) {
    // A fixed level is reported even when the area is empty, whereas an automatic one needs at
    // least one pixel inside.
    out.threshold_chosen = true;
    out.threshold = level;
  }

  // The threshold's answer, inside the area only. With `auto` and nothing inside there is no
  // level, and no pixel is inside to be object anyway.
  out.thresholded.assign(n, 0);
  if (inside > 0) {
    const Bytes table = object_table(segment, top, level);
    const Frame* plane = class_map ? nullptr : source.image->frame.grey_plane();
    std::vector<std::uint32_t> row;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::size_t first = std::size_t{y} * w;
      const std::uint8_t* mask_row = mask.data() + first;
      std::uint8_t* bin = out.thresholded.data() + first;
      // An existing grey plane is looked up in place, which saves copying each row into the wider
      // buffer. Both paths use the same table and mask, so they decide alike.
      if (plane != nullptr) {
        const std::uint8_t* grey = plane->data().data() + first;
        imaging::masked_level_lookup(bin, mask_row, grey, table.data(), w);
        continue;
      }
      row_grey(source, y, row);
      imaging::masked_level_lookup(bin, mask_row, row.data(), table.data(), w);
    }
  }

  // Hole filling works on a copy, so that the threshold's own answer stays for the pictures.
  Bytes filled;
  if (cleanup.fill_holes) {
    filled = out.thresholded;
    const Bytes holes = imaging::find_hole_pixels(filled, mask, w, h, segment.connectivity);
    for (std::size_t i = 0; i < n; ++i) filled[i] |= holes[i];
  }
  // `filled` is declared outside the `if` above so that this reference stays valid through
  // labelling, with no copy made either way.
  const Bytes& working = cleanup.fill_holes ? filled : out.thresholded;

  imaging::Labelling labelled;
  switch (cleanup.identification) {
    case BlobIdentification::individual:
      labelled = imaging::label_components(working, w, h, segment.connectivity);
      break;
    case BlobIdentification::whole_image:
      labelled.labels.assign(n, 0);
      // Object pixels share label 1 whether or not they connect. `count` is set on meeting one, so
      // a picture that is all background does not gain a blob.
      for (std::size_t i = 0; i < n; ++i) {
        if (working[i] != 0) {
          labelled.labels[i] = 1;
          labelled.count = 1;
        }
      }
      break;
    case BlobIdentification::labeled:
      // This grouping is given neither the picture's size nor a connectivity, so position plays no
      // part: equal levels far apart share a blob. The touching variant below passes both along
      // with the grey levels.
      labelled = imaging::label_by_level(working, grey_plane(source));
      break;
    case BlobIdentification::labeled_touching: {
      const std::vector<std::uint16_t> grey = grey_plane(source);
      labelled = imaging::label_components(working, w, h, segment.connectivity, grey);
      break;
    }
  }
  out.labels = std::move(labelled.labels);
  out.count = labelled.count;

  // Remaining labels close up in their old order: of four blobs with the second touching, 1, 3 and
  // 4 become 1, 2 and 3. Removed labels map to 0, as background already does. `thresholded` is
  // left alone, so a removed blob still shows in the binary picture.
  if (cleanup.remove_border_blobs && out.count > 0) {
    const std::vector<bool> touching =
        imaging::border_touch_flags(out.labels, mask, w, h, out.count);
    std::vector<std::uint32_t> renumbered(std::size_t{out.count} + 1, 0);
    std::uint32_t left = 0;
    for (std::uint32_t k = 1; k <= out.count; ++k) {
      if (!touching[k]) renumbered[k] = ++left;
    }
    // With nothing removed the map is the identity, so the pass over the pixels can be skipped.
    if (left != out.count) {
      for (std::uint32_t& label : out.labels) label = renumbered[label];
      out.count = left;
    }
  }
  return out;
}

BlobPictures build_blob_pictures(const BlobSource& source, const BlobSegmentation& segmentation,
                                 const std::vector<bool>& kept, const Segment& segment,
                                 const OutputImage& output) {
  BlobPictures pictures;
  const std::uint32_t w = segmentation.width, h = segmentation.height;
  const std::size_t n = std::size_t{w} * h;
  // A label beyond the end of `kept` counts as not kept, so a short or empty vector is accepted.
  const auto is_kept = [&](std::uint32_t label) { return label < kept.size() && kept[label]; };

  if (segment.show_binary) {
    Image picture;
    if (source.image != nullptr) {
      // Painting on a copy of the source leaves its own pixels visible outside the area.
      picture = *source.image;
    } else {
      picture.frame = Frame::create(w, h, FrameFormat::Mono8, grey_bytes(source, 0, n)).value();
    }
    const std::uint32_t channels = picture.frame.channels();
    const std::span<std::uint8_t> bytes = picture.frame.mutable_data();
    for (std::size_t i = 0; i < n; ++i) {
      if (segmentation.region_mask[i] == 0) continue;
      const std::uint8_t v = segmentation.thresholded[i] != 0 ? 255 : 0;
      // The value is repeated over the pixel's channels, so a colour frame gets plain black or
      // white too.
      std::memset(bytes.data() + i * channels, v, channels);
    }
    pictures.binary_image = std::move(picture);
  }

  if (output.enabled && output.draw != BlobDraw::labels) {
    Bytes marks(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t label = segmentation.labels[i];
      bool marked = false;
      switch (output.draw) {
        case BlobDraw::included:
          marked = label != 0 && is_kept(label);
          break;
        case BlobDraw::excluded:
          // Blobs removed at the border have label 0 by now, so they show under `segmented` but
          // not here.
          marked = label != 0 && !is_kept(label);
          break;
        case BlobDraw::segmented:
          marked = segmentation.thresholded[i] != 0;
          break;
        case BlobDraw::labels:
          break;
      }
      marks[i] = marked ? 255 : 0;
    }
    Image picture;
    picture.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(marks)).value();
    // The marks line up with the source pixel for pixel, so its placement and scale hold for this
    // picture as well.
    if (source.image != nullptr) {
      picture.transform = source.image->transform;
      picture.mm_per_px = source.image->mm_per_px;
      picture.robot = source.image->robot;
    }
    pictures.output_image = std::move(picture);
  }

  if (output.enabled && output.draw == BlobDraw::labels) {
    std::uint32_t kept_count = 0;
    for (std::uint32_t label = 1; label <= segmentation.count; ++label) {
      if (is_kept(label)) ++kept_count;
    }
    // Checked before the class arrays are allocated. The early return still hands back a binary
    // picture made above.
    if (kept_count > kMaxLabelMapBlobs) {
      pictures.label_map = absent_none(
          std::to_string(kept_count) +
          " blobs were kept, and a label map has classes for at most " +
          std::to_string(kMaxLabelMapBlobs) +
          " of them. Filter out more of the small ones, or draw `included` to see them all.");
      return pictures;
    }
    std::vector<std::uint16_t> class_of(std::size_t{segmentation.count} + 1, 0);
    std::vector<std::uint16_t> classes(n, 0);
    std::vector<std::string> names = {"background"};
    std::vector<Colour> colours = {Colour{0, 0, 0}};
    std::uint16_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t label = segmentation.labels[i];
      if (label == 0 || !is_kept(label)) continue;
      // Class 0 belongs to the background, so 0 can also mean that a label has no class yet.
      // Classes follow the scan order while names keep the blob's label: if label 7 is met first,
      // it becomes class 1, named `blob7`. `names` and `colours` must grow in step with `next`, so
      // that entry k describes class k.
      if (class_of[label] == 0) {
        class_of[label] = ++next;
        names.push_back("blob" + std::to_string(label));
        // The colour follows from the label alone, with channels from 55 to 254, clear of the
        // black background. Label 1 gives 92, 146, 206. The 64-bit factors keep large labels from
        // overflowing.
        colours.push_back(Colour{static_cast<std::uint8_t>((37ULL * label) % 200 + 55),
                                 static_cast<std::uint8_t>((91ULL * label) % 200 + 55),
                                 static_cast<std::uint8_t>((151ULL * label) % 200 + 55)});
      }
      classes[i] = class_of[label];
    }
    Transform transform;
    if (source.label_map != nullptr && !transform_is_identity(source.label_map->transform())) {
      transform = source.label_map->transform();
    }
    pictures.label_map = Value(
        LabelMap::create(w, h, std::move(classes), std::move(names), std::move(colours), transform)
            .value());
  }
  return pictures;
}

}  // namespace velmor::nodes::blob_analysis
