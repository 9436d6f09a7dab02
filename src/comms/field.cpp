/*
 * Holds the rules for the values exchanged with a PLC: which types a field may have, how a value
 * becomes one of them, and how it is shown in messages. An inspection's result goes through
 * to_field_value, and encode_field adds the text to display or the reason why nothing is sent. In
 * the other direction, parse_design_value turns a value written in TOML into a LinkValue, with the
 * number parsers reading quoted text. Values that do not fit a field yield no value or an error,
 * whereas a finite real too large for an int is held at the 64-bit limit.
 */
#include "comms/field.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "toml/inline_text.hpp"

namespace velmor::comms {

namespace {

// This is also the largest number the 16-bit length member can hold, and list_of relies on that
// when it casts.
constexpr std::uint16_t kMaxListLength = 65535;

std::string_view kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "bool";
    case FieldKind::Int:
      return "int";
    case FieldKind::Real:
      return "real";
    case FieldKind::String:
      return "string";
    case FieldKind::Verdict:
      return "verdict";
    case FieldKind::List:
      break;
  }
  return "list";
}

// ASCII digits only, independent of the locale. Unlike std::isdigit it takes a negative char
// without undefined behaviour.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Covers the control characters below the space, DEL, and the range 0x80 to 0x9F.
bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Writes lower-case digits without padding, so 0x1B becomes 1b. A 32-bit number needs at most 8 of
// the 16 places.
void append_hex(std::string& out, std::uint32_t n) {
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, n, 16);
  out.append(digits, r.ptr);
}

// x rounded half away from zero, saturating at the 64-bit limits; none when x is not finite.
std::optional<std::int64_t> saturating_round(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  const double r = std::round(x);
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // The comparison is strict on this side because -2^63 is itself a valid 64-bit integer, while
  // 2^63 is not.
  if (r < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// These numbers are what the PLC program sees, and the advice in the ADS link's declare_as spells
// them out, so the two must stay in step.
std::int64_t verdict_code(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass:
      return 1;
    case Verdict::warn:
      return 2;
    case Verdict::fail:
      return 3;
    case Verdict::none:
      break;
  }
  return 0;
}

}  // namespace

// ---- FieldType ----

Result<FieldType> FieldType::list_of(FieldType element, std::int64_t length) {
  // Only these three kinds can be elements, so a list cannot contain a list. The functions below
  // that recurse into element_type() rely on this to stop after one step.
  if (element.kind != FieldKind::Int && element.kind != FieldKind::Real &&
      element.kind != FieldKind::Verdict) {
    const char* reason =
        element.kind == FieldKind::Bool
            ? "A Logix controller packs a BOOL array into 32-bit words, so it would not be the "
              "same list on every protocol; send a list of int, 1 or 0."
            : "Send each string as a field of its own.";
    return Error("a list of " + std::string(element.name()) +
                 " is not built: a list is of int, real or verdict, such as `{ name = \"SlotX\", "
                 "type = \"real\", length = 24, value = \"order.x\" }`. " +
                 reason);
  }
  // Tested while the length still has 64 bits; the cast below would turn 65536 into 0.
  if (length < 1 || length > kMaxListLength) {
    return Error("`length` is how many the PLC's array holds, 1 to " +
                 std::to_string(kMaxListLength) + ", and this is " + std::to_string(length) +
                 ". Leave it out for a single value.");
  }
  return FieldType{FieldKind::List, element.kind, static_cast<std::uint16_t>(length)};
}

// For a list this is the name of the element, which text() and describe() wrap in their own way.
std::string_view FieldType::name() const {
  return kind_name(is_list() ? element : kind);
}

// For messages in running text: "a list of 24 real".
std::string FieldType::text() const {
  if (!is_list()) return std::string(name());
  return "a list of " + std::to_string(length) + " " + std::string(name());
}

// The compact form: "real[24]".
std::string FieldType::describe() const {
  if (!is_list()) return std::string(name());
  return std::string(name()) + "[" + std::to_string(length) + "]";
}

