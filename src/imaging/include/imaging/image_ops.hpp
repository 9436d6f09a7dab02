// The operations of an image chain as plain records: what each operation does and with which
// numbers and regions. Reading them from settings and checking them is the node's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "imaging/box_filter.hpp"
#include "imaging/threshold.hpp"
#include "value/geometry_region.hpp"

namespace velmor::imaging {

enum class OpKind {
  binarize,
  adaptive_binarize,
  erode,
  dilate,
  open,
  close,
  blur,
  window_level,
  mask,
  crop,
};

inline constexpr std::size_t kOpKindCount = 10;

// "binarize", "adaptive_binarize", ... in the fixed order above.
std::string_view op_kind_name(OpKind kind);

// Which pixels of a threshold become 255: those at or above the level, or those below it.
enum class Foreground { white, black };

enum class ThresholdMode { otsu, fixed };

struct Binarize {
  ThresholdMode mode = ThresholdMode::otsu;
  double threshold = 0.0;  // the level of `fixed`
  Foreground foreground = Foreground::white;
};

struct AdaptiveBinarize {
  AdaptiveMode mode = AdaptiveMode::local_mean;
  std::uint32_t local_dimension = 15;  // the side of the neighbourhood, odd
  double bias = 0.0;                   // read by niblack
  Foreground foreground = Foreground::white;
};

// Shared by erode, dilate, open and close; the operation's kind says which.
struct Morph {
  std::uint32_t width = 3;
  std::uint32_t height = 3;
  std::uint32_t iterations = 1;

  friend bool operator==(const Morph&, const Morph&) = default;
};

struct Blur {
  std::uint32_t size = 3;

  friend bool operator==(const Blur&, const Blur&) = default;
};

struct WindowLevel {
  LevelRange range = LevelRange::min_max;
  double sigma = 1.0;  // read by std_dev
  double low = 0.0;    // low and high are read by custom
  double high = 0.0;
};

enum class MaskMode { outside, fill };

struct Mask {
  MaskMode mode = MaskMode::outside;
  double value = 0.0;
  Region region;  // in the pixels of the picture at this point of the chain
};

struct Crop {
  Region region;
};

struct Op {
  OpKind kind = OpKind::blur;
  std::variant<Binarize, AdaptiveBinarize, Morph, Blur, WindowLevel, Mask, Crop> fields;
};

}  // namespace velmor::imaging
