// Straightening a picture: the whole frame through a calibration's perspective, and a turned box
// cut out square. Pixels the sensor never saw are black.
#pragma once

#include <string>
#include <variant>

#include "base/result.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

enum class Interpolation { nearest, bilinear };

// The picture resampled as if the camera had been square on: `perspective` carries picture
// pixels into the straightened plane; the result carries the way back and the calibration's
// scale. Refuses a corner sent to infinity, a size outside 1 to 16384 and a map that cannot be
// inverted.
Result<Image> unwarp_picture(const Image& picture, const Transform& perspective, double mm_per_px,
                             Interpolation interpolation);

// Why a box cut has no picture: no pixel of the box lands on the picture, in a sentence.
struct BoxOffPicture {
  std::string sentence;
};

// A box cut out and straightened, the output pixel (c, r) reading the picture at
// M(c + .5, r + .5); or, when the box is wholly off the picture, the sentence saying so.
using BoxCut = std::variant<Image, BoxOffPicture>;

// `box` in region coordinates, `pose` carrying them into the picture. The output is
// max(round(w), 1) x max(round(h), 1), refused above 16384 each way.
Result<BoxCut> cut_box(const Image& picture, const Rect& box, const Transform& pose,
                       Interpolation interpolation);

// The map from output pixels of the box to the picture.
Transform box_map(const Rect& box, const Transform& pose);

}  // namespace velmor::imaging