// Maps a field to the value type it corresponds to. A real is a 32-bit float here although
// LinkValue holds a double, and a verdict is a status and not an integer. The length of a list is
// not part of the result.
ValueType FieldType::value_type() const {
  switch (kind) {
    case FieldKind::Bool:
      return ValueType::of(ValueTypeKind::Bool);
    case FieldKind::Int:
      return ValueType::of(ValueTypeKind::Int);
    case FieldKind::Real:
      return ValueType::f32();
    case FieldKind::String:
      return ValueType::of(ValueTypeKind::String);
    case FieldKind::Verdict:
      return ValueType::of(ValueTypeKind::Status);
    case FieldKind::List:
      break;
  }
  return ValueType::array(element_type().value_type());
}

// A list takes its length times the registers of one element: 24 reals need 48. The longest list
// of int needs 131070, which is why the result has 32 bits while the length has 16.
std::uint32_t FieldType::register_count() const {
  switch (kind) {
    case FieldKind::Bool:
    case FieldKind::Verdict:
      return 1;
    case FieldKind::Int:
    case FieldKind::Real:
      return 2;
    case FieldKind::String:
      return 16;
    case FieldKind::List:
      break;
  }
  return static_cast<std::uint32_t>(length) * element_type().register_count();
}

// ---- LinkValue ----

LinkValue LinkValue::zero(FieldType type) {
  // The zero of a verdict is the code 0, which stands for none. A list is filled to its full
  // length with the zero of its element.
  switch (type.kind) {
    case FieldKind::Bool:
      return boolean(false);
    case FieldKind::Int:
    case FieldKind::Verdict:
      return integer(0);
    case FieldKind::Real:
      return real(0.0);
    case FieldKind::String:
      return str("");
    case FieldKind::List:
      break;
  }
  return list(std::vector<LinkValue>(type.length, zero(type.element_type())));
}

// Shows a value for messages. Texts are quoted and escaped, so an empty one stays visible and a
// line feed cannot break the message; list items go through this same method.
std::string LinkValue::text() const {
  switch (kind()) {
    case LinkValueKind::Bool:
      return as_bool() ? "TRUE" : "FALSE";
    case LinkValueKind::Int:
      return std::to_string(as_int());
    case LinkValueKind::Real:
      return number_text(as_real());
    case LinkValueKind::Str: {
      const std::string& s = as_str();
      std::string out = "\"";
      std::size_t pos = 0;
      while (pos < s.size()) {
        // utf8_next moves `pos` past the character it returns, and the loop depends on that to
        // end.
        const char32_t cp = utf8_next(s, pos);
        switch (cp) {
          case U'"':
            out += "\\\"";
            break;
          case U'\\':
            out += "\\\\";
            break;
          case U'\0':
            out += "\\0";
            break;
          case U'\t':
            out += "\\t";
            break;
          case U'\n':
            out += "\\n";
            break;
          case U'\r':
            out += "\\r";
            break;
          default:
            if (is_control(cp)) {
              out += "\\u{";
              append_hex(out, static_cast<std::uint32_t>(cp));
              out += "}";
            } else {
              utf8_append(out, cp);
            }
        }
      }
      return out + "\"";
    }
    case LinkValueKind::List:
      break;
  }
  std::string out = "[";
  bool first = true;
  for (const LinkValue& item : as_list()) {
    if (!first) out += ", ";
    first = false;
    out += item.text();
  }
  return out + "]";
}

// A real becomes a number without a dimension. A verdict comes back as its integer code, because
// LinkValue keeps no trace of its having been one.
Value LinkValue::to_value() const {
  switch (kind()) {
    case LinkValueKind::Bool:
      return Value(as_bool());
    case LinkValueKind::Int:
      return Value(as_int());
    case LinkValueKind::Real:
      return Value(Scalar{as_real(), Dimension{}, false});
    case LinkValueKind::Str:
      return Value(as_str());
    case LinkValueKind::List:
      break;
  }
  Array array;
  array.items.reserve(as_list().size());
  for (const LinkValue& item : as_list()) array.items.push_back(item.to_value());
  return Value(std::move(array));
}

// ---- Field values ----

