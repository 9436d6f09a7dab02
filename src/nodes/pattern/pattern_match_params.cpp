/*
 * Turns a TOML value into the parameter structs of a pattern match. Control starts at
 * Params::deserialize and goes down the tree: its reader calls the deserialize function of each
 * nested record, which runs its own reader on its own part of the value. A reader is a table that
 * ties a key to a struct member and to the function that decodes it. Each table is a
 * function-local static, built on the first call and reused by later ones, so nothing may be added
 * to it that depends on a single call.
 */
#include "nodes/pattern/pattern_match_params.hpp"

#include "nodes/node_readers.hpp"

namespace velmor::nodes::pattern_match {

using toml::RecordReader;
using toml::Source;
using toml::Value;

Result<Coord> Coord::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<Coord>("Coord")
                                 .required("x", &Coord::x, toml::read_f64)
                                 .required("y", &Coord::y, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<ModelSpec> ModelSpec::deserialize(const Value& value, Source source) {
  // The table holds the address of Coord::deserialize, not Coord's own table, so no order of
  // initialisation is needed between the two: Coord's table is built when the first Coord is read.
  static const auto reader =
      RecordReader<ModelSpec>("ModelSpec")
          .required("name", &ModelSpec::name, toml::read_string)
          .required("file", &ModelSpec::file, toml::read_string)
          .optional("reference", &ModelSpec::reference, present(&Coord::deserialize))
          .optional("kind", &ModelSpec::kind, present(toml::read_string))
          .optional("mask", &ModelSpec::mask, present(toml::read_string))
          .refuse_unknown_fields();
  return reader(value, source);
}

Result<std::vector<ModelSpec>> ModelSpec::deserialize_list(const Value& value, Source source) {
  // Every element goes through ModelSpec::deserialize, so a key added there is at once accepted in
  // the whole list.
  static const auto reader = toml::sequence_of(&ModelSpec::deserialize);
  return reader(value, source);
}

Result<AngleSearch> AngleSearch::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<AngleSearch>("AngleSearch")
                                 .optional("enabled", &AngleSearch::enabled, toml::read_bool)
                                 .optional("delta_neg", &AngleSearch::delta_neg, toml::read_f64)
                                 .optional("delta_pos", &AngleSearch::delta_pos, toml::read_f64)
                                 .optional("step", &AngleSearch::step, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Search> Search::deserialize(const Value& value, Source source) {
  // The angle settings are a nested record with their own table, so a key such as "step" belongs
  // under "angle" and is not known at this level.
  static const auto reader = RecordReader<Search>("Search")
                                 .optional("count", &Search::count, read_usize)
                                 .optional("acceptance", &Search::acceptance, toml::read_f64)
                                 .optional("certainty", &Search::certainty, present(toml::read_f64))
                                 .optional("angle", &Search::angle, &AngleSearch::deserialize)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Separation> Separation::deserialize(const Value& value, Source source) {
  static const auto reader = RecordReader<Separation>("Separation")
                                 .optional("x", &Separation::x, toml::read_f64)
                                 .optional("y", &Separation::y, toml::read_f64)
                                 .optional("angle", &Separation::angle, toml::read_f64)
                                 .optional("overlap", &Separation::overlap, toml::read_bool)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Speed> deserialize_speed(const Value& value, Source source) {
  // These three spellings are the whole mapping from text to Speed; a new enumerator cannot be
  // chosen from TOML until it has a pair here.
  static const toml::EnumReader<Speed> reader(
      {{"fast", Speed::fast}, {"balanced", Speed::balanced}, {"accurate", Speed::accurate}});
  return reader(value, source);
}

Result<Tuning> Tuning::deserialize(const Value& value, Source source) {
  static const auto reader =
      RecordReader<Tuning>("Tuning")
          .optional("speed", &Tuning::speed, deserialize_speed)
          .optional("shrink", &Tuning::shrink, present(toml::read_integer<std::uint32_t>))
          .refuse_unknown_fields();
  return reader(value, source);
}

Result<Params> Params::deserialize(const Value& value, Source source) {
  // Only "model" is required. "region" is taken as a raw value, so its content is not decoded
  // here, and the refusal of unknown fields covers the keys of this record, not those inside the
  // region.
  static const auto reader =
      RecordReader<Params>("Params")
          .required("model", &Params::model, &ModelSpec::deserialize_list)
          .optional("region", &Params::region, present(toml::read_raw_value))
          .optional("search", &Params::search, &Search::deserialize)
          .optional("separation", &Params::separation, &Separation::deserialize)
          .optional("tuning", &Params::tuning, &Tuning::deserialize)
          .refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace velmor::nodes::pattern_match
