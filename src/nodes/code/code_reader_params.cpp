#include "nodes/code/code_reader_params.hpp"

namespace velmor::nodes::code_reader {

using toml::RecordReader;
using toml::Source;
using toml::Value;

namespace {

// An array of symbologies, every item read and only the count kept.
Result<SymbologyList> read_symbology_list(const Value& value, Source source) {
  static const auto reader = toml::sequence_of(read_code_symbology);
  VELMOR_TRY_ASSIGN(auto items, reader(value, source));
  return SymbologyList{items.size()};
}

}  // namespace

Result<CodeSymbology> read_code_symbology(const Value& value, Source source) {
  static const toml::EnumReader<CodeSymbology> reader(
      {{"data_matrix", CodeSymbology::data_matrix}});
  return reader(value, source);
}

Result<CodeForeground> read_code_foreground(const Value& value, Source source) {
  static const toml::EnumReader<CodeForeground> reader(
      {{"black", CodeForeground::black}, {"white", CodeForeground::white}});
  return reader(value, source);
}

Result<ReadThreshold> read_read_threshold(const Value& value, Source source) {
  static const toml::EnumReader<ReadThreshold> reader(
      {{"global", ReadThreshold::global}, {"from_input", ReadThreshold::from_input}});
  return reader(value, source);
}

Result<Code> Code::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<Code>("Code")
                                 .optional("symbology", &Code::symbology, read_symbology_list)
                                 .optional("foreground", &Code::foreground, read_code_foreground)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Read> Read::deserialize(const Value& value, Source source) {
  static const auto reader =
      RecordReader<Read>("Read")
          .optional("threshold", &Read::threshold, read_read_threshold)
          .optional("min_contrast", &Read::min_contrast, toml::read_f64)
          .optional("check_quiet_zone", &Read::check_quiet_zone, toml::read_bool)
          .refuse_unknown_fields();
  return reader(value, source);
}

Result<Parse> Parse::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<Parse>("Parse")
                                 .optional("gs1", &Parse::gs1, toml::read_bool)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Params> Params::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<Params>("Params")
                                 .required("region", &Params::region, toml::read_raw_value)
                                 .optional("code", &Params::code, &Code::deserialize)
                                 .optional("read", &Params::read, &Read::deserialize)
                                 .optional("parse", &Params::parse, &Parse::deserialize)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes::code_reader