std::optional<LinkValue> to_field_value(FieldType type, const Value& value) {
  // Converts a value to what the field sends, or gives nothing if the field cannot carry it. A
  // list that is too long is refused and a shorter one filled up: 3 items for a length of 5 are
  // followed by two zeros.
  if (type.is_list()) {
    if (value.kind() != ValueKind::Array) return std::nullopt;
    const std::vector<Value>& items = std::get<Array>(value).items;
    if (items.size() > type.length) return std::nullopt;
    const FieldType element = type.element_type();
    std::vector<LinkValue> out;
    out.reserve(type.length);
    for (const Value& item : items) {
      // One item that cannot be converted voids the whole list. Leaving it out would shift every
      // later item to the wrong place.
      std::optional<LinkValue> converted = to_field_value(element, item);
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    out.resize(type.length, LinkValue::zero(element));
    return LinkValue::list(std::move(out));
  }
  // For single values the kind of the source decides first, then the kind of the field. A pair
  // that is not listed gives nothing, as does an absent value.
  switch (value.kind()) {
    case ValueKind::Bool: {
      const bool b = std::get<bool>(value);
      if (type.kind == FieldKind::Bool) return LinkValue::boolean(b);
      if (type.kind == FieldKind::Int) return LinkValue::integer(b ? 1 : 0);
      if (type.kind == FieldKind::String) return LinkValue::str(b ? "true" : "false");
      return std::nullopt;
    }
    case ValueKind::Int: {
      const std::int64_t n = std::get<std::int64_t>(value);
      if (type.kind == FieldKind::Int) return LinkValue::integer(n);
      // A double is exact for whole numbers up to 2^53; larger ones may be rounded to a neighbour.
      if (type.kind == FieldKind::Real) return LinkValue::real(static_cast<double>(n));
      if (type.kind == FieldKind::String) return LinkValue::str(std::to_string(n));
      return std::nullopt;
    }
    case ValueKind::Scalar: {
      const double x = std::get<Scalar>(value).value;
      // Rounds to the nearest whole number instead of cutting: 2.7 is sent as 3. Infinity and NaN
      // have no integer and give nothing.
      if (type.kind == FieldKind::Int) {
        std::optional<std::int64_t> n = saturating_round(x);
        if (!n) return std::nullopt;
        return LinkValue::integer(*n);
      }
      if (type.kind == FieldKind::Real) {
        // Infinity and NaN are not sent to a real field either.
        if (!std::isfinite(x)) return std::nullopt;
        return LinkValue::real(x);
      }
      if (type.kind == FieldKind::String) return LinkValue::str(number_text(x));
      return std::nullopt;
    }
    case ValueKind::Str:
      if (type.kind == FieldKind::String) return LinkValue::str(std::get<std::string>(value));
      return std::nullopt;
    // A verdict goes out as its word or its code, depending on the field. A plain int field gets
    // nothing; the field has to be declared as a verdict to receive the code.
    case ValueKind::Status: {
      const Verdict verdict = std::get<Verdict>(value);
      if (type.kind == FieldKind::String) return LinkValue::str(std::string(verdict_word(verdict)));
      if (type.kind == FieldKind::Verdict) return LinkValue::integer(verdict_code(verdict));
      return std::nullopt;
    }
    case ValueKind::RunStatus:
      // True for ok alone; every other run status is sent as false. No other kind of field takes a
      // run status.
      if (type.kind == FieldKind::Bool) {
        return LinkValue::boolean(std::get<RunStatus>(value) == RunStatus::ok);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> link_value_texts(std::span<const LinkValue> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const LinkValue& value : values) texts.push_back(value.text());
  return texts;
}

// Pairs the converted value with the text that describes it. When nothing can be sent, the text
// says why, which to_field_value alone cannot tell; the list checks below therefore repeat its
// conditions one at a time.
FieldEncoding encode_field(FieldType type, const Value& value) {
  if (!type.is_list()) {
    std::optional<LinkValue> sent = to_field_value(type, value);
    std::string text = sent ? sent->text() : std::string("(nothing)");
    return {std::move(sent), std::move(text)};
  }
  // Comes before the test of the kind, so that a missing value is not reported as one of the wrong
  // type.
  if (value.is_absent()) return {std::nullopt, "(nothing)"};
  if (value.kind() != ValueKind::Array) {
    return {std::nullopt, "(nothing: this is " + value_type_name(velmor::value_type(value)) +
                              ", and the field sends a list)"};
  }
  const std::vector<Value>& items = std::get<Array>(value).items;
  const std::string length = std::to_string(type.length);
  if (items.size() > type.length) {
    return {std::nullopt, "(nothing: " + std::to_string(items.size()) + " found, and `length` is " +
                              length + ". Sending the first " + length +
                              " would be a wrong answer that looks right; raise `length`, and "
                              "the PLC's array with it)"};
  }
  const FieldType element = type.element_type();
  // Tries each item alone to find the first that fails; the message counts from 1. Once the loop
  // is through, the conversion of the whole list below is bound to succeed, which is why its
  // result is used without a test.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (to_field_value(element, items[i])) continue;
    const std::string reason = items[i].is_absent()
                                   ? std::string("has no value")
                                   : "is " + value_type_name(velmor::value_type(items[i])) +
                                         ", and the list is of " + std::string(element.name());
    return {std::nullopt, "(nothing: item " + std::to_string(i + 1) + " of " +
                              std::to_string(items.size()) + " " + reason + ")"};
  }
  std::optional<LinkValue> sent = to_field_value(type, value);
  // Refers into `sent`, so it may be used only until the return statement moves that away.
  const std::vector<LinkValue>& sent_items = sent->as_list();
  std::string text;
  if (items.size() == type.length) {
    text = sent->text();
  } else {
    // The filled-up part is summarised, not written out. Two ints for a length of 5 read "[4, 7,
    // then 0 for the other 3]", and an empty list reads "[0 for all 5]".
    const std::string zero = LinkValue::zero(element).text();
    if (items.empty()) {
      text = "[" + zero + " for all " + length + "]";
    } else {
      text = "[";
      const std::vector<std::string> texts =
          link_value_texts(std::span(sent_items).first(items.size()));
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) text += ", ";
        text += texts[i];
      }
      text +=
          ", then " + zero + " for the other " + std::to_string(type.length - items.size()) + "]";
    }
  }
  return {std::move(sent), std::move(text)};
}

