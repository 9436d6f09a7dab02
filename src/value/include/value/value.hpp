// The value on a node's port: a tagged union of sixteen kinds, the enumerations that travel beside
// it, its two text forms and the run-time reads into it. A copy is a deep copy (pictures share
// their immutable pixels, which is indistinguishable from copying them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "value/geometry.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/shared.hpp"
#include "value/shared_items.hpp"
#include "value/units.hpp"

namespace velmor {

enum class Verdict { pass, warn, fail, none };
enum class RunStatus { ok, absent, skipped };
enum class AbsentReason { did_not_run, none, not_applicable };

// "pass", "warn", "fail", "none".
std::string_view verdict_word(Verdict verdict);
// "ok", "absent", "skipped".
std::string_view run_status_word(RunStatus status);
// "did_not_run", "none", "not_applicable".
std::string_view absent_reason_word(AbsentReason reason);

// Why there is no value, with an optional sentence saying what was missing or what went wrong.
struct Absence {
  AbsentReason reason = AbsentReason::none;
  std::optional<std::string> detail;

  friend bool operator==(const Absence&, const Absence&) = default;
};

// The reason word alone, or "reason (detail)".
std::string absence_text(const Absence& absence);

// A point with the calibration it carries.
struct PointValue {
  Point point;
  Units units;

  friend bool operator==(const PointValue&, const PointValue&) = default;
};

// A value of a status enum that a node manifest declares.
struct DomainStatus {
  std::string enum_name;
  std::string value;

  friend bool operator==(const DomainStatus&, const DomainStatus&) = default;
};

struct Value;
struct RecordField;

// A list of values. Copies share the items until one is changed (see SharedItems).
struct Array {
  SharedItems<Value> items;

  friend bool operator==(const Array&, const Array&);
};

// Fields in the order they were made; names are exact texts and may repeat.
struct Record {
  std::vector<RecordField> fields;

  friend bool operator==(const Record&, const Record&);
};

// The kinds, in the order of the alternatives of Value.
enum class ValueKind {
  Absent,
  Bool,
  Int,
  Scalar,
  Str,
  Point,
  Region,
  Fixture,
  Transform,
  Image,
  LabelMap,
  Status,
  RunStatus,
  DomainStatus,
  Array,
  Record,
};

// The large kinds are held in a Shared box so that a value of a common kind (a number, a text, a
// point) stays small: long lists of them then fit the caches. Read those kinds through
// value_get, value_get_if and value_holds below.
using ValueVariant =
    std::variant<Absence, bool, std::int64_t, Scalar, std::string, PointValue, Shared<Region>,
                 Fixture, Shared<Transform>, Shared<Image>, LabelMap, Verdict, RunStatus,
                 Shared<DomainStatus>, Array, Record>;

struct Value : ValueVariant {
  using ValueVariant::ValueVariant;
  using ValueVariant::operator=;
  Value();

  ValueKind kind() const { return static_cast<ValueKind>(index()); }
  bool is_absent() const { return kind() == ValueKind::Absent; }

  const ValueVariant& variant() const { return *this; }
  ValueVariant& variant() { return *this; }

  friend bool operator==(const Value& a, const Value& b) { return a.variant() == b.variant(); }
};

// How a kind is held inside a value: T itself, or Shared<T> for the boxed kinds.
template <typename T>
inline constexpr bool kBoxedInValue = std::is_same_v<T, Region> || std::is_same_v<T, Transform> ||
                                      std::is_same_v<T, Image> || std::is_same_v<T, DomainStatus>;
template <typename T>
using ValueHeld = std::conditional_t<kBoxedInValue<T>, Shared<T>, T>;

// std::get_if, std::get and std::holds_alternative for a value, reading a boxed kind through its
// box.
template <typename T>
const T* value_get_if(const ValueVariant* value) {
  using Held = ValueHeld<T>;
  const Held* held = std::get_if<Held>(value);
  if constexpr (!kBoxedInValue<T>) {
    return held;
  } else {
    return held == nullptr ? nullptr : &held->get();
  }
}
template <typename T>
const T& value_get(const ValueVariant& value) {
  return std::get<ValueHeld<T>>(value);
}
template <typename T>
bool value_holds(const ValueVariant& value) {
  return std::holds_alternative<ValueHeld<T>>(value);
}
// The alternative T to change in place, as std::get; a boxed kind that another value shares is
// first copied for this one.
template <typename T>
T& value_edit(ValueVariant& value) {
  using Held = ValueHeld<T>;
  if constexpr (!kBoxedInValue<T>) {
    return std::get<T>(value);
  } else {
    return std::get<Held>(value).edit();
  }
}

struct RecordField {
  std::string name;
  Value value;

  friend bool operator==(const RecordField&, const RecordField&) = default;
};

// Defined once RecordField is complete: making a variant that may hold a Record uses the members
// of a vector of them, which an incomplete element type does not allow.
inline Value::Value() : ValueVariant(Absence{}) {}

inline bool operator==(const Array& a, const Array& b) {
  return a.items == b.items;
}
inline bool operator==(const Record& a, const Record& b) {
  return a.fields == b.fields;
}

// An absent value of reason `none` with a detail.
Value absent_none(std::string detail);

// The human text shown in listings, traces and messages.
std::string value_display(const Value& value);

// The plain text that check messages interpolate.
std::string value_plain_text(const Value& value);

// The member `name` of a value at run time; what cannot be read is an absent value saying why.
Value value_member(const Value& value, std::string_view name);

// Item `index` of an array value; what cannot be read is an absent value saying why.
Value value_index(const Value& value, std::uint64_t index);

// Follows a member path in which "[]" reads each item of a list.
Value value_list_read(const Value& value, std::span<const std::string> path);

}  // namespace velmor
