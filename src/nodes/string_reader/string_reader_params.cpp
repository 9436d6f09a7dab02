/*
 * Turns parsed TOML values into the parameter structs of the string reader. Control starts at
 * read_params, which hands nested values to the reader for their struct; read_string_spec in turn
 * passes on to read_text_foreground, read_size, read_score and read_scale_spec. Each function
 * builds a static table of keys, target fields and value readers on its first call and applies it
 * to the value, so later calls share the same table. Success and failure both come back through
 * the Result.
 */
#include "nodes/string_reader/string_reader_params.hpp"

#include "nodes/node_readers.hpp"

namespace velmor::nodes::string_reader {

using toml::Source;
using toml::Value;

// The spelling chosen here decides how many passes read_strings makes for a spec: `black` and
// `white` give one each, `black_or_white` gives a dark pass and then a light one.
Result<TextForeground> read_text_foreground(const Value& value, Source source) {
  static const toml::EnumReader<TextForeground> reader(
      {{"black", TextForeground::black},
       {"white", TextForeground::white},
       {"black_or_white", TextForeground::black_or_white}});
  return reader(value, source);
}

Result<FontSpec> read_font_spec(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<FontSpec>("FontSpec")
                                 .required("file", &FontSpec::file, toml::read_string)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Size> read_size(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<Size>("Size")
                                 .required("min", &Size::min, read_usize)
                                 .required("max", &Size::max, read_usize)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// `certainty` goes through present because its absence has a meaning of its own: without it,
// certain() never ends a spec's passes early.
Result<Score> read_score(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<Score>("Score")
                                 .optional("acceptance", &Score::acceptance, toml::read_f64)
                                 .optional("certainty", &Score::certainty, present(toml::read_f64))
                                 .optional("similarity", &Score::similarity, toml::read_f64)
                                 .optional("homogeneity", &Score::homogeneity, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<CharScale> read_char_scale(const Value& value, Source source) {
  static const auto reader = toml::RecordReader<CharScale>("CharScale")
                                 .optional("min", &CharScale::min, toml::read_f64)
                                 .optional("max", &CharScale::max, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<ScaleSpec> read_scale_spec(const Value& value, Source source) {
  // The file's key is `char`, but the member is `char_scale`, since `char` is a reserved word in
  // C++.
  static const auto reader = toml::RecordReader<ScaleSpec>("ScaleSpec")
                                 .optional("nominal", &ScaleSpec::nominal, toml::read_f64)
                                 .optional("min", &ScaleSpec::min, toml::read_f64)
                                 .optional("max", &ScaleSpec::max, toml::read_f64)
                                 .optional("char", &ScaleSpec::char_scale, read_char_scale)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// Only `name` must be given. `count` caps the strings kept from a pass, and
// `max_consecutive_spaces` is the widest gap that line_runs lets stand inside one run.
Result<StringSpec> read_string_spec(const Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<StringSpec>("StringSpec")
          .required("name", &StringSpec::name, toml::read_string)
          .optional("pattern", &StringSpec::pattern, present(toml::read_string))
          .optional("count", &StringSpec::count, read_usize)
          .optional("foreground", &StringSpec::foreground, read_text_foreground)
          .optional("size", &StringSpec::size, read_size)
          .optional("max_consecutive_spaces", &StringSpec::max_consecutive_spaces, read_usize)
          .optional("report_spaces", &StringSpec::report_spaces, toml::read_bool)
          .optional("score", &StringSpec::score, read_score)
          .optional("scale", &StringSpec::scale, read_scale_spec)
          .refuse_unknown_fields();
  return reader(value, source);
}

// An absent `timeout_ms` stays absent through present, and read_strings then runs without a limit.
// A given value may be any unsigned 64-bit number, because read_budget caps what the clock cannot
// hold.
Result<Read> read_read(const Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Read>("Read")
          .optional("min_contrast", &Read::min_contrast, toml::read_f64)
          .optional("timeout_ms", &Read::timeout_ms, present(toml::read_integer<std::uint64_t>))
          .refuse_unknown_fields();
  return reader(value, source);
}

// `region` is kept as a raw value, so its contents are not interpreted here. `string` is a list,
// with each entry read by read_string_spec.
Result<Params> read_params(const Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .required("font", &Params::font, read_font_spec)
          .required("region", &Params::region, toml::read_raw_value)
          .required("string", &Params::string, toml::sequence_of(read_string_spec))
          .optional("read", &Params::read, read_read)
          .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes::string_reader
