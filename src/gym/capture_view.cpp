/*
 * Parses the options of `gym show`, picks the window of a picture to look at, and renders that
 * window as a PNG data URL in JSON. The window comes either from the user's numbers, where a miss
 * is a usage error, or from a region's box, where a miss falls back to the whole picture. Both
 * window functions return whole pixels with right and bottom exclusive, clipped to the picture,
 * and render_view cuts and reduces from those.
 */
#include "gym/capture_view.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "imaging/png_data_url.hpp"
#include "imaging/triangle_resize.hpp"

namespace velmor::gym {
namespace {

constexpr std::string_view kWidthRule = "--width is a number of pixels from 16 to 2048";
constexpr std::string_view kWindowRule =
    "--window is x,y,width,height in the picture's pixels, e.g. 100,50,400,300";

Error usage(std::string_view message) {
  return Error(std::string(message), ErrorKind::Usage);
}

// Text that does not parse within kWidestView and a width below kNarrowestView both give none, and
// the caller turns that into the usage rule.
std::optional<std::uint32_t> view_width(std::string_view text) {
  const std::optional<std::uint64_t> width = parse_unsigned_decimal(text, kWidestView);
  if (!width || *width < kNarrowestView) return std::nullopt;
  return static_cast<std::uint32_t>(*width);
}

// A finite real in decimal notation, an exponent and a leading `+` allowed.
std::optional<double> real_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // With the plus removed, a second sign must be refused here, or `+-5` would be read as -5.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  const std::optional<double> number = parse_number(text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Takes exactly four numbers, with spaces allowed around each. Width and height must be above
// zero, but x and y may be negative, since the window is clipped later.
std::optional<std::array<double, 4>> window_numbers(std::string_view text) {
  std::array<double, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    // Stops a fifth piece before it is stored past the end of the array. `1,2,3,4,` fails here as
    // well, because its last comma starts another piece.
    if (count == numbers.size()) return std::nullopt;
    // When no comma is left, `comma` is npos and the substring is the whole rest.
    const std::optional<double> number = real_number(trim_ascii_space(text.substr(0, comma)));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != numbers.size() || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return numbers;
}

// A value kept within 0..limit, as a whole number of pixels.
std::uint32_t on_picture(double value, std::uint32_t limit) {
  // Clamping comes first because converting a double outside the target's range is undefined. The
  // cast drops any fraction, so callers round beforehand.
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
}

}  // namespace

Result<ShowOptions> parse_show_options(const std::vector<std::string>& words) {
  ShowOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An option at the end of the words has no value and gets the same usage error as a bad one.
    // When an option is repeated, the last one wins.
    const bool has_value = i + 1 < words.size();
    if (word == "--width") {
      const std::optional<std::uint32_t> width =
          has_value ? view_width(words[i + 1]) : std::nullopt;
      if (!width) return usage(kWidthRule);
      options.width = *width;
      ++i;
    } else if (word == "--window") {
      std::optional<std::array<double, 4>> window =
          has_value ? window_numbers(words[i + 1]) : std::nullopt;
      if (!window) return usage(kWindowRule);
      options.window = window;
      ++i;
    } else {
      return usage(fmt::format("gym show does not take `{}`", word));
    }
  }
  return options;
}

Result<PixelRect> asked_window(const std::array<double, 4>& asked, std::uint32_t width,
                               std::uint32_t height) {
  const auto [x, y, w, h] = asked;
  // Rounds outward so that a partly covered pixel is included: x 10.5 with width 2 gives 10 to 13.
  // Clipping follows, so x -50 with width 100 gives 0 to 50.
  const PixelRect window{on_picture(std::floor(x), width), on_picture(std::floor(y), height),
                         on_picture(std::ceil(x + w), width), on_picture(std::ceil(y + h), height)};
  // A window wholly off the picture collapses when clipped: on a picture 640 wide, x 700 with
  // width 50 becomes 640 to 640.
  if (window.x1 <= window.x0 || window.y1 <= window.y0) {
    return usage(fmt::format("--window {},{},{},{} is off the picture, which is {} x {}",
                             number_text(x), number_text(y), number_text(w), number_text(h), width,
                             height));
  }
  return window;
}

