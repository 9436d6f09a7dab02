// The declared type of a port, input or parameter; its written name, equality, whether a produced
// type may be wired into a wanted one, and the types of members and member paths.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value/units.hpp"
#include "value/value.hpp"

namespace velmor {

enum class ValueTypeKind {
  Any,
  Bool,
  Int,
  F32,
  String,
  Point,
  Region,
  Fixture,
  Transform,
  Image,
  LabelMap,
  Status,
  RunStatus,
  Enum,
  Array,
  Record,
  Union,
};

struct TypeField;

// Only the payload of its kind is filled: `dim` for F32, `enum_name` for Enum, `items` holds the
// one element type of an Array or the members of a Union, `fields` those of a Record. Make types
// with the named constructors so that the other payloads stay empty.
struct ValueType {
  ValueTypeKind kind = ValueTypeKind::Any;
  Dimension dim;
  std::string enum_name;
  std::vector<ValueType> items;
  std::vector<TypeField> fields;

  static ValueType of(ValueTypeKind kind);  // a kind without payload
  static ValueType any();
  static ValueType f32(Dimension dim = {});
  static ValueType enumeration(std::string name);
  static ValueType array(ValueType element);
  static ValueType record();  // without fields
  static ValueType record(std::vector<TypeField> fields);
  static ValueType union_of(std::vector<ValueType> members);

  // The element type of an Array.
  const ValueType& element() const { return items.front(); }

  friend bool operator==(const ValueType& a, const ValueType& b);
};

struct TypeField {
  std::string name;
  ValueType type;
};

// Defined once TypeField is complete: giving a ValueType back destroys a vector of them, which an
// incomplete element type does not allow.
inline ValueType ValueType::any() {
  return of(ValueTypeKind::Any);
}

// The written name: "any", "f32<px>", "array<array<point>>", "image | label_map", ...
std::string value_type_name(const ValueType& type);

// Same kind and same payload (dimension exponents, enum name, element, fields, members).
bool value_type_eq(const ValueType& a, const ValueType& b);

// Whether a produced type may be wired into a wanted one.
bool type_accepts(const ValueType& produced, const ValueType& wanted);

// The type of a member on a typed port before any frame runs; none when there is no such member.
std::optional<ValueType> value_type_member(const ValueType& type, std::string_view name);

// The type a member path reaches ("[]" reads each item of a list), or none.
std::optional<ValueType> value_type_at_path(const ValueType& type,
                                            std::span<const std::string> path);

// The type of a run-time value.
ValueType value_type(const Value& value);

}  // namespace velmor
