/*
 * Reads and checks the settings of the two nodes that talk to the line. Each node goes through two
 * steps: `Params::read` settles the shape of the TOML (keys, types, array lengths), then `check`
 * judges the values and turns the field specs into typed link fields. `check` stops at the first
 * problem with a message written for the user. The order of the fields is kept throughout, since
 * later code pairs fields with their specs by index.
 */
#include "nodes/comms/comms_params.hpp"

#include <string_view>
#include <utility>

#include "base/unicode.hpp"
#include "toml/record.hpp"

namespace velmor::nodes {

namespace {

using comms::FieldKind;
using comms::FieldType;

// Shared by both nodes, so a trigger's `verdict` gets past the reader and is refused in
// `trigger::check`, where the message can say why.
const toml::EnumReader<FieldKind>& field_kind_reader() {
  static const toml::EnumReader<FieldKind> reader({{"bool", FieldKind::Bool},
                                                   {"int", FieldKind::Int},
                                                   {"real", FieldKind::Real},
                                                   {"string", FieldKind::String},
                                                   {"verdict", FieldKind::Verdict}});
  return reader;
}

// A record that, written as an array, holds no more values than it has keys: one value too many
// is refused naming the record, as one too few is.
template <typename R>
auto exact_record(const toml::RecordReader<R>& reader) {
  // Captures the reader by reference, so the reader must outlive the returned function. The
  // callers pass function-local statics, which do; a temporary would leave it dangling.
  return [&reader](const toml::Value& value, toml::Source source) -> Result<R> {
    // Judges only an array that is too long. A trigger's field has 3 keys, so an array of 4 values
    // is refused here, while one of 3 or fewer, or a table, goes on to the reader.
    if (value.is_array() && value.as_array().size() > reader.field_count()) {
      return toml::located(
          toml::de_error_invalid_length(
              value.as_array().size(),
              reader.expected() + " with " + std::to_string(reader.field_count()) + " elements"),
          value, source);
    }
    return reader(value, source);
  };
}

// Kept as raw TOML because its meaning depends on the field's `type`, another key.
// `trigger::check` parses it once both are known; a missing key leaves the optional empty.
Result<std::optional<toml::Value>> read_design(const toml::Value& value, toml::Source source) {
  VELMOR_TRY_ASSIGN(toml::Value design, toml::read_any(value, source));
  return std::optional<toml::Value>(std::move(design));
}

Result<std::optional<std::string>> read_optional_string(const toml::Value& value,
                                                        toml::Source source) {
  VELMOR_TRY_ASSIGN(std::string text, toml::read_string(value, source));
  return std::optional<std::string>(std::move(text));
}

// Takes any 64-bit integer, zero and negatives included. Whether it is a usable length is left to
// `FieldType::list_of` in `check`.
Result<std::optional<std::int64_t>> read_length(const toml::Value& value, toml::Source source) {
  VELMOR_TRY_ASSIGN(std::int64_t n, toml::read_integer<std::int64_t>(value, source));
  return std::optional<std::int64_t>(n);
}

// Works for the field specs of either node. Order and duplicates are kept, so the name check sees
// the list as it was written.
std::vector<std::string> names_of(const auto& fields) {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.push_back(f.name);
  return names;
}

// Spaces alone count as blank, so `link = "  "` is refused like an empty one.
bool blank(const std::string& text) {
  return trim(text).empty();
}

}  // namespace

namespace trigger {

Result<Params> Params::read(const toml::Value& params) {
  // Declared before `reader`, which holds a reference to it through `exact_record`. Both are
  // static, so that reference stays good on later calls.
  static const toml::RecordReader<FieldSpec> field_reader =
      toml::RecordReader<FieldSpec>("FieldSpec")
          .required("name", &FieldSpec::name, toml::read_string)
          .required("type", &FieldSpec::type, field_kind_reader())
          .optional("design", &FieldSpec::design, read_design)
          .refuse_unknown_fields();
  static const toml::RecordReader<Params> reader =
      toml::RecordReader<Params>("Params")
          .required("link", &Params::link, toml::read_string)
          .required("root", &Params::root, toml::read_string)
          .optional("field", &Params::field, toml::sequence_of(exact_record(field_reader)))
          .refuse_unknown_fields();
  return toml::read_settings(params, exact_record(reader));
}

Result<Checked> check(const Params& params) {
  if (blank(params.link)) {
    return Error(
        "a trigger needs a `link`: the name of the connection to the line, as the "
        "Communications page lists it.");
  }
  if (blank(params.root)) {
    return Error(
        "a trigger needs a `root`: where the request lives on the line, such as "
        "`GVL_Vision.stRequest`. `Trigger` and every field are read under it.");
  }
  // Names are judged for the whole list before any single field is looked at, so a bad name is
  // reported ahead of a bad type or design value.
  VELMOR_CHECK(comms::check_field_names(names_of(params.field)));
  Checked checked;
  for (const FieldSpec& spec : params.field) {
    if (spec.type == FieldKind::Verdict) {
      return Error("field '" + spec.name +
                   "' is a verdict, and a verdict is what an inspection sends rather than what "
                   "it is asked with. Use bool, int, real or string.");
    }
    const FieldType type = FieldType::of(spec.type);
    std::optional<comms::LinkValue> design;
    if (spec.design) {
      Result<comms::LinkValue> value = comms::parse_design_value(type, *spec.design);
      if (!value.ok()) {
        return std::move(value).error().context("the design value of field '" + spec.name + "'");
      }
      design = std::move(value).value();
    }
    checked.fields.push_back({spec.name, type});
    // Pushed even when empty, so that `design[i]` always belongs to `fields[i]`. Skipping a field
    // without a design value would shift the ones after it.
    checked.design.push_back(std::move(design));
  }
  return checked;
}

}  // namespace trigger

namespace send_results {

Result<Params> Params::read(const toml::Value& params) {
  static const toml::RecordReader<FieldSpec> field_reader =
      toml::RecordReader<FieldSpec>("FieldSpec")
          .required("name", &FieldSpec::name, toml::read_string)
          .required("type", &FieldSpec::type, field_kind_reader())
          .required("value", &FieldSpec::value, toml::read_string)
          .optional("length", &FieldSpec::length, read_length)
          .refuse_unknown_fields();
  static const toml::RecordReader<Params> reader =
      toml::RecordReader<Params>("Params")
          .required("link", &Params::link, toml::read_string)
          .required("root", &Params::root, toml::read_string)
          .optional("trust", &Params::trust, read_optional_string)
          .optional("field", &Params::field, toml::sequence_of(exact_record(field_reader)))
          .refuse_unknown_fields();
  // The outer record is wrapped as well, so settings written as an array with more than 4 values
  // are refused like an overlong field entry.
  return toml::read_settings(params, exact_record(reader));
}

// Returns one link field per spec, in the same order, which `send_results_input_ports` relies on
// to give each port its own `value` reference.
Result<std::vector<comms::LinkField>> check(const Params& params) {
  if (blank(params.link)) {
    return Error(
        "Send results needs a `link`: the name of the connection to the line, the same one its "
        "trigger names.");
  }
  if (blank(params.root)) {
    return Error(
        "Send results needs a `root`: where the answer lives on the line, such as "
        "`GVL_Vision.stResponse`. Every field, `Busy`, `ResultValid` and `Done` are written "
        "under it.");
  }
  static constexpr std::string_view kTrust[] = {"trust"};
  VELMOR_CHECK(comms::check_field_names(names_of(params.field), kTrust));
  std::vector<comms::LinkField> fields;
  for (const FieldSpec& spec : params.field) {
    // `required` in the reader proves just that the key is there; `value = ""` gets through it and
    // is stopped here.
    if (blank(spec.value)) {
      return Error("field '" + spec.name +
                   "' sends nothing: give it the member it sends, such as `value = "
                   "\"decide.verdict\"`.");
    }
    FieldType type = FieldType::of(spec.type);
    // The presence of `length` makes the list, not its size: `real` with `length = 24` becomes a
    // list of 24 reals, and `length = 1` still asks for a list rather than a single value.
    if (spec.length) {
      Result<FieldType> list = FieldType::list_of(type, *spec.length);
      if (!list.ok()) return std::move(list).error().context("field '" + spec.name + "'");
      type = *list;
    }
    fields.push_back({spec.name, type});
  }
  return fields;
}

}  // namespace send_results

}  // namespace velmor::nodes
