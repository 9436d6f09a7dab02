// Splitting a picture or a class map into blobs inside a search area: the area's mask, the
// threshold (with its own automatic level), hole filling, labelling into blobs, dropping the blobs
// that touch the border, and the pictures the node can answer afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nodes/blob/blob_params.hpp"
#include "value/value.hpp"

namespace velmor::nodes::blob_analysis {

// The picture segmented: exactly one of a picture (Mono8 or Rgb8) and a class map.
struct BlobSource {
  const Image* image = nullptr;
  const LabelMap* label_map = nullptr;

  static BlobSource of(const Image& image) { return BlobSource{&image, nullptr}; }
  static BlobSource of(const LabelMap& map) { return BlobSource{nullptr, &map}; }

  std::uint32_t width() const;
  std::uint32_t height() const;
};

// The grey level of a pixel of a picture: the byte of a Mono8 picture, (299 R + 587 G + 114 B) /
// 1000 in whole numbers of an Rgb8 one. The position must lie inside the picture.
std::uint8_t grey_at(const Image& image, std::uint32_t x, std::uint32_t y);

// The grey level of a pixel of the source: a picture's as grey_at, a class map's class index.
std::uint32_t pixel_grey(const BlobSource& source, std::uint32_t x, std::uint32_t y);

// One byte per pixel index of [first, last): the grey level limited to 0..255 (a class index above
// 255 gives 255).
std::vector<std::uint8_t> grey_bytes(const BlobSource& source, std::size_t first, std::size_t last);

// What segmentation hands to the measurement pass.
struct BlobSegmentation {
  bool threshold_chosen = false;  // the automatic level was chosen (or a fixed one applies)
  double threshold = 0;
  std::vector<std::uint32_t> labels;  // width x height; 0 background, 1..count the blobs
  std::uint32_t count = 0;
  std::vector<std::uint8_t> thresholded;  // the threshold's answer before hole filling, 1 object
  std::vector<std::uint8_t> region_mask;  // 1 where a pixel's centre lies in the search area
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The automatic level of a 256-bin histogram: one above the bin with the strictly largest
// between-class variance (the first of equal maxima), 128 when no bin splits the pixels.
std::uint32_t blob_otsu_level(const std::array<std::uint64_t, 256>& histogram);

// Thresholds, fills holes, labels and drops border blobs as the settings say.
BlobSegmentation segment_blobs(const BlobSource& source, const Region& area, const Segment& segment,
                               const Cleanup& cleanup);

// The pictures the node answers once the filter chain has decided which blobs stay.
struct BlobPictures {
  std::optional<Image> binary_image;
  std::optional<Image> output_image;
  std::optional<Value> label_map;  // a LabelMap, or absent when it cannot hold the kept blobs
};

// The most blobs a label map holds, one class each besides the background.
inline constexpr std::uint32_t kMaxLabelMapBlobs = 65535;

// `kept` holds one flag per label (index 0 unused): whether the filter chain kept that blob.
BlobPictures build_blob_pictures(const BlobSource& source, const BlobSegmentation& segmentation,
                                 const std::vector<bool>& kept, const Segment& segment,
                                 const OutputImage& output);

}  // namespace velmor::nodes::blob_analysis
