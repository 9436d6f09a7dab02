/*
 * Turns the parsed settings of a blob analysis into typed structs and checks the numbers of its
 * segmentation section. Record readers map keys to members, read_params joins the sections, and
 * Params::deserialize is the entry that runs it. A filter rule is taken apart by hand, because its
 * op becomes a flag while its remaining keys make up a test. Reading settles words, kinds of value
 * and unknown keys only. The limits on connectivity and thresholds live in check_segment, which no
 * reader here calls, so it has to be run separately on the result.
 */
#include "nodes/blob/blob_params.hpp"

#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "nodes/node_readers.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

using toml::Source;

// The word table is a function-local static: it is built on the first call, once even if several
// threads arrive together, and reused afterwards. The word "auto" needs an enumerator of another
// name because auto is a C++ keyword.
Result<BlobThreshold> read_threshold(const toml::Value& value, Source source) {
  static const toml::EnumReader<BlobThreshold> reader({{"none", BlobThreshold::none},
                                                       {"simple", BlobThreshold::simple},
                                                       {"two_levels", BlobThreshold::two_levels},
                                                       {"auto", BlobThreshold::auto_level}});
  return reader(value, source);
}

Result<BlobForeground> read_foreground(const toml::Value& value, Source source) {
  static const toml::EnumReader<BlobForeground> reader(
      {{"white", BlobForeground::white}, {"black", BlobForeground::black}});
  return reader(value, source);
}

Result<BlobIdentification> read_identification(const toml::Value& value, Source source) {
  static const toml::EnumReader<BlobIdentification> reader(
      {{"individual", BlobIdentification::individual},
       {"whole_image", BlobIdentification::whole_image},
       {"labeled", BlobIdentification::labeled},
       {"labeled_touching", BlobIdentification::labeled_touching}});
  return reader(value, source);
}

// In measure_blobs the word "labels" selects the label_map port, while the other three words lead
// to output_image.
Result<BlobDraw> read_draw(const toml::Value& value, Source source) {
  static const toml::EnumReader<BlobDraw> reader({{"included", BlobDraw::included},
                                                  {"excluded", BlobDraw::excluded},
                                                  {"labels", BlobDraw::labels},
                                                  {"segmented", BlobDraw::segmented}});
  return reader(value, source);
}

Result<BlobGraySource> read_gray_source(const toml::Value& value, Source source) {
  static const toml::EnumReader<BlobGraySource> reader({{"none", BlobGraySource::none},
                                                        {"input", BlobGraySource::input},
                                                        {"binarized", BlobGraySource::binarized},
                                                        {"linked", BlobGraySource::linked}});
  return reader(value, source);
}

Result<SortOrder> read_order(const toml::Value& value, Source source) {
  static const toml::EnumReader<SortOrder> reader(
      {{"asc", SortOrder::asc}, {"desc", SortOrder::desc}});
  return reader(value, source);
}

// Both forms of a filter rule end in this reader: the positional one hands it an array, the keyed
// one a table without `op`. The order of the optional calls is therefore also the order of
// positional values, so inserting or moving a field changes the meaning of rules written as
// arrays. Returning a reference works because the reader is static and outlives the call.
const auto& test_reader() {
  static const auto reader = toml::RecordReader<Test>("Test")
                                 .optional("feature", &Test::feature, present(toml::read_string))
                                 .optional("min", &Test::min, present(toml::read_f64))
                                 .optional("max", &Test::max, present(toml::read_f64))
                                 .optional("touching", &Test::touching, present(toml::read_string))
                                 .refuse_unknown_fields();
  return reader;
}

// `op` is the word "exclude" or "include"; any other text or kind of value is refused listing
// the two.
Result<bool> read_op(const toml::Value& value, Source source) {
  static const std::vector<std::string> words = {"exclude", "include"};
  if (value.is_string()) {
    // The result becomes Rule::include, hence false for "exclude". The comparison is exact, so
    // "Exclude" with a capital is refused.
    if (value.as_string() == "exclude") return false;
    if (value.as_string() == "include") return true;
    return toml::located(toml::de_error_unknown_variant(value.as_string(), words), value, source);
  }
  // A value that is not text has no word to quote, so a description of what was found fills that
  // place in the same kind of error.
  return toml::located(toml::de_error_unknown_variant(toml::describe_found(value, source), words),
                       value, source);
}

}  // namespace

