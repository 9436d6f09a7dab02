// The settings of the code_reader node: where to look, what kind of code and which way round its
// ink is, how the modules are told from the background, and how the text is parsed. The readers
// settle shape, types and defaults only; the node checks ranges and the values it does not build.
#pragma once

#include <cstddef>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::code_reader {

enum class CodeSymbology : unsigned char { data_matrix = 0 };
// Dark modules on light, or light on dark.
enum class CodeForeground : unsigned char { black = 0, white = 1 };
// One level chosen from the region, or a picture that is already black and white.
enum class ReadThreshold : unsigned char { global = 0, from_input = 1 };

// A list of symbologies. There is one symbology and it carries no data, so the list is its
// length.
struct SymbologyList {
  std::size_t length = 1;

  friend bool operator==(const SymbologyList&, const SymbologyList&) = default;
};

struct Code {
  SymbologyList symbology;
  CodeForeground foreground = CodeForeground::black;

  static Result<Code> deserialize(const toml::Value& value,
                                  toml::Source source = toml::Source::Settings);
  friend bool operator==(const Code&, const Code&) = default;
};

struct Read {
  ReadThreshold threshold = ReadThreshold::global;
  double min_contrast = 50.0;  // grey levels
  bool check_quiet_zone = true;

  static Result<Read> deserialize(const toml::Value& value,
                                  toml::Source source = toml::Source::Settings);
  friend bool operator==(const Read&, const Read&) = default;
};

struct Parse {
  bool gs1 = false;

  static Result<Parse> deserialize(const toml::Value& value,
                                   toml::Source source = toml::Source::Settings);
  friend bool operator==(const Parse&, const Parse&) = default;
};

struct Params {
  toml::Value region;  // as written, a date-time as its text
  Code code;
  Read read;
  Parse parse;

  static Result<Params> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Params&, const Params&) = default;
};

// The enumerations, each as a name or a one-entry table.
Result<CodeSymbology> read_code_symbology(const toml::Value& value, toml::Source source);
Result<CodeForeground> read_code_foreground(const toml::Value& value, toml::Source source);
Result<ReadThreshold> read_read_threshold(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes::code_reader
