// The operations of an image chain as records, and the decoding of the `op` list written in a
// node's settings into them. Decoding checks only shape and type; which values are allowed is
// the node's configuration check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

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

// "binarize", "adaptive_binarize", ... in the fixed order above.
std::string_view op_kind_name(OpKind kind);

struct Binarize {
  std::optional<double> threshold;
  std::string mode = "otsu";
  std::string foreground = "white";
};

struct AdaptiveBinarize {
  std::string mode = "local_mean";
  std::uint32_t local_dimension = 15;
  std::optional<double> bias;
  std::string foreground = "white";
};

// Shared by erode, dilate, open and close; the operation's kind says which.
struct Morph {
  std::uint32_t width = 3;
  std::uint32_t height = 3;
  std::uint32_t iterations = 1;
};

struct Blur {
  std::uint32_t size = 3;
};

struct WindowLevel {
  std::string mode = "min_max";
  double sigma = 1.0;
  std::optional<double> low;
  std::optional<double> high;
};

// The region settings are kept as written and read as a region when they are used.
struct Mask {
  std::string mode = "outside";
  double value = 0.0;
  toml::Value region;
};

struct Crop {
  toml::Value region;
};

struct Op {
  OpKind kind = OpKind::blur;
  std::variant<Binarize, AdaptiveBinarize, Morph, Blur, WindowLevel, Mask, Crop> fields;
};

// A decoding refusal: the message and the key path below the node's settings.
struct DecodeError {
  std::string message;
  std::vector<std::string> path;

  // The message, a line break, "in `{path}`" and a line break; the message alone without a path.
  std::string text() const;
};

template <typename T>
using Decoded = std::variant<T, DecodeError>;

// One entry of the `op` list, in table or positional form. Paths are relative to `op`'s parent
// settings and so begin with "op".
Decoded<Op> decode_op(const toml::Value& entry);

// The whole `op` list; the first entry that fails ends it.
Decoded<std::vector<Op>> decode_op_list(const toml::Value& value);

}  // namespace velmor::imaging
