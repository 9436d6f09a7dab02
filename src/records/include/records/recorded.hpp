// Recorded values: the form in which a run record keeps one output or variable after its run has
// ended. Plain data is kept whole; pictures and geometry are kept only as their display text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toml/record.hpp"
#include "toml/value.hpp"
#include "value/units.hpp"
#include "value/value.hpp"

namespace velmor {

struct Recorded;
struct RecordedField;

using RecordedMatrix = std::array<std::array<double, 3>, 3>;

struct RecordedAbsent {
  std::string reason;  // "did_not_run", "none", "not_applicable" (any text when read)
  std::optional<std::string> detail;
  friend bool operator==(const RecordedAbsent&, const RecordedAbsent&) = default;
};
struct RecordedBool {
  bool value = false;
  friend bool operator==(const RecordedBool&, const RecordedBool&) = default;
};
struct RecordedInt {
  std::int64_t value = 0;
  friend bool operator==(const RecordedInt&, const RecordedInt&) = default;
};
struct RecordedScalar {
  double value = 0;
  Dimension dim;
  std::string units;  // empty when the dimension has no single unit
  bool calibrated = false;
  friend bool operator==(const RecordedScalar&, const RecordedScalar&) = default;
};
struct RecordedStr {
  std::string value;
  friend bool operator==(const RecordedStr&, const RecordedStr&) = default;
};
// A status word and the set of words it belongs to: "status" (verdicts), "run_status", or the
// name of a status enum a manifest declares; without an axis it is plain text.
struct RecordedStatus {
  std::string value;
  std::optional<std::string> axis;
  friend bool operator==(const RecordedStatus&, const RecordedStatus&) = default;
};
struct RecordedPoint {
  double x = 0;
  double y = 0;
  std::optional<double> mm_per_px;
  std::optional<RecordedMatrix> robot;            // rows top to bottom
  std::optional<std::array<double, 2>> robot_mm;  // the point carried through `robot`
  friend bool operator==(const RecordedPoint&, const RecordedPoint&) = default;
};
struct RecordedArray {
  std::vector<Recorded> of;
  friend bool operator==(const RecordedArray&, const RecordedArray&);
};
struct RecordedRecord {
  std::vector<RecordedField> fields;
  friend bool operator==(const RecordedRecord&, const RecordedRecord&);
};
struct RecordedOpaque {
  std::string rendered;
  friend bool operator==(const RecordedOpaque&, const RecordedOpaque&) = default;
};

// The ten kinds, in the order their words are listed: absent, bool, int, scalar, str, status,
// point, array, record, opaque.
using RecordedVariant =
    std::variant<RecordedAbsent, RecordedBool, RecordedInt, RecordedScalar, RecordedStr,
                 RecordedStatus, RecordedPoint, RecordedArray, RecordedRecord, RecordedOpaque>;

struct Recorded : RecordedVariant {
  using RecordedVariant::RecordedVariant;
  using RecordedVariant::operator=;
  Recorded();

  const RecordedVariant& variant() const { return *this; }
  friend bool operator==(const Recorded& a, const Recorded& b) {
    return a.variant() == b.variant();
  }
};

struct RecordedField {
  std::string name;
  Recorded value;
  friend bool operator==(const RecordedField&, const RecordedField&) = default;
};

// Defined once RecordedField is complete: making a variant that may hold a RecordedRecord uses
// the members of a vector of them, which an incomplete element type does not allow.
inline Recorded::Recorded() : RecordedVariant(RecordedAbsent{"none", std::nullopt}) {}

inline bool operator==(const RecordedArray& a, const RecordedArray& b) {
  return a.of == b.of;
}
inline bool operator==(const RecordedRecord& a, const RecordedRecord& b) {
  return a.fields == b.fields;
}

// The word of a recorded value's kind ("absent", "bool", ..., "opaque").
std::string_view recorded_kind_word(const Recorded& recorded);

// The recorded form of a value. Never fails.
Recorded recorded_from_value(const Value& value);

// The value a recorded form stands for. Pictures and geometry come back as their display text.
// Never fails.
Value recorded_to_value(const Recorded& recorded);

// The point carried through a robot matrix: (+inf, +inf) where the perspective divisor is
// nearer zero than 1e-12.
std::array<double, 2> recorded_robot_mm(const RecordedMatrix& robot, double x, double y);

// The TOML table of a recorded value, its keys in the writer's order.
toml::Value recorded_to_toml(const Recorded& recorded);

// Reads one TOML value as a recorded value.
Result<Recorded> read_recorded(const toml::Value& value, toml::Source source);

}  // namespace velmor