// Takes an optional sign and decimal digits, nothing else. Surrounding spaces are refused, so
// callers trim first.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size()) return std::nullopt;
  // Checking every character after the sign also refuses a second sign, which from_chars would
  // accept in "+-5".
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  // from_chars takes a leading minus but no plus; keep the minus so that the lowest value reads.
  const char* first = text.data() + (negative ? 0 : start);
  std::int64_t n = 0;
  const auto r = std::from_chars(first, text.data() + text.size(), n);
  // A number outside the 64-bit range, such as 9223372036854775808, gives no value rather than the
  // nearest limit.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<std::uint16_t> parse_decimal_u16(std::string_view text) {
  // Five digits make at most 99999, so the sum below cannot overflow. Leading zeros count towards
  // the five: 00080 is read as 80, but 000080 is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

// Checks the whole syntax by hand before strtod sees the text, because strtod would also take
// leading spaces and hexadecimal numbers and would stop quietly at trailing characters.
std::optional<double> parse_real_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);
  if (ascii_equal_ignoring_case(rest, "inf") || ascii_equal_ignoring_case(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // The sign is dropped here, so "-nan" gives the same value as "nan".
  if (ascii_equal_ignoring_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] | . digits, then an optional exponent.
  std::size_t j = i;
  // Digits are counted on each side of the point, and one in total is enough: "5." and ".5" are
  // numbers, a lone "." is not.
  std::size_t int_digits = 0;
  while (j < text.size() && is_digit(text[j])) ++j, ++int_digits;
  std::size_t frac_digits = 0;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && is_digit(text[j])) ++j, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < text.size() && is_digit(text[j])) ++j, ++exp_digits;
    // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  if (j != text.size()) return std::nullopt;
  // strtod reads this syntax and gives infinity or zero past the range of a double, as wanted;
  // the program never changes the C locale, so the decimal point is a point.
  const std::string copy(text.substr(i));
  // The copy supplies the terminating zero that strtod needs and a string_view may lack. It starts
  // after the sign, which is put back below; "-0" thus becomes negative zero.
  double x = std::strtod(copy.c_str(), nullptr);
  return negative ? -x : x;
}

