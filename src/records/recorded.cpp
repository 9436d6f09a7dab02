/*
 * Turns live values into a recorded form, writes that form as TOML, and takes both steps back
 * again. On the way out, recorded_from_value builds a Recorded tree and recorded_to_toml makes it
 * a table tagged with its kind. On the way in, read_recorded checks the tag and hands the table to
 * the reader for that kind, and recorded_to_value rebuilds a live value. Arrays and records nest,
 * so these four functions call themselves, directly or through helpers. The list of kind words is
 * shared by writing and reading, and its order ties the TOML tag to the variant's alternatives.
 */
#include "records/recorded.hpp"

#include <cmath>
#include <limits>

#include "value/units.hpp"

namespace velmor {
namespace {

using toml::Source;

// The position of each word is its meaning: recorded_kind_word looks it up by the variant's index,
// and read_kind switches on the same number. A new kind therefore needs the same place in the
// variant, in this list and in the switch. For example, "point" stands at 6 and case 6 reads a
// RecordedPoint. Reordering only one of them would tag records with the wrong word.
const std::vector<std::string>& kind_words() {
  static const std::vector<std::string> words = {"absent", "bool",  "int",   "scalar", "str",
                                                 "status", "point", "array", "record", "opaque"};
  return words;
}

// Joins several lambdas into one callable for std::visit. The using declaration brings all their
// call operators into one overload set, so the argument's type picks the lambda.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

RecordedMatrix matrix_of(const Transform& t) {
  return t.m;
}

// Divides the matrix by its bottom-right entry unless that entry is (nearly) 0 or 1.
Transform normalised_robot(const RecordedMatrix& m) {
  Transform t;
  t.m = m;
  // Scaling a whole homogeneous matrix does not move the points it maps, since the same factor
  // appears above and below the division by w. With a corner of 2, every entry is halved and the
  // corner becomes 1. The corner is copied before the loop because the loop overwrites that entry
  // too. A corner near 0 cannot serve as a divisor, so such a matrix is kept as it is.
  const double i = m[2][2];
  if (std::fabs(i) < 1e-12 || std::fabs(i - 1.0) < 1e-12) return t;
  for (auto& row : t.m)
    for (double& entry : row) entry /= i;
  return t;
}

// --- TOML form ---------------------------------------------------------------------------------

toml::Value text(const std::string& s) {
  return toml::Value::string(s);
}
toml::Value number(double d) {
  return toml::Value::floating(d);
}

// The caller vouches that `values` points at `count` readable doubles. The result keeps their
// order, as read_fixed takes items by position.
toml::Value floats(const double* values, std::size_t count) {
  toml::Array items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(number(values[i]));
  return toml::Value::array(std::move(items));
}

// All five exponents are written, zeros included, although dimension_reader accepts a table that
// leaves some out.
toml::Value dimension_table(const Dimension& dim) {
  toml::Table t;
  t.add("length", toml::Value::integer(dim.length));
  t.add("angle", toml::Value::integer(dim.angle));
  t.add("time", toml::Value::integer(dim.time));
  t.add("intensity", toml::Value::integer(dim.intensity));
  t.add("count", toml::Value::integer(dim.count));
  return toml::Value::table(std::move(t));
}

// --- Reading -----------------------------------------------------------------------------------

Result<RecordedMatrix::value_type> read_row(const toml::Value& value, Source source);

// An array of exactly N numbers (or rows), with the refusals of a fixed-length sequence.
template <std::size_t N, typename T, typename Fn>
Result<std::array<T, N>> read_fixed(const toml::Value& value, Source source, Fn read_item) {
  const std::string expected = "an array of length " + std::to_string(N);
  if (!value.is_array()) {
    return toml::located(toml::invalid_type(toml::describe_found(value, source), expected), value,
                         source);
  }
  const toml::Array& items = value.as_array();
  // A short array is refused before any item is read, so the loop below can index up to N without
  // a further check. Two entries in a matrix row, for instance, give an invalid length of 2.
  if (items.size() < N) {
    return toml::located(toml::de_error_invalid_length(items.size(), expected), value, source);
  }
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto item = read_item(items[i], source);
    // The error is located at the item and not at the whole array, so the message points to the
    // entry that is wrong.
    if (!item.ok()) return toml::located(std::move(item).error(), items[i], source);
    out[i] = std::move(item).value();
  }
  // Surplus items are reported only after the first N were read. An array of four with a bad
  // second entry is thus refused for that entry, not for its length.
  if (items.size() > N) {
    return toml::located(
        toml::de_error_invalid_length(items.size(), std::to_string(N) + " elements in sequence"),
        value, source);
  }
  return out;
}

Result<RecordedMatrix::value_type> read_row(const toml::Value& value, Source source) {
  return read_fixed<3, double>(value, source, toml::read_f64);
}

// Nests read_fixed: the outer call wants three rows and read_row wants three numbers in each, so a
// matrix of any other shape is refused.
Result<RecordedMatrix> read_matrix(const toml::Value& value, Source source) {
  return read_fixed<3, RecordedMatrix::value_type>(value, source, read_row);
}

Result<std::array<double, 2>> read_pair(const toml::Value& value, Source source) {
  return read_fixed<2, double>(value, source, toml::read_f64);
}

// Built on the first call and reused afterwards. Exponents are read as 8-bit integers, which
// bounds them to -128 to 127, and no key is required.
const auto& dimension_reader() {
  static const auto reader =
      toml::RecordReader<Dimension>("Dimension")
          .optional("length", &Dimension::length, toml::read_integer<std::int8_t>)
          .optional("angle", &Dimension::angle, toml::read_integer<std::int8_t>)
          .optional("time", &Dimension::time, toml::read_integer<std::int8_t>)
          .optional("intensity", &Dimension::intensity, toml::read_integer<std::int8_t>)
          .optional("count", &Dimension::count, toml::read_integer<std::int8_t>);
  return reader;
}

Result<Dimension> read_dimension(const toml::Value& value, Source source) {
  return dimension_reader()(value, source);
}

// Closes the loop for nested records: a field's value goes back through read_recorded and so may
// be of any kind, another record included. The reader takes read_recorded as a function and does
// not call it while the static is being built.
Result<RecordedField> read_field(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<RecordedField>("RecordedField")
                                 .required("name", &RecordedField::name, toml::read_string)
                                 .required("value", &RecordedField::value, read_recorded);
  return reader(value, source);
}

// Reads the keys of one kind into its record; unknown keys (the tag among them) are passed over.
template <typename T>
Result<Recorded> as_recorded(Result<T> result) {
  // A failed read passes through unchanged. Otherwise the type of the record read decides which
  // alternative the Recorded holds.
  if (!result.ok()) return std::move(result).error();
  return Recorded(std::move(result).value());
}

// `kind` is a position in kind_words that read_recorded has already found to be in range, so the
// default branch is reached for 9, "opaque", alone. Each case keeps its own static reader, built
// when that kind is first met. A new kind needs a case here, or its tables would be read as opaque
// ones.
Result<Recorded> read_kind(std::size_t kind, const toml::Value& value, Source source) {
  using namespace toml;
  switch (kind) {
    case 0: {
      static const auto r = RecordReader<RecordedAbsent>("RecordedAbsent")
                                .required("reason", &RecordedAbsent::reason, read_string)
                                .optional("detail", &RecordedAbsent::detail, read_string);
      return as_recorded(r(value, source));
    }
    case 1: {
      static const auto r = RecordReader<RecordedBool>("RecordedBool")
                                .required("value", &RecordedBool::value, read_bool);
      return as_recorded(r(value, source));
    }
    case 2: {
      static const auto r = RecordReader<RecordedInt>("RecordedInt")
                                .required("value", &RecordedInt::value, read_integer<std::int64_t>);
      return as_recorded(r(value, source));
    }
    case 3: {
      // The units text is required in the file, yet recorded_to_value does not use it: the live
      // scalar is rebuilt from the value, the dimension and the calibrated flag.
      static const auto r = RecordReader<RecordedScalar>("RecordedScalar")
                                .required("value", &RecordedScalar::value, read_f64)
                                .optional("dim", &RecordedScalar::dim, read_dimension)
                                .required("units", &RecordedScalar::units, read_string)
                                .required("calibrated", &RecordedScalar::calibrated, read_bool);
      return as_recorded(r(value, source));
    }
    case 4: {
      static const auto r = RecordReader<RecordedStr>("RecordedStr")
                                .required("value", &RecordedStr::value, read_string);
      return as_recorded(r(value, source));
    }
    case 5: {
      static const auto r = RecordReader<RecordedStatus>("RecordedStatus")
                                .required("value", &RecordedStatus::value, read_string)
                                .optional("axis", &RecordedStatus::axis, read_string);
      return as_recorded(r(value, source));
    }
    case 6: {
      // A point without a robot matrix has neither `robot` nor `robot_mm`, so both are optional.
      // The second is derived from the first when a value is recorded.
      static const auto r = RecordReader<RecordedPoint>("RecordedPoint")
                                .required("x", &RecordedPoint::x, read_f64)
                                .required("y", &RecordedPoint::y, read_f64)
                                .optional("mm_per_px", &RecordedPoint::mm_per_px, read_f64)
                                .optional("robot", &RecordedPoint::robot, read_matrix)
                                .optional("robot_mm", &RecordedPoint::robot_mm, read_pair);
      return as_recorded(r(value, source));
    }
    case 7: {
      // Each element goes through read_recorded with a tag of its own, so one array may mix kinds
      // and hold further arrays.
      static const auto r = RecordReader<RecordedArray>("RecordedArray")
                                .required("of", &RecordedArray::of, sequence_of(read_recorded));
      return as_recorded(r(value, source));
    }
    case 8: {
      static const auto r =
          RecordReader<RecordedRecord>("RecordedRecord")
              .required("fields", &RecordedRecord::fields, sequence_of(read_field));
      return as_recorded(r(value, source));
    }
    default: {
      static const auto r = RecordReader<RecordedOpaque>("RecordedOpaque")
                                .required("rendered", &RecordedOpaque::rendered, read_string);
      return as_recorded(r(value, source));
    }
  }
}

}  // namespace

// The view points into the static word list, so it stays valid after `recorded` is gone.
std::string_view recorded_kind_word(const Recorded& recorded) {
  return kind_words()[recorded.index()];
}

std::array<double, 2> recorded_robot_mm(const RecordedMatrix& r, double x, double y) {
  // Maps the point as homogeneous coordinates (x, y, 1) and divides by the third component. With
  // rows (2, 0, 10), (0, 2, 20), (0, 0, 1) and the point (3, 4), w is 1 and the result is (16,
  // 28). If the corner were 2 instead, w would be 2 and the result (8, 14).
  const double w = (r[2][0] * x + r[2][1] * y) + r[2][2];
  // A point with w near 0 has no finite image. Returning infinity for both coordinates avoids a
  // division that could yield NaN or huge numbers of arbitrary sign.
  if (std::fabs(w) < 1e-12) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  return {((r[0][0] * x + r[0][1] * y) + r[0][2]) / w, ((r[1][0] * x + r[1][1] * y) + r[1][2]) / w};
}

// A lambda that names the held type exactly wins over the generic one at the end. The generic one
// catches the remaining types and keeps only their display text, so a new value type without a
// lambda of its own still compiles and is recorded as opaque. Such a value comes back from
// recorded_to_value as a plain string.
Recorded recorded_from_value(const Value& value) {
  return std::visit(
      Overload{
          [](const Absence& a) -> Recorded {
            return RecordedAbsent{std::string(absent_reason_word(a.reason)), a.detail};
          },
          [](bool b) -> Recorded { return RecordedBool{b}; },
          [](std::int64_t i) -> Recorded { return RecordedInt{i}; },
          [](const Scalar& s) -> Recorded {
            // The `units` key is required on reading, so the field is filled even when units_text
            // has nothing to give.
            return RecordedScalar{s.value, s.dim, units_text(s.dim, s.calibrated).value_or(""),
                                  s.calibrated};
          },
          [](const std::string& s) -> Recorded { return RecordedStr{s}; },
          [](const PointValue& p) -> Recorded {
            RecordedPoint out{p.point.x, p.point.y, p.units.mm_per_px, std::nullopt, std::nullopt};
            if (p.units.robot) {
              out.robot = matrix_of(*p.units.robot);
              // Computed from the matrix just recorded, before any normalising, so `robot` and
              // `robot_mm` in one record belong together. Both stay unset when the point has no
              // robot matrix.
              out.robot_mm = recorded_robot_mm(*out.robot, p.point.x, p.point.y);
            }
            return out;
          },
          [](Verdict v) -> Recorded {
            // The second member is the axis, which tells recorded_to_value which type the word
            // belongs to. "status" here and "run_status" below must match the strings compared
            // there.
            return RecordedStatus{std::string(verdict_word(v)), std::string("status")};
          },
          [](RunStatus s) -> Recorded {
            return RecordedStatus{std::string(run_status_word(s)), std::string("run_status")};
          },
          [](const Shared<DomainStatus>& d) -> Recorded {
            // The word comes first and the enum name second, the reverse of the order in which
            // recorded_to_value fills a DomainStatus.
            return RecordedStatus{d->value, d->enum_name};
          },
          [](const Array& a) -> Recorded {
            RecordedArray out;
            out.of.reserve(a.items.size());
            for (const Value& item : a.items) out.of.push_back(recorded_from_value(item));
            return out;
          },
          [](const Record& r) -> Recorded {
            RecordedRecord out;
            out.fields.reserve(r.fields.size());
            // Fields stay a list in their original order, so a repeated name is kept and not
            // merged.
            for (const RecordField& f : r.fields)
              out.fields.push_back(RecordedField{f.name, recorded_from_value(f.value)});
            return out;
          },
          // Region, Fixture, Transform, Image, LabelMap: only their display text.
          [&value](const auto&) -> Recorded { return RecordedOpaque{value_display(value)}; },
      },
      value.variant());
}

// The inverse of recorded_from_value, though not an exact one: opaque values return as strings,
// and robot matrices may return rescaled. There is no catch-all lambda here, so a new recorded
// kind has to be given its own conversion.
Value recorded_to_value(const Recorded& recorded) {
  return std::visit(Overload{
                        [](const RecordedAbsent& a) -> Value {
                          // Any reason other than the two words below ends as `none`, so an
                          // unfamiliar word in a file does not make the conversion fail.
                          AbsentReason reason = AbsentReason::none;
                          if (a.reason == "did_not_run") reason = AbsentReason::did_not_run;
                          if (a.reason == "not_applicable") reason = AbsentReason::not_applicable;
                          return Absence{reason, a.detail};
                        },
                        [](const RecordedBool& b) -> Value { return b.value; },
                        [](const RecordedInt& i) -> Value { return i.value; },
                        [](const RecordedScalar& s) -> Value {
                          return Scalar{s.value, s.dim, s.calibrated};
                        },
                        [](const RecordedStr& s) -> Value { return s.value; },
                        [](const RecordedStatus& s) -> Value {
                          // Without an axis the word's type is unknown, so it becomes a plain
                          // string.
                          if (!s.axis) return s.value;
                          if (*s.axis == "status") {
                            if (s.value == "pass") return Verdict::pass;
                            if (s.value == "warn") return Verdict::warn;
                            if (s.value == "fail") return Verdict::fail;
                            // Reached for any word outside the three above. "pass" gives
                            // Verdict::pass, while an unfamiliar word gives Verdict::none and no
                            // error.
                            return Verdict::none;
                          }
                          if (*s.axis == "run_status") {
                            if (s.value == "ok") return RunStatus::ok;
                            if (s.value == "skipped") return RunStatus::skipped;
                            return RunStatus::absent;
                          }
                          // Every other axis is taken as the name of a domain enum. Neither the
                          // name nor the value is checked against a list here.
                          return DomainStatus{*s.axis, s.value};
                        },
                        [](const RecordedPoint& p) -> Value {
                          PointValue out{Point{p.x, p.y}, Units{p.mm_per_px, std::nullopt}};
                          // The recorded `robot_mm` is not carried over, because the live value
                          // holds the matrix and the pair can be computed from it again.
                          if (p.robot) out.units.robot = normalised_robot(*p.robot);
                          return out;
                        },
                        [](const RecordedArray& a) -> Value {
                          Array out;
                          out.items.reserve(a.of.size());
                          for (const Recorded& item : a.of)
                            out.items.push_back(recorded_to_value(item));
                          return out;
                        },
                        [](const RecordedRecord& r) -> Value {
                          Record out;
                          out.fields.reserve(r.fields.size());
                          for (const RecordedField& f : r.fields)
                            out.fields.push_back(RecordField{f.name, recorded_to_value(f.value)});
                          return out;
                        },
                        [](const RecordedOpaque& o) -> Value { return o.rendered; },
                    },
                    recorded.variant());
}

