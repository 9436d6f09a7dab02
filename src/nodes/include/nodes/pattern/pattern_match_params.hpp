// The settings of the pattern_match node: the models to look for, where and how to search, when
// two matches count as two and how the coarse first look is made. The readers settle shape, types
// and defaults only; the node checks the ranges when it is configured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::pattern_match {

// A point of a model in model pixels from its top-left corner.
struct Coord {
  double x = 0.0;
  double y = 0.0;

  static Result<Coord> deserialize(const toml::Value& value,
                                   toml::Source source = toml::Source::Settings);
  friend bool operator==(const Coord&, const Coord&) = default;
};

// One `[[node.params.model]]` entry.
struct ModelSpec {
  std::string name;
  std::string file;                 // relative to the inspection folder
  std::optional<Coord> reference;   // absent: the model's centre
  std::optional<std::string> kind;  // absent: normalised correlation
  std::optional<std::string> mask;  // absent: every model pixel counts

  static Result<ModelSpec> deserialize(const toml::Value& value,
                                       toml::Source source = toml::Source::Settings);
  // The `model` array, entries in order; an entry's refusal is passed on unchanged.
  static Result<std::vector<ModelSpec>> deserialize_list(
      const toml::Value& value, toml::Source source = toml::Source::Settings);
  friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

struct AngleSearch {
  bool enabled = false;
  double delta_neg = 0.0;  // degrees clockwise of the centre angle
  double delta_pos = 0.0;  // degrees counter-clockwise
  double step = 5.0;       // degrees between the angles tried

  static Result<AngleSearch> deserialize(const toml::Value& value,
                                         toml::Source source = toml::Source::Settings);
  friend bool operator==(const AngleSearch&, const AngleSearch&) = default;
};

struct Search {
  std::size_t count = 1;
  double acceptance = 70.0;
  std::optional<double> certainty;
  AngleSearch angle;

  static Result<Search> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Search&, const Search&) = default;
};

struct Separation {
  double x = 10.0;      // percent of the model's width
  double y = 10.0;      // percent of the model's height
  double angle = 10.0;  // degrees
  bool overlap = true;

  static Result<Separation> deserialize(const toml::Value& value,
                                        toml::Source source = toml::Source::Settings);
  friend bool operator==(const Separation&, const Separation&) = default;
};

enum class Speed : unsigned char { fast = 0, balanced = 1, accurate = 2 };

// `fast`, `balanced` or `accurate`, as a name or a one-entry table.
Result<Speed> deserialize_speed(const toml::Value& value,
                                toml::Source source = toml::Source::Settings);

struct Tuning {
  Speed speed = Speed::balanced;
  std::optional<std::uint32_t> shrink;  // absent: chosen from the model's size

  static Result<Tuning> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Tuning&, const Tuning&) = default;
};

struct Params {
  std::vector<ModelSpec> model;
  std::optional<toml::Value> region;  // as written, a date-time as its text; absent: whole frame
  Search search;
  Separation separation;
  Tuning tuning;

  static Result<Params> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace velmor::nodes::pattern_match