PixelRect region_window(const std::optional<nodes::FrameBox>& box, std::uint32_t width,
                        std::uint32_t height) {
  const PixelRect whole{0, 0, width, height};
  if (!box) return whole;
  const double w = static_cast<double>(box->width);
  const double h = static_cast<double>(box->height);
  // The margin is a quarter of the longer side but at least 16 pixels: a 100x40 box gets 25 all
  // round, and a 40x20 box gets 16 instead of 10.
  const double margin = std::max(std::max(w, h) * 0.25, 16.0);
  const double left = std::max(0.0, std::floor(box->min_x - margin));
  const double top = std::max(0.0, std::floor(box->min_y - margin));
  const double right = std::min(static_cast<double>(width), std::ceil(box->min_x + w + margin));
  const double bottom = std::min(static_cast<double>(height), std::ceil(box->min_y + h + margin));
  // Holds when the box and its margin miss the picture; the negated form would also catch a NaN.
  if (!(right > left) || !(bottom > top)) return whole;
  return PixelRect{on_picture(left, width), on_picture(top, height), on_picture(right, width),
                   on_picture(bottom, height)};
}

Result<nlohmann::json> render_view(const Frame& picture, const PixelRect& window,
                                   std::uint32_t width_limit) {
  // A picture held as its grey plane is cut and reduced as that plane: each of its three equal
  // channels would be reduced alike.
  const Frame& source = picture.pixel_source();
  const std::uint32_t channels = source.channels();
  // Clips the window again, in signed 64-bit numbers, so one that reaches past the source can't
  // lead the row copy outside its bytes.
  const std::int64_t x0 = std::max<std::int64_t>(window.x0, 0);
  const std::int64_t y0 = std::max<std::int64_t>(window.y0, 0);
  const std::int64_t x1 = std::min<std::int64_t>(window.x1, source.width());
  const std::int64_t y1 = std::min<std::int64_t>(window.y1, source.height());
  if (x1 <= x0 || y1 <= y0) {
    return Error(fmt::format("the window {},{} to {},{} is not on the {}x{} picture", window.x0,
                             window.y0, window.x1, window.y1, source.width(), source.height()));
  }
  const auto left = static_cast<std::uint32_t>(x0);
  const auto top = static_cast<std::uint32_t>(y0);
  const auto width = static_cast<std::uint32_t>(x1 - x0);
  const auto height = static_cast<std::uint32_t>(y1 - y0);
  const std::span<const std::uint8_t> bytes = source.data();
  std::vector<std::uint8_t> cut(std::size_t(width) * height * channels);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Rows are copied one at a time because the source's rows are longer than the cut's whenever
    // the window is narrower. The offset is formed in size_t so that a large picture doesn't
    // overflow 32 bits.
    const std::uint8_t* from =
        bytes.data() + (std::size_t(top + row) * source.width() + left) * channels;
    std::copy(from, from + std::size_t(width) * channels,
              cut.data() + std::size_t(row) * width * channels);
  }
  std::uint32_t view_width = width;
  std::uint32_t view_height = height;
  // Depends on the width alone, and a view is never enlarged. A 1200x300 window with a limit of
  // 600 has scale 0.5 and becomes 600x150.
  const double scale = static_cast<double>(width_limit) / static_cast<double>(width);
  // Always the triangle filter, to exactly the width limit: build_preview_image averages boxes
  // instead when it halves a picture both ways, and sizes its reduction by the nearer ratio.
  if (scale < 1) {
    view_width = width_limit;
    // At least one row is kept, as a wide, flat window could otherwise round to a height of zero.
    view_height =
        static_cast<std::uint32_t>(std::max(1.0, std::round(scale * static_cast<double>(height))));
    cut = imaging::resize_triangle(cut, width, height, channels, view_width, view_height);
  }
  Result<Frame> view =
      channels == 1 ? Frame::from_grey_as_rgb(view_width, view_height, std::move(cut))
                    : Frame::create(view_width, view_height, FrameFormat::Rgb8, std::move(cut));
  if (!view.ok()) return std::move(view).error();
  VELMOR_TRY_ASSIGN(std::string png, imaging::png_data_url(*view));
  // Position and size are in the picture's own pixels, not the view's. `scale` is the reduction
  // really applied, 1 when there was none, so a column in the view maps back to the picture as x +
  // column / scale.
  return nlohmann::json{
      {"height", height},
      {"png", std::move(png)},
      {"scale", static_cast<double>(view_width) / static_cast<double>(width)},
      {"width", width},
      {"x", left},
      {"y", top},
  };
}

}  // namespace velmor::gym