// Produces the table that read_recorded accepts, so keys here and in read_kind have to change
// together. Optional members that are unset get no key, since TOML has no null.
toml::Value recorded_to_toml(const Recorded& recorded) {
  toml::Table t;
  // Added first so that the tag leads the table. Reading finds it by name and does not depend on
  // the place.
  t.add("kind", text(std::string(recorded_kind_word(recorded))));
  std::visit(Overload{
                 [&](const RecordedAbsent& a) {
                   t.add("reason", text(a.reason));
                   if (a.detail) t.add("detail", text(*a.detail));
                 },
                 [&](const RecordedBool& b) { t.add("value", toml::Value::boolean(b.value)); },
                 [&](const RecordedInt& i) { t.add("value", toml::Value::integer(i.value)); },
                 [&](const RecordedScalar& s) {
                   t.add("value", number(s.value));
                   // A table among plain keys: toml_pretty_text moves it below `units` and
                   // `calibrated` when the scalar has its own header, as keys after a `[...dim]`
                   // header would belong to `dim`.
                   t.add("dim", dimension_table(s.dim));
                   t.add("units", text(s.units));
                   t.add("calibrated", toml::Value::boolean(s.calibrated));
                 },
                 [&](const RecordedStr& s) { t.add("value", text(s.value)); },
                 [&](const RecordedStatus& s) {
                   t.add("value", text(s.value));
                   if (s.axis) t.add("axis", text(*s.axis));
                 },
                 [&](const RecordedPoint& p) {
                   t.add("x", number(p.x));
                   t.add("y", number(p.y));
                   if (p.mm_per_px) t.add("mm_per_px", number(*p.mm_per_px));
                   if (p.robot) {
                     toml::Array rows;
                     // The 3 is the fixed row length of the matrix. Rows are arrays of numbers and
                     // not tables, so the matrix is written as a plain array.
                     for (const auto& row : *p.robot) rows.push_back(floats(row.data(), 3));
                     t.add("robot", toml::Value::array(std::move(rows)));
                   }
                   if (p.robot_mm) t.add("robot_mm", floats(p.robot_mm->data(), 2));
                 },
                 [&](const RecordedArray& a) {
                   // Every element becomes a full tagged table. The key is added even for an empty
                   // array, because reading requires `of`.
                   toml::Array items;
                   for (const Recorded& item : a.of) items.push_back(recorded_to_toml(item));
                   t.add("of", toml::Value::array(std::move(items)));
                 },
                 [&](const RecordedRecord& r) {
                   // Fields are written as a list of name and value pairs and not as keys of one
                   // table, which keeps their order and allows repeated names.
                   toml::Array items;
                   for (const RecordedField& f : r.fields) {
                     toml::Table field;
                     field.add("name", text(f.name));
                     field.add("value", recorded_to_toml(f.value));
                     items.push_back(toml::Value::table(std::move(field)));
                   }
                   t.add("fields", toml::Value::array(std::move(items)));
                 },
                 [&](const RecordedOpaque& o) { t.add("rendered", text(o.rendered)); },
             },
             recorded.variant());
  return toml::Value::table(std::move(t));
}

