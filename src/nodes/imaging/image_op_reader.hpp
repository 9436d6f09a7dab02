// The `op` list of an image_processing node as its settings write it: each operation's kind and
// fields, words and optional numbers kept as written for the configuration check to judge.
// Reading checks only shape and type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/image_ops.hpp"
#include "toml/record.hpp"

namespace velmor::nodes {

struct BinarizeSettings {
  std::optional<double> threshold;
  std::string mode = "otsu";
  std::string foreground = "white";

  friend bool operator==(const BinarizeSettings&, const BinarizeSettings&) = default;
};

struct AdaptiveBinarizeSettings {
  std::string mode = "local_mean";
  std::uint32_t local_dimension = 15;
  std::optional<double> bias;
  std::string foreground = "white";

  friend bool operator==(const AdaptiveBinarizeSettings&,
                         const AdaptiveBinarizeSettings&) = default;
};

struct WindowLevelSettings {
  std::string mode = "min_max";
  double sigma = 1.0;
  std::optional<double> low;
  std::optional<double> high;

  friend bool operator==(const WindowLevelSettings&, const WindowLevelSettings&) = default;
};

// The region settings are kept as written; the configuration check reads them as regions.
struct MaskSettings {
  std::string mode = "outside";
  double value = 0.0;
  toml::Value region;

  friend bool operator==(const MaskSettings&, const MaskSettings&) = default;
};

struct CropSettings {
  toml::Value region;

  friend bool operator==(const CropSettings&, const CropSettings&) = default;
};

struct OpSettings {
  imaging::OpKind kind = imaging::OpKind::blur;
  std::variant<BinarizeSettings, AdaptiveBinarizeSettings, imaging::Morph, imaging::Blur,
               WindowLevelSettings, MaskSettings, CropSettings>
      fields;

  friend bool operator==(const OpSettings&, const OpSettings&) = default;
};

// The whole list, each entry a table of its `kind` and the kind's fields, or an array of the kind
// word and the fields in declared order. The first entry refused ends the reading; every refusal
// inside an entry carries no key path of its own except one of `kind`'s value in a table.
Result<std::vector<OpSettings>> read_op_list(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes
