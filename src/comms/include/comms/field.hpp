// The typed values that travel on a link: the type of one field (`FieldType`), one value on the
// link (`LinkValue`) with the texts users see, how a pipeline value becomes a field's value, a
// trigger field's design value, and the naming rules of a node's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor::comms {

// The kinds of a field, in their order; a list's element is Int, Real or Verdict.
enum class FieldKind { Bool, Int, Real, String, Verdict, List };

// The type of one field: a kind, and for a list its element kind and its length (1 to 65535).
// A small value: copy it freely.
struct FieldType {
  FieldKind kind = FieldKind::Bool;
  FieldKind element = FieldKind::Bool;  // lists only
  std::uint16_t length = 0;             // lists only

  static FieldType of(FieldKind kind) { return FieldType{kind, FieldKind::Bool, 0}; }
  static FieldType boolean() { return of(FieldKind::Bool); }
  static FieldType integer() { return of(FieldKind::Int); }
  static FieldType real() { return of(FieldKind::Real); }
  static FieldType string() { return of(FieldKind::String); }
  static FieldType verdict() { return of(FieldKind::Verdict); }
  // A list of `element` holding `length` values. The element is tested before the length.
  static Result<FieldType> list_of(FieldType element, std::int64_t length);

  bool is_list() const { return kind == FieldKind::List; }
  // The element's type of a list.
  FieldType element_type() const { return of(element); }

  // "bool", "int", "real", "string", "verdict"; a list answers its element's name.
  std::string_view name() const;
  // The name, or for a list "a list of 24 real".
  std::string text() const;
  // The name, or for a list "real[24]".
  std::string describe() const;
  // The pipeline type a value of this field has: real is f32, verdict is status, a list an array.
  ValueType value_type() const;
  // How many 16-bit registers a value takes in a Modbus image: bool and verdict 1, int and real
  // 2, string 16, a list its length times its element's count.
  std::uint32_t register_count() const;

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

struct LinkValue;

struct LinkList {
  std::vector<LinkValue> items;

  friend bool operator==(const LinkList&, const LinkList&);
};

// The kinds of a link value, in their order. A verdict travels as an Int: none 0, pass 1, warn 2,
// fail 3.
enum class LinkValueKind { Bool, Int, Real, Str, List };

using LinkValueVariant = std::variant<bool, std::int64_t, double, std::string, LinkList>;

// One value on a link. It owns its text and its elements; a copy is a deep copy. Made through
// the named constructors, so that a text never silently becomes a truth value.
struct LinkValue {
  LinkValueVariant data;

  static LinkValue boolean(bool b) {
    return LinkValue{LinkValueVariant(std::in_place_index<0>, b)};
  }
  static LinkValue integer(std::int64_t n) {
    return LinkValue{LinkValueVariant(std::in_place_index<1>, n)};
  }
  static LinkValue real(double x) { return LinkValue{LinkValueVariant(std::in_place_index<2>, x)}; }
  static LinkValue str(std::string s) {
    return LinkValue{LinkValueVariant(std::in_place_index<3>, std::move(s))};
  }
  static LinkValue list(std::vector<LinkValue> items);
  // The value a field holds when nothing was given: false, 0, 0.0, "", verdict none (Int 0), or
  // `length` zeros of a list's element.
  static LinkValue zero(FieldType type);

  LinkValueKind kind() const { return static_cast<LinkValueKind>(data.index()); }
  bool as_bool() const { return std::get<bool>(data); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data); }
  double as_real() const { return std::get<double>(data); }
  const std::string& as_str() const { return std::get<std::string>(data); }
  const std::vector<LinkValue>& as_list() const { return std::get<LinkList>(data).items; }

  // The text of messages: TRUE/FALSE, decimal whole numbers, reals in their shortest form
  // without exponent ("3", "12.5"), texts in double quotes with escapes, lists as "[a, b]".
  std::string text() const;
  // The pipeline value: a Real becomes a plain Scalar, a List an Array.
  Value to_value() const;

  friend bool operator==(const LinkValue& a, const LinkValue& b) { return a.data == b.data; }
};

inline bool operator==(const LinkList& a, const LinkList& b) {
  return a.items == b.items;
}
inline LinkValue LinkValue::list(std::vector<LinkValue> items) {
  return LinkValue{LinkValueVariant(std::in_place_index<4>, LinkList{std::move(items)})};
}

// The display texts of `values`, in order.
std::vector<std::string> link_value_texts(std::span<const LinkValue> values);

// The link value a pipeline value sends into a field of this type; none when it cannot go there.
std::optional<LinkValue> to_field_value(FieldType type, const Value& value);

// What a field sends and the text that says so (or says why nothing is sent).
struct FieldEncoding {
  std::optional<LinkValue> value;
  std::string text;
};
FieldEncoding encode_field(FieldType type, const Value& value);

// A trigger field's design value, as the inspection's settings write it.
Result<LinkValue> parse_design_value(FieldType type, const toml::Value& design);

// The naming rules over a node's fields, in order; the first broken rule fails. `extra` are
// reserved names beside the handshake's own.
Status check_field_names(std::span<const std::string> names,
                         std::span<const std::string_view> extra = {});

// A whole number written as an optional sign and decimal digits that fit 64 bits; none otherwise.
std::optional<std::int64_t> parse_whole_number(std::string_view text);
// A floating-point number in the usual decimal syntax (`12.5`, `12.`, `.5`, `1e3`, `-2.5E-4`), or
// `inf`, `infinity` or `nan` in any letter case, with an optional sign; none otherwise.
std::optional<double> parse_real_number(std::string_view text);
// One to five decimal digits, 0 to 65535 (a port or a register); none otherwise.
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace velmor::comms