// Checks in turn that the value is a table, that it has a `kind`, that the tag is a string and
// that the word is known. Only then is the rest read, so a bad tag is reported before any other
// fault in the table.
Result<Recorded> read_recorded(const toml::Value& value, toml::Source source) {
  const toml::Table* table = toml::detail::as_table_for_reading(value, source);
  if (table == nullptr) {
    return toml::located(
        toml::invalid_type(toml::describe_found(value, source), "internally tagged enum Recorded"),
        value, source);
  }
  const toml::Value* tag = table->find("kind");
  if (tag == nullptr) return toml::located(toml::missing_field("kind"), value, source);
  if (!tag->is_string()) {
    // Located at the tag itself, with the key added to the error's path, so the message leads to
    // `kind` and not just to the table around it.
    return toml::located(
               toml::invalid_type(toml::describe_found(*tag, source), "variant identifier"), *tag,
               source)
        .under_key("kind");
  }
  const auto& words = kind_words();
  // Finds the tag's position by exact comparison: "int" stops at 2, which read_kind reads as a
  // RecordedInt. An unknown word runs to the end of the list, and that position means "not found".
  std::size_t kind = 0;
  while (kind < words.size() && words[kind] != tag->as_string()) ++kind;
  if (kind == words.size()) {
    return toml::located(toml::de_error_unknown_variant(tag->as_string(), words), *tag, source)
        .under_key("kind");
  }
  return read_kind(kind, value, source);
}

}  // namespace velmor
