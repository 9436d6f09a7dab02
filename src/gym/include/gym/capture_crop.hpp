// A capture's picture loaded as the node would receive it, and a network crop turned back into
// the picture file the trainer reads.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "value/picture.hpp"

namespace velmor::gym {

// The picture file (PNG or JPEG by its extension) as an 8-bit RGB frame at the identity pose,
// whatever the file held (grey, 16-bit, alpha). A failure is "{path} could not be read as a
// picture" over the codec's words.
Result<Frame> load_capture_frame(const std::filesystem::path& picture);

// The crop as a picture of its cols x rows: Mono8 for one band (the plane as it is), Rgb8 for
// three (the band planes interleaved). A crop whose values do not fill that size is refused with
// "building the crop".
Result<Frame> crop_to_picture(const nodes::NetworkCrop& crop);

}  // namespace velmor::gym
