// Pictures for the string reader's tests and benchmarks: an OpenCV grey picture as a Frame, and
// the region that covers all of it.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::string_reader {

inline Frame frame_of(const cv::Mat& picture) {
  std::vector<std::uint8_t> bytes(picture.datastart, picture.dataend);
  return Frame::create(static_cast<std::uint32_t>(picture.cols),
                       static_cast<std::uint32_t>(picture.rows), FrameFormat::Mono8,
                       std::move(bytes))
      .value();
}

inline Region whole_picture(const cv::Mat& picture) {
  return region_from_shape(Rect{{picture.cols / 2.0, picture.rows / 2.0},
                                static_cast<double>(picture.cols),
                                static_cast<double>(picture.rows),
                                0});
}

}  // namespace velmor::nodes::string_reader
