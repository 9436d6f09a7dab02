/*
 * Describes values by type and decides which types fit where. The factory functions start from
 * `of` and fill in only the parts their kind uses; naming, comparison and lookup then read just
 * those parts. value_type derives a type from a run-time value, and type_accepts checks a produced
 * type against a wanted one. value_type_at_path follows paths like those of value_list_read, on
 * types instead of values.
 */
#include "value/value_type.hpp"

#include <fmt/format.h>

namespace velmor {

ValueType ValueType::of(ValueTypeKind kind) {
  ValueType type;
  type.kind = kind;
  return type;
}

ValueType ValueType::f32(Dimension dim) {
  ValueType type = of(ValueTypeKind::F32);
  type.dim = dim;
  return type;
}

ValueType ValueType::enumeration(std::string name) {
  ValueType type = of(ValueTypeKind::Enum);
  type.enum_name = std::move(name);
  return type;
}

ValueType ValueType::array(ValueType element) {
  ValueType type = of(ValueTypeKind::Array);
  // The element type is the single entry of the vector that a union fills with its members, which
  // lets value_type_eq compare both kinds with one loop.
  type.items.push_back(std::move(element));
  return type;
}

ValueType ValueType::record() {
  return record({});
}

ValueType ValueType::record(std::vector<TypeField> fields) {
  ValueType type = of(ValueTypeKind::Record);
  type.fields = std::move(fields);
  return type;
}

ValueType ValueType::union_of(std::vector<ValueType> members) {
  ValueType type = of(ValueTypeKind::Union);
  // Members are kept in the order given; duplicates are not merged and nested unions are not
  // flattened.
  type.items = std::move(members);
  return type;
}

bool operator==(const ValueType& a, const ValueType& b) {
  return value_type_eq(a, b);
}

std::string value_type_name(const ValueType& type) {
  switch (type.kind) {
    case ValueTypeKind::Any:
      return "any";
    case ValueTypeKind::Bool:
      return "bool";
    case ValueTypeKind::Int:
      return "int";
    case ValueTypeKind::F32:
      // Units are named as if uncalibrated, so a length is "f32<px>" even when the value it came
      // from is in millimetres. A dimension without units text, such as a count, is plain "f32".
      if (auto units = units_text(type.dim, false)) return fmt::format("f32<{}>", *units);
      return "f32";
    case ValueTypeKind::String:
      return "string";
    case ValueTypeKind::Point:
      return "point";
    case ValueTypeKind::Region:
      return "region";
    case ValueTypeKind::Fixture:
      return "fixture";
    case ValueTypeKind::Transform:
      return "transform";
    case ValueTypeKind::Image:
      return "image";
    case ValueTypeKind::LabelMap:
      return "label_map";
    case ValueTypeKind::Status:
      return "status";
    case ValueTypeKind::RunStatus:
      return "run_status";
    case ValueTypeKind::Enum:
      return type.enum_name;
    case ValueTypeKind::Array:
      return fmt::format("array<{}>", value_type_name(type.element()));
    case ValueTypeKind::Record:
      return "record";
    case ValueTypeKind::Union: {
      std::string name;
      for (const ValueType& member : type.items) {
        if (!name.empty()) name += " | ";
        name += value_type_name(member);
      }
      return name;
    }
  }
  return "any";
}

// Equality is by structure, and order counts: image | label_map differs from label_map | image,
// and so do two records with the same fields in another order. type_accepts is the looser test,
// which ignores both orders.
bool value_type_eq(const ValueType& a, const ValueType& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueTypeKind::F32:
      return a.dim == b.dim;
    case ValueTypeKind::Enum:
      return a.enum_name == b.enum_name;
    case ValueTypeKind::Array:
    case ValueTypeKind::Union:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!value_type_eq(a.items[i], b.items[i])) return false;
      }
      return true;
    case ValueTypeKind::Record:
      if (a.fields.size() != b.fields.size()) return false;
      for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].name != b.fields[i].name) return false;
        if (!value_type_eq(a.fields[i].type, b.fields[i].type)) return false;
      }
      return true;
    default:
      // The other kinds have no parts to compare, so the same kind is enough.
      return true;
  }
}