std::vector<std::string> default_compute() {
  return {"area", "centroid"};
}

// Only the kinds of value are settled here. A connectivity of 6 or a `low` of 300 reads without
// error and is refused later by check_segment.
Result<Segment> read_segment(const toml::Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Segment>("Segment")
          .optional("threshold", &Segment::threshold, read_threshold)
          .optional("low", &Segment::low, toml::read_f64)
          .optional("high", &Segment::high, toml::read_f64)
          .optional("foreground", &Segment::foreground, read_foreground)
          .optional("connectivity", &Segment::connectivity, toml::read_integer<std::uint32_t>)
          .optional("show_binary", &Segment::show_binary, toml::read_bool)
          .refuse_unknown_fields();
  return reader(value, source);
}

Result<Cleanup> read_cleanup(const toml::Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Cleanup>("Cleanup")
          .optional("fill_holes", &Cleanup::fill_holes, toml::read_bool)
          .optional("remove_border_blobs", &Cleanup::remove_border_blobs, toml::read_bool)
          .optional("identification", &Cleanup::identification, read_identification)
          .refuse_unknown_fields();
  return reader(value, source);
}

// Feature names are read as plain strings, so a misspelt name in `compute` passes this reader and
// must be caught where names are turned into features.
Result<Features> read_features(const toml::Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Features>("Features")
          .optional("compute", &Features::compute, toml::sequence_of(toml::read_string))
          .optional("feret_angles", &Features::feret_angles, toml::read_integer<std::uint64_t>)
          .optional("feret_angle", &Features::feret_angle, toml::read_f64)
          .optional("gray_source", &Features::gray_source, read_gray_source)
          .optional("gray_image", &Features::gray_image, toml::read_string)
          .refuse_unknown_fields();
  return reader(value, source);
}

// Accepts a rule as an array or as a table, and in both cases splits off the op before giving the
// remainder to test_reader. For example, ["exclude", "area", 5.0, 20.0] and a table with op
// "exclude", feature "area", min 5.0 and max 20.0 both give include = false and the same test.
Result<Rule> read_rule(const toml::Value& value, Source source) {
  Rule rule;
  if (value.is_array()) {
    // The positional form: the op, then the values of the test in its key order.
    const toml::Array& items = value.as_array();
    // Checked before items.front() and begin() + 1 are used, which are undefined on an empty
    // array.
    if (items.empty()) return toml::located(toml::missing_field("op"), value, source);
    VELMOR_TRY_ASSIGN(rule.include, read_op(items.front(), source));
    // The shortened array keeps the span of the whole rule, so an error about the test still
    // points at the rule in the source text.
    const toml::Value rest =
        toml::Value::array(toml::Array(items.begin() + 1, items.end()), value.span());
    VELMOR_TRY_ASSIGN(rule.test, test_reader()(rest, source));
    return rule;
  }
  const toml::Table* table = toml::detail::as_table_for_reading(value, source);
  if (table == nullptr) {
    return toml::located(
        toml::invalid_type(toml::describe_found(value, source), "internally tagged enum Rule"),
        value, source);
  }
  const toml::Value* op = table->find("op");
  if (op == nullptr) return toml::located(toml::missing_field("op"), value, source);
  {
    // The error is handled by hand here, unlike the other steps, because it must gain the key "op"
    // on its way out so that the message names the place.
    auto include = read_op(*op, source);
    if (!include.ok()) return std::move(include).error().under_key("op");
    rule.include = include.value();
  }
  toml::Table rest;
  // The table is rebuilt without `op` because test_reader refuses keys it does not know. Key spans
  // are copied along so that errors still point at the original keys. The index differs between
  // the two tables: with keys feature, op, max, the key max is number 2 in the source but number 1
  // in `rest`, hence rest.size() - 1.
  for (std::size_t i = 0; i < table->size(); ++i) {
    if (table->key(i) == "op") continue;
    rest.add(table->key(i), table->value(i));
    rest.set_key_span(rest.size() - 1, table->key_span(i));
  }
  VELMOR_TRY_ASSIGN(rule.test,
                    test_reader()(toml::Value::table(std::move(rest), value.span()), source));
  return rule;
}

