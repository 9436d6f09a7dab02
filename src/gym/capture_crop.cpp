/*
 * Loads a capture's picture as a frame, and turns the planar values of a network's crop back into
 * a picture frame. Both report failure as an error whose text says which of the two steps went
 * wrong.
 */
#include "gym/capture_crop.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::gym {

Result<Frame> load_capture_frame(const std::filesystem::path& picture) {
  // Gives decoding and conversion failures the same context, so either one names the picture's
  // path.
  const auto refused = [&](Error error) {
    return std::move(error).context(
        fmt::format("{} could not be read as a picture", generic_path_utf8(picture)));
  };
  Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(picture);
  if (!decoded.ok()) return refused(std::move(decoded).error());
  Result<Frame> frame = imaging::decoded_to_frame(std::move(decoded).value());
  if (!frame.ok()) return refused(std::move(frame).error());
  // A grey file comes back as its grey plane standing for three equal channels; the crop and
  // every reader after it see 8-bit RGB either way.
  return frame;
}

Result<Frame> crop_to_picture(const nodes::NetworkCrop& crop) {
  const std::uint64_t cells = nodes::cnn_times(crop.cols, crop.rows);
  // Sides are bounded before they are narrowed to 32 bits and before any buffer is sized from
  // them.
  if (crop.cols > kMaxPictureSide || crop.rows > kMaxPictureSide) {
    return Error("building the crop");
  }
  const auto width = static_cast<std::uint32_t>(crop.cols);
  const auto height = static_cast<std::uint32_t>(crop.rows);
  if (crop.bands == 1) {
    // A crop with fewer values than cells is refused, as the copy would run past the end; surplus
    // values are ignored.
    if (crop.values.size() < cells) return Error("building the crop");
    std::vector<std::uint8_t> grey(crop.values.begin(),
                                   crop.values.begin() + static_cast<std::ptrdiff_t>(cells));
    return with_fixed_context(Frame::create(width, height, FrameFormat::Mono8, std::move(grey)),
                              "building the crop");
  }
  // A band count other than 1 is read as three planes laid one after another. For a 2x1 crop, the
  // values r0 r1 g0 g1 b0 b1 come out as r0 g0 b0 r1 g1 b1.
  if (crop.values.size() < cells * 3) return Error("building the crop");
  std::vector<std::uint8_t> rgb(cells * 3);
  const std::uint8_t* red = crop.values.data();
  const std::uint8_t* green = red + cells;
  const std::uint8_t* blue = green + cells;
  for (std::uint64_t i = 0; i < cells; ++i) {
    rgb[i * 3] = red[i];
    rgb[i * 3 + 1] = green[i];
    rgb[i * 3 + 2] = blue[i];
  }
  return with_fixed_context(Frame::create(width, height, FrameFormat::Rgb8, std::move(rgb)),
                            "building the crop");
}

}  // namespace velmor::gym