// Tells whether a value of the produced type may go where the wanted type is expected. The order
// of the tests matters: `any` on either side settles it, then a wanted union is tried, and only
// then are arrays, records and produced unions taken apart. What is left must be equal, so an int
// is not accepted where an f32 is wanted.
bool type_accepts(const ValueType& produced, const ValueType& wanted) {
  if (produced.kind == ValueTypeKind::Any || wanted.kind == ValueTypeKind::Any) return true;
  if (wanted.kind == ValueTypeKind::Union) {
    for (const ValueType& member : wanted.items) {
      if (type_accepts(produced, member)) return true;
    }
    // A produced union is accepted member by member, so that image | label_map is accepted where
    // image | label_map is wanted (no single member of the wanted union accepts it whole).
    if (produced.kind != ValueTypeKind::Union) return false;
  }
  if (produced.kind == ValueTypeKind::Array) {
    if (wanted.kind != ValueTypeKind::Array) return false;
    // Elements follow the same loose rules, so array<any>, the type of an empty array, fits every
    // wanted array.
    return type_accepts(produced.element(), wanted.element());
  }
  // This holds one way only: a bool is not accepted where a run status is wanted.
  if (produced.kind == ValueTypeKind::RunStatus && wanted.kind == ValueTypeKind::Bool) return true;
  if (produced.kind == ValueTypeKind::Record) {
    if (wanted.kind != ValueTypeKind::Record) return false;
    // Each wanted field must be found by name with an acceptable type; further produced fields are
    // ignored. A wanted record without fields, as ValueType::record() makes, therefore accepts
    // every record.
    for (const TypeField& want : wanted.fields) {
      bool found = false;
      for (const TypeField& have : produced.fields) {
        if (have.name == want.name && type_accepts(have.type, want.type)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  if (produced.kind == ValueTypeKind::Union) {
    // The value could be of any member's type, so all of them must fit: int | string is not
    // accepted where int is wanted.
    for (const ValueType& member : produced.items) {
      if (!type_accepts(member, wanted)) return false;
    }
    return true;
  }
  return value_type_eq(produced, wanted);
}

// The names and types here mirror what value_member reads from points, fixtures and images; a
// change to one side needs the same change on the other. A record type gives nothing, even for a
// field it lists.
std::optional<ValueType> value_type_member(const ValueType& type, std::string_view name) {
  switch (type.kind) {
    case ValueTypeKind::Point:
      if (name == "x" || name == "y") return ValueType::f32({.length = 1});
      return std::nullopt;
    case ValueTypeKind::Fixture:
      if (name == "x" || name == "y") return ValueType::f32({.length = 1});
      if (name == "angle") return ValueType::f32({.angle = 1});
      if (name == "ambiguous") return ValueType::of(ValueTypeKind::Bool);
      return std::nullopt;
    case ValueTypeKind::Image:
      if (name == "red" || name == "green" || name == "blue") {
        return ValueType::of(ValueTypeKind::Image);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<ValueType> value_type_at_path(const ValueType& type,
                                            std::span<const std::string> path) {
  if (path.empty()) return type;
  // Strips one array layer, types the rest of the path on the element and puts the array back:
  // `[]`, `x` on array<point> gives array<f32<px>>. On a type that is not an array, `[]` goes on
  // to value_type_member, which knows no such name.
  if (type.kind == ValueTypeKind::Array && path.front() == "[]") {
    auto inner = value_type_at_path(type.element(), path.subspan(1));
    if (!inner) return std::nullopt;
    return ValueType::array(*std::move(inner));
  }
  auto member = value_type_member(type, path.front());
  if (!member) return std::nullopt;
  return value_type_at_path(*member, path.subspan(1));
}

ValueType value_type(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Absent:
      // Nothing is known of a missing value's type, and as `any` it passes type_accepts
      // everywhere.
      return ValueType::any();
    case ValueKind::Bool:
      return ValueType::of(ValueTypeKind::Bool);
    case ValueKind::Int:
      return ValueType::of(ValueTypeKind::Int);
    case ValueKind::Scalar:
      // Only the dimension is kept, so pixel and millimetre lengths have equal types.
      return ValueType::f32(std::get<Scalar>(value).dim);
    case ValueKind::Str:
      return ValueType::of(ValueTypeKind::String);
    case ValueKind::Point:
      return ValueType::of(ValueTypeKind::Point);
    case ValueKind::Region:
      return ValueType::of(ValueTypeKind::Region);
    case ValueKind::Fixture:
      return ValueType::of(ValueTypeKind::Fixture);
    case ValueKind::Transform:
      return ValueType::of(ValueTypeKind::Transform);
    case ValueKind::Image:
      return ValueType::of(ValueTypeKind::Image);
    case ValueKind::LabelMap:
      return ValueType::of(ValueTypeKind::LabelMap);
    case ValueKind::Status:
      return ValueType::of(ValueTypeKind::Status);
    case ValueKind::RunStatus:
      return ValueType::of(ValueTypeKind::RunStatus);
    case ValueKind::DomainStatus:
      return ValueType::enumeration(value_get<DomainStatus>(value).enum_name);
    case ValueKind::Array: {
      const auto& items = std::get<Array>(value).items;
      // The first item speaks for the whole array: an int followed by a string still gives
      // array<int>. An empty array has no item to ask and gives array<any>.
      return ValueType::array(items.empty() ? ValueType::any() : value_type(items.front()));
    }
    case ValueKind::Record: {
      std::vector<TypeField> fields;
      for (const RecordField& field : std::get<Record>(value).fields) {
        fields.push_back({field.name, value_type(field.value)});
      }
      return ValueType::record(std::move(fields));
    }
  }
  return ValueType::any();
}

}  // namespace velmor