Result<std::vector<Rule>> read_filter_list(const toml::Value& value, Source source) {
  return toml::sequence_of(read_rule)(value, source);
}

// `feature` is required because a sort key without one names nothing to sort by; `order` may be
// left out.
Result<SortKey> read_sort_key(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<SortKey>("SortKey")
                                 .required("feature", &SortKey::feature, toml::read_string)
                                 .optional("order", &SortKey::order, read_order)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Sort> read_sort(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Sort>("Sort")
                                 .optional("keys", &Sort::keys, toml::sequence_of(read_sort_key))
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<OutputImage> read_output_image(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<OutputImage>("OutputImage")
                                 .optional("enabled", &OutputImage::enabled, toml::read_bool)
                                 .optional("draw", &OutputImage::draw, read_draw)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// `region` goes through read_any, so this reader makes no demands on its form; the other sections
// are read by the functions above.
Result<Params> read_params(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Params>("Params")
                                 .optional("segment", &Params::segment, read_segment)
                                 .optional("region", &Params::region, present(toml::read_any))
                                 .optional("cleanup", &Params::cleanup, read_cleanup)
                                 .optional("features", &Params::features, read_features)
                                 .optional("filter", &Params::filter, present(read_filter_list))
                                 .optional("sort", &Params::sort, read_sort)
                                 .optional("output_image", &Params::output_image, read_output_image)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Params> Params::deserialize(const toml::Value& value) {
  return toml::read_settings(value, read_params);
}

// Gives the same rule as a table with op "exclude", feature "area" and max 20, and sets neither
// `min` nor `touching`.
std::vector<Rule> default_filter() {
  Rule rule;
  rule.include = false;
  rule.test.feature = "area";
  rule.test.max = 20.0;
  return {rule};
}

// Returning by value copies the vector, so adding or removing rules in the result leaves the
// caller's list as it was.
std::vector<Rule> clone_filter_rules(const std::vector<Rule>& rules) {
  return rules;
}

// Reports the first problem found, in the order connectivity, range, band. Defaults and values
// read from settings are held to the same limits.
Status check_segment(const Segment& segment) {
  if (segment.connectivity != 4 && segment.connectivity != 8) {
    return Error("segment.connectivity is 8 or 4; got " + std::to_string(segment.connectivity) +
                 ". Four is for blobs separated by thin diagonal lines -- with eight, a one-pixel "
                 "diagonal touch joins them.");
  }
  // Both ends are allowed, and NaN fails because each comparison with it is false. Both levels are
  // checked whatever the threshold mode, so an out-of-range `high` is an error even where the mode
  // is "none".
  const auto grey_level = [](double v) { return v >= 0.0 && v <= 255.0; };
  if (!grey_level(segment.low) || !grey_level(segment.high)) {
    return Error("a threshold is a grey level in 0..255; got low = " + number_text(segment.low) +
                 ", high = " + number_text(segment.high));
  }
  // Equal levels are refused too: low = 100 with high = 100 fails, 100 with 101 passes. Only this
  // mode compares the two levels with each other.
  if (segment.threshold == BlobThreshold::two_levels && !(segment.low < segment.high)) {
    return Error("two_levels keeps the band between `low` and `high`, and " +
                 number_text(segment.low) + " is not below " + number_text(segment.high) +
                 " -- so the band is empty and every frame reports no blobs.");
  }
  return ok();
}

}  // namespace velmor::nodes::blob_analysis
