// One capture shown as a person sees it: the options of `gym show`, the window of the picture it
// shows (the one asked for, or the region to cut with a margin around it), and that window drawn
// at most a given width wide as a PNG data URL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "value/picture.hpp"

namespace velmor::gym {

// The widest view drawn unless `--width` says otherwise, and the bounds of `--width`.
inline constexpr std::uint32_t kDefaultViewWidth = 1024;
inline constexpr std::uint32_t kNarrowestView = 16;
inline constexpr std::uint32_t kWidestView = 2048;

struct ShowOptions {
  std::uint32_t width = kDefaultViewWidth;
  std::optional<std::array<double, 4>> window;  // x, y, width, height as typed
};

// `--width w` and `--window x,y,w,h`, each the last one given. A broken value, a missing one and
// any other word are Usage failures with the option's sentence.
Result<ShowOptions> parse_show_options(const std::vector<std::string>& words);

// The window `--window` asks for, in whole pixels of the picture (x1 and y1 exclusive), its edges
// rounded outwards and kept on a picture of `width` by `height`; a Usage failure when nothing of it
// is left on the picture.
Result<PixelRect> asked_window(const std::array<double, 4>& asked, std::uint32_t width,
                               std::uint32_t height);

// The window shown without `--window`: the region's box with a margin of a quarter of its longer
// side (at least 16 px) around it, kept on the picture; the whole picture without a box, or when
// nothing of it is left.
PixelRect region_window(const std::optional<nodes::FrameBox>& box, std::uint32_t width,
                        std::uint32_t height);

// The `view` object of a window of an RGB picture: `x`, `y`, `width`, `height` of the window,
// `scale` (the view's width over the window's) and `png`, the view's data URL. A window wider than
// `width_limit` is reduced to it with a triangle filter, its height in proportion; a narrower
// one is shown as it is, never enlarged.
Result<nlohmann::json> render_view(const Frame& picture, const PixelRect& window,
                                   std::uint32_t width_limit);

}  // namespace velmor::gym