// ---- Design values ----

Result<LinkValue> parse_design_value(FieldType type, const toml::Value& design) {
  // Verdicts and lists are turned away first, so each kind that reaches the switch sets its own
  // hint for the closing error.
  if (type.kind == FieldKind::Verdict) {
    return Error("a verdict is something an inspection sends, not something it is asked with");
  }
  if (type.is_list()) {
    return Error("a list is something an inspection sends, not something it is asked with");
  }
  const char* hint = "";
  switch (type.kind) {
    case FieldKind::Bool:
      if (design.is_boolean()) return LinkValue::boolean(design.as_boolean());
      if (design.is_string()) {
        // The words are also accepted in quotes, in any case and with spaces around them. The
        // numbers 1 and 0 are not.
        const std::string t = trim(design.as_string());
        if (ascii_equal_ignoring_case(t, "true")) return LinkValue::boolean(true);
        if (ascii_equal_ignoring_case(t, "false")) return LinkValue::boolean(false);
      }
      hint = "true or false";
      break;
    case FieldKind::Int:
      if (design.is_integer()) return LinkValue::integer(design.as_integer());
      if (design.is_string()) {
        // A quoted " 2 " is read as 2. A TOML float is refused even when it is whole, such as 2.0,
        // and is not rounded.
        if (auto n = parse_whole_number(trim(design.as_string()))) return LinkValue::integer(*n);
      }
      hint = "a whole number, such as 2";
      break;
    case FieldKind::Real:
      // A whole number is welcome for a real field: 12 becomes 12.0.
      if (design.is_integer()) return LinkValue::real(static_cast<double>(design.as_integer()));
      if (design.is_float()) return LinkValue::real(design.as_float());
      if (design.is_string()) {
        if (auto x = parse_real_number(trim(design.as_string()))) return LinkValue::real(*x);
      }
      hint = "a number, such as 12.5";
      break;
    case FieldKind::String:
      // The text is taken exactly as written, with its spaces. A number without quotes is refused
      // and not turned into text.
      if (design.is_string()) return LinkValue::str(design.as_string());
      hint = "text in quotes";
      break;
    default:
      break;
  }
  return Error("this is " + toml_inline_text(design) + ", and the field is " +
               std::string(type.name()) + ". Write " + hint + ".");
}

// ---- Field names ----

Status check_field_names(std::span<const std::string> names,
                         std::span<const std::string_view> extra) {
  // Each name is checked for its form, then against the reserved names, then against the names
  // before it; the first problem ends the check. `extra` lets the caller reserve further names.
  static constexpr std::string_view kHandshake[] = {"Trigger", "Busy", "Done", "ResultValid"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    bool well_formed = !name.empty();
    for (std::size_t k = 0; k < name.size() && well_formed; ++k) {
      const char c = name[k];
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      // Digits are allowed from the second character on, so part_1 passes and 1part does not. An
      // underscore counts as a letter and may come first.
      well_formed = letter || (k > 0 && is_digit(c));
    }
    if (!well_formed) {
      return Error("'" + name +
                   "' cannot be a field name. A field is a variable on the PLC too, so it is "
                   "letters, digits and `_`, starting with a letter: `part_id`, `nRecipe`.");
    }
    auto taken = [&](std::string_view reserved) -> Status {
      // Case is ignored, so "busy" collides with "Busy" just as it would on the PLC.
      if (!ascii_equal_ignoring_case(name, reserved)) return ok();
      return Error("'" + name + "' is taken: `" + std::string(reserved) +
                   "` is part of the handshake, which the engine reads and writes itself. Call "
                   "the field something else.");
    };
    for (std::string_view reserved : kHandshake) VELMOR_CHECK(taken(reserved));
    for (std::string_view reserved : extra) VELMOR_CHECK(taken(reserved));
    // Looking back at earlier names alone compares each pair once. The message quotes the later of
    // the two spellings.
    for (std::size_t k = 0; k < i; ++k) {
      if (ascii_equal_ignoring_case(names[k], name)) {
        return Error("two fields are called '" + name +
                     "'. A PLC tells names apart without case, so these are one variable there.");
      }
    }
  }
  return ok();
}

}  // namespace velmor::comms
