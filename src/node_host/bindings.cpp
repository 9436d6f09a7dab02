/*
 * Turns a node's manifest into the Rust source that the node is compiled against: its enums, the
 * Settings, Params and Outputs structs, and the impls that read a request and write an answer.
 * generate_bindings first maps each input, parameter and port to a record of Rust name, type and
 * reader expression, then checks that no two names meet, and only then writes the structs. A type
 * that has no Rust counterpart, or a clash of names, comes back as an Error in place of any
 * source. Manifest names are respelled in three ways, as a field name, a type name or a quoted
 * literal, and every place that mentions one name must use the same respelling.
 */
#include "node_host/bindings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "base/utf8.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/buildable_manifest.hpp"
#include "package/paths.hpp"
#include "value/units.hpp"

namespace velmor::node_host {

namespace {

// Words that bindings_field_name may not return as they are. Lower case is enough, because the
// name is lowered before it is compared. The size is spelled out: one word more without raising 51
// does not compile, and one word fewer leaves an empty entry that would match an empty name.
constexpr std::array<std::string_view, 51> kReservedWords = {
    "as",     "break",    "const",   "continue", "crate",  "else",  "enum",   "extern",   "false",
    "fn",     "for",      "if",      "impl",     "in",     "let",   "loop",   "match",    "mod",
    "move",   "mut",      "pub",     "ref",      "return", "self",  "static", "struct",   "super",
    "trait",  "true",     "type",    "unsafe",   "use",    "where", "while",  "async",    "await",
    "dyn",    "abstract", "become",  "box",      "do",     "final", "macro",  "override", "priv",
    "typeof", "unsized",  "virtual", "yield",    "try",    "gen"};

// These tests compare plain ranges, so they do not depend on the locale as the <cctype> functions
// do, and each byte of a multi-byte UTF-8 character fails all of them.
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || is_ascii_lower(c) || is_ascii_upper(c);
}

// Characters a Rust string literal writes as \u{...}: the controls and the invisible formatting
// characters.
bool prints(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp == 0xad) return false;
  // Zero-width characters and direction marks, then the line and paragraph separators with the
  // bidirectional embeddings and overrides. Written raw, they would be unseen in the generated
  // source or change the order in which it is displayed.
  if ((cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e)) return false;
  if ((cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff) return false;
  return true;
}

// The inside of a Rust string literal for the text, without its quotes.
std::string escaped(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // utf8_next moves `pos` past the character it returns, and that is what ends the loop.
    const char32_t cp = utf8_next(text, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      // Rust has no octal escapes, so a digit that follows in the text cannot be taken as part of
      // `\0`.
      case 0:
        out += "\\0";
        break;
      default:
        if (prints(cp)) {
          utf8_append(out, cp);
        } else {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out += buffer;
        }
    }
  }
  return out;
}

// No type suffix is written, so Rust takes the type from where the literal stands. The smallest
// value works too, as Rust accepts -9223372036854775808 for an i64.
std::string integer_literal(std::int64_t value) {
  return std::to_string(value);
}

// The documentation text as "/// " lines at the indentation.
std::string doc_comment_lines(const std::optional<std::string>& text, std::string_view indent) {
  std::string out;
  // Absent and empty text both give no lines, so callers append the result without asking first.
  if (!text || text->empty()) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On the last line `end` is npos, and substr then takes all that is left.
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.append(indent).append("/// ").append(line).append("\n");
    if (end == std::string_view::npos) break;
    // A newline at the very end leaves `rest` empty and stops the loop, so "a\n" gives one line
    // and no blank one after it.
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Names the SDK type for a physical dimension, with a short name for the common ones and the
// general Quantity for the rest.
std::string quantity_type(const Dimension& d) {
  // Copies one exponent into a fresh Dimension and compares the whole, so it holds just when every
  // other exponent is at its default. Length 1 with time -1 therefore fails the test for Length.
  const auto only = [&](std::int8_t Dimension::*member) {
    Dimension one;
    one.*member = d.*member;
    return one == d;
  };
  if (d == Dimension{}) return "Ratio";
  if (only(&Dimension::length) && d.length == 1) return "Length";
  if (only(&Dimension::length) && d.length == 2) return "Area";
  if (only(&Dimension::angle) && d.angle == 1) return "Angle";
  if (only(&Dimension::time) && d.time == 1) return "Time";
  if (only(&Dimension::intensity) && d.intensity == 1) return "Intensity";
  if (only(&Dimension::count) && d.count == 1) return "Count";
  // Length 1 and time -1 with the others 0 gives `Quantity<1, 0, -1, 0, 0>`. The order of the
  // arguments is part of the generated source. to_string promotes the int8_t exponents to int, so
  // they come out as numbers and not as characters.
  return "Quantity<" + std::to_string(d.length) + ", " + std::to_string(d.angle) + ", " +
         std::to_string(d.time) + ", " + std::to_string(d.intensity) + ", " +
         std::to_string(d.count) + ">";
}

// One field of the generated Params struct, built from an input, a parameter or the fixed `frame`.
struct ParamsField {
  std::string name;
  std::string type;
  // A Rust expression that fetches the value, pasted into from_request where the request is called
  // `r`. It carries its own `?` where reading can fail.
  std::string reader;
  std::optional<std::string> doc;
  // True puts the field into Settings as well as Params. Inputs, regions and `frame` stay out of
  // Settings.
  bool setting = false;
};

// One field of the generated Outputs struct. `port` keeps the manifest's spelling, which is the
// key the answer is stored under, while `name` is the Rust field: port `Max-Width` has the field
// `max_width`.
struct OutputsField {
  std::string port;
  std::string name;
  std::string type;
  std::optional<std::string> doc;
};

// The labels begin an error sentence and keep the manifest's own spelling, so that the author can
// find the entry in node.toml.
std::string input_label(std::string_view name) {
  return "input `" + std::string(name) + "`";
}
std::string param_label(std::string_view path) {
  return "parameter `" + std::string(path) + "`";
}
std::string port_label(std::string_view name) {
  return "port `" + std::string(name) + "`";
}

Result<ParamsField> input_field(const InputDecl& input) {
  ParamsField field{bindings_field_name(input.name), "", "", input.hint, false};
  const std::string literal = bindings_name_literal(input.name);
  // Decided before the types are looked at: a variadic input is a list of named values whatever it
  // accepts, and `required` plays no part in it.
  if (input.variadic) {
    field.type = "Vec<Named>";
    field.reader = "r.list(" + literal + ")?";
    return field;
  }
  // This also turns away an input with no types at all, which the use of types[0] below relies on.
  if (input.types.size() != 1) {
    return Error(input_label(input.name) + " accepts " + std::to_string(input.types.size()) +
                 " types, and a node of your own takes one");
  }
  const toml::Value* dimension = input.dimension ? &*input.dimension : nullptr;
  VELMOR_TRY_ASSIGN(const std::string type,
                    bindings_value_type(input.types[0], dimension, false, input_label(input.name)));
  // A required f32 input `offset` without a dimension becomes `offset: Ratio`, read by
  // `r.input("offset")?`. When it is not required it becomes `Option<Ratio>`, read by
  // `r.optional("offset")?`.
  if (input.required) {
    field.type = type;
    field.reader = "r.input(" + literal + ")?";
  } else {
    field.type = "Option<" + type + ">";
    field.reader = "r.optional(" + literal + ")?";
  }
  return field;
}

// "Some(...)" with the default when `make` can write it, else "None".
template <typename F>
std::string default_text(const std::optional<toml::Value>& value, F&& make) {
  // None has two causes: the manifest gives no default, or the default has a TOML type that `make`
  // turns down. An integer default on a bool parameter gives None and not Some(true).
  if (!value) return "None";
  std::optional<std::string> text = make(*value);
  return text ? "Some(" + *text + ")" : "None";
}

// Serves string and enum parameters alike, since an enum is read as text and becomes a variant
// only in the generated match.
std::optional<std::string> string_default(const toml::Value& value) {
  if (!value.is_string()) return std::nullopt;
  return bindings_name_literal(value.as_string());
}

// The text of one enum parameter's declaration, and the reader of its field.
std::string enum_declaration(const ParamDecl& param, const std::string& type_name) {
  // The leading newline sets a blank line before each enum, as the declarations are appended one
  // after another.
  std::string out = "\n" + doc_comment_lines(param.hint, "");
  out += "#[derive(Debug, Clone, Copy, PartialEq, Eq)]\n";
  out += "pub enum " + type_name + " {\n";
  for (const std::string& value : param.values) {
    // The variant's name loses the original spelling, `left-top` becoming `LeftTop`, so the doc
    // comment keeps the value as the manifest writes it.
    out += "    /// `" + value + "`\n";
    out += "    " + bindings_type_name(value) + ",\n";
  }
  out += "}\n";
  return out;
}

// Gives one match expression. For parameter `mode` with values `on` and `off` and no default it
// starts `match r.text("mode", None)?.as_str() { "on" => Mode::On, "off" => Mode::Off, `, and a
// last arm refuses other text. The variants must be spelled by the same function as in
// enum_declaration, or the generated source does not build.
std::string enum_reader(const ParamDecl& param, const std::string& type_name) {
  std::string arms;
  std::string listed;
  for (const std::string& value : param.values) {
    arms +=
        bindings_name_literal(value) + " => " + type_name + "::" + bindings_type_name(value) + ", ";
    if (!listed.empty()) listed += ", ";
    listed += value;
  }
  // The path and values go into a string literal of the generated code, so they are escaped as
  // the literal needs: a quote in a value must not end it.
  return "match r.text(" + bindings_name_literal(param.path) + ", " +
         default_text(param.default_, string_default) + ")?.as_str() { " + arms +
         "other => refuse!(\"`" + escaped(param.path) + "` is {other:?}, which is not one of " +
         escaped(listed) + "\") }";
}

// Besides the field it returns, an enum parameter appends its declaration to `enums`, which
// generate_bindings writes ahead of the structs.
Result<ParamsField> param_field(const ParamDecl& param, std::string& enums) {
  ParamsField field{bindings_field_name(param.path), "", "", param.hint, true};
  const std::string path = bindings_name_literal(param.path);
  const std::string& type = param.type;
  if (type == "string") {
    field.type = "String";
    field.reader = "r.text(" + path + ", " + default_text(param.default_, string_default) + ")?";
  } else if (type == "bool") {
    field.type = "bool";
    field.reader = "r.flag(" + path + ", " +
                   default_text(param.default_,
                                [](const toml::Value& v) -> std::optional<std::string> {
                                  if (!v.is_boolean()) return std::nullopt;
                                  return v.as_boolean() ? "true" : "false";
                                }) +
                   ")?";
  } else if (type == "f32" || type == "f64") {
    field.type = "f64";
    field.reader =
        "r.number(" + path + ", " +
        default_text(param.default_,
                     [](const toml::Value& v) -> std::optional<std::string> {
                       // A whole number is a fair default for a float parameter: 3 is written as
                       // `3.0`, because Rust does not take the literal `3` for an f64.
                       if (v.is_integer()) {
                         return bindings_float_literal(static_cast<double>(v.as_integer()));
                       }
                       if (v.is_float()) return bindings_float_literal(v.as_float());
                       return std::nullopt;
                     }) +
        ")?";
  } else if (type == "int" || type == "u32" || type == "i32" || type == "u64" || type == "i64") {
    // The five integer types share i64, so the generated field does not show the declared width or
    // sign.
    field.type = "i64";
    field.reader = "r.whole(" + path + ", " +
                   default_text(param.default_,
                                [](const toml::Value& v) -> std::optional<std::string> {
                                  if (!v.is_integer()) return std::nullopt;
                                  return integer_literal(v.as_integer());
                                }) +
                   ")?";
  } else if (type == "enum") {
    // Without values the enum would have no variants, and its reader would refuse every text.
    if (param.values.empty())
      return Error(param_label(param.path) + " is an enum with no `values`");
    // The type is named after the parameter's path, so `edge.mode` gives the enum `EdgeMode`.
    field.type = bindings_type_name(param.path);
    enums += enum_declaration(param, field.type);
    field.reader = enum_reader(param, field.type);
  } else if (type == "region") {
    field.type = "Region";
    field.reader = "r.region(" + path + ")?";
    // Overrides the `true` set at the top: a region is handed to `run` with the part, so it
    // belongs to Params alone.
    field.setting = false;
  } else {
    return Error(param_label(param.path) + " is `" + type +
                 "`, which a node of your own cannot take yet. A parameter is a number (f32), a "
                 "whole number (int), true or false (bool), text (string), a choice (enum) or a "
                 "region.");
  }
  return field;
}

Result<OutputsField> port_field(const PortSpec& port) {
  const std::string label = port_label(port.name);
  if (port.name.find("{n}") != std::string::npos) {
    return Error(label +
                 " is one port per entry of a list, which a node of your own cannot "
                 "declare yet");
  }
  // bindings_value_type would refuse these too. Catching them here lets the message suggest one
  // value per port instead.
  if (port.type.starts_with("array<") || port.type == "record") {
    return Error(label + " is a " + port.type +
                 ", which a node of your own cannot answer with yet. Answer with one value per "
                 "port; a list of found things is not built.");
  }
  const toml::Value* dimension = port.dimension ? &*port.dimension : nullptr;
  // `true` asks for the names used on the answering side, where an image is a `Picture` and a
  // region is `Drawn`.
  VELMOR_TRY_ASSIGN(std::string type, bindings_value_type(port.type, dimension, true, label));
  return OutputsField{port.name, bindings_field_name(port.name), std::move(type),
                      port.guide ? port.guide : port.note};
}

// The first name met a second time, if any.
std::optional<std::string> first_repeat(const std::vector<std::string>& names) {
  // Goes by the order of the list: for a, b, b, a the result is b, the first name whose insertion
  // fails.
  std::set<std::string, std::less<>> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) return name;
  }
  return std::nullopt;
}

// Names that would make the generated source fail to build: two Params fields, two enum types,
// two variants of one enum or two Outputs fields that come out as one name.
Status check_distinct(const Manifest& manifest, const std::vector<ParamsField>& params,
                      const std::vector<OutputsField>& outputs) {
  std::vector<std::string> names;
  // `params` already ends with the `frame` field that generate_bindings adds, so an input named
  // `Frame` is caught here. Inputs and parameters share one struct and are compared together.
  for (const ParamsField& field : params) names.push_back(field.name);
  if (auto repeat = first_repeat(names)) {
    return Error("two settings become the Rust field `" + *repeat +
                 "`; rename one of them in node.toml. `frame` is taken: it is which frame this "
                 "is.");
  }
  std::vector<std::string> enum_types;
  for (const ParamDecl& param : manifest.param) {
    if (param.type != "enum") continue;
    enum_types.push_back(bindings_type_name(param.path));
    std::vector<std::string> variants;
    for (const std::string& value : param.values) variants.push_back(bindings_type_name(value));
    // `low-res` and `low_res` are different values in the manifest but both become `LowRes`.
    if (auto repeat = first_repeat(variants)) {
      return Error("two values of " + param_label(param.path) + " become the Rust variant `" +
                   *repeat + "`; rename one of them in node.toml.");
    }
  }
  // Different fields can still share a type name: `edge.mode` and `edgeMode` give the fields
  // `edge_mode` and `edgemode`, but both give the type `EdgeMode`.
  if (auto repeat = first_repeat(enum_types)) {
    return Error("two enum parameters become the Rust type `" + *repeat +
                 "`; rename one of them in node.toml.");
  }
  // Outputs is a struct of its own, so a port may have the same field name as an input. Without
  // the clear that would count as a clash.
  names.clear();
  for (const OutputsField& field : outputs) names.push_back(field.name);
  if (auto repeat = first_repeat(names)) {
    return Error("two ports become the Rust field `" + *repeat +
                 "`; rename one of them in node.toml.");
  }
  return ok();
}

void line(std::string& out, int depth, std::string_view text) {
  out.append(static_cast<std::size_t>(depth) * 4, ' ').append(text).append("\n");
}

// Writes the impl for either struct from its list of fields, so Settings and Params read a shared
// field by the same expression.
void from_request_impl(std::string& out, std::string_view name,
                       const std::vector<const ParamsField*>& fields) {
  out += "\n";
  line(out, 0, "impl FromRequest for " + std::string(name) + " {");
  // With no fields nothing uses the request, and the underscore keeps rustc from warning about an
  // unused parameter.
  line(out, 1,
       std::string("fn from_request(") + (fields.empty() ? "_r" : "r") +
           ": &Request) -> Result<Self> {");
  line(out, 2, "Ok(" + std::string(name) + " {");
  // Rust evaluates these expressions in the order written, so when several would fail, the first
  // field in the manifest's order gives the error.
  for (const ParamsField* field : fields) line(out, 3, field->name + ": " + field->reader + ",");
  line(out, 2, "})");
  line(out, 1, "}");
  line(out, 0, "}");
}

}  // namespace

// Lowers ASCII letters, keeps digits and puts an underscore for anything else. Different
// identifiers can meet, as `a-b` and `a.b` both give `a_b`, and check_distinct relies on this
// function to find that out.
std::string bindings_field_name(std::string_view identifier) {
  std::string name;
  std::size_t pos = 0;
  while (pos < identifier.size()) {
    const char c = identifier[pos];
    if (is_ascii_upper(c)) {
      name.push_back(static_cast<char>(c - 'A' + 'a'));
      ++pos;
    } else if (is_ascii_lower(c) || is_ascii_digit(c)) {
      name.push_back(c);
      ++pos;
    } else {
      // Steps over the whole character, so a letter such as é leaves one underscore and not one
      // for each of its bytes.
      utf8_next(identifier, pos);
      name.push_back('_');
    }
  }
  // A Rust name cannot begin with a digit: `2nd` becomes `_2nd`.
  if (!name.empty() && is_ascii_digit(name.front())) name.insert(name.begin(), '_');
  for (std::string_view word : kReservedWords) {
    // `type` becomes `type_`, and so does `Type`, which was lowered above.
    if (name == word) return name + "_";
  }
  return name;
}

// Drops whatever is not an ASCII letter or digit and raises the letter after it, so `max_width2`
// becomes `MaxWidth2`. Capitals inside a piece are kept.
std::string bindings_type_name(std::string_view identifier) {
  std::string name;
  bool piece_start = true;
  for (const char c : identifier) {
    if (!is_ascii_alnum(c)) {
      piece_start = true;
      continue;
    }
    name.push_back(piece_start && is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c);
    piece_start = false;
  }
  // `2x` becomes `V2x`, and an identifier made of symbols alone becomes `V`, so the result is
  // never empty and never starts with a digit.
  if (name.empty() || is_ascii_digit(name.front())) name.insert(name.begin(), 'V');
  return name;
}

Result<std::string> bindings_value_type(std::string_view type, const toml::Value* dimension,
                                        bool output, std::string_view label) {
  if (type == "f32" || type == "f64") {
    Dimension dim;
    // Only floats carry a dimension. Without one `dim` keeps its defaults and the type is `Ratio`.
    if (dimension != nullptr) {
      VELMOR_TRY_ASSIGN(dim, parse_dimension(*dimension));
    }
    return quantity_type(dim);
  }
  if (type == "int") return std::string("i64");
  if (type == "bool") return std::string("bool");
  if (type == "string") return std::string("String");
  if (type == "point") return std::string("Point");
  if (type == "fixture") return std::string("Fixture");
  if (type == "status") return std::string("Verdict");
  if (type == "image") return std::string(output ? "Picture" : "Image");
  // A region as an input falls through to the error below; region parameters are handled in
  // param_field.
  if (type == "region" && output) return std::string("Drawn");
  const std::string verb = output ? "answer with" : "take";
  return Error(
      std::string(label) + " is `" + std::string(type) + "`, which a node of your own cannot " +
      verb + " yet. It can " + verb +
      " numbers, whole numbers, true or false, text, points, fixtures, verdicts, pictures" +
      (output ? " and regions to draw" : "") + ".");
}

std::string bindings_name_literal(std::string_view identifier) {
  return "\"" + escaped(identifier) + "\"";
}

std::string bindings_float_literal(double value) {
  // Values no decimal can write are the constants Rust names them by.
  if (std::isnan(value)) return "f64::NAN";
  // Infinity must be caught before the magnitude test, since to_chars writes it as `inf`, which is
  // no Rust literal.
  if (std::isinf(value)) return value > 0 ? "f64::INFINITY" : "f64::NEG_INFINITY";
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Very large and very small values take an exponent, which keeps the rest short enough for the
  // buffer. Zero is excluded, so that it is written as `0.0`. Without a precision, to_chars gives
  // the shortest digits that read back as the same double.
  if (magnitude >= 1e16 || (magnitude < 1e-4 && magnitude != 0)) {
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // "1.5e+16" -> "1.5e16", "1e-05" -> "1e-5".
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = exponent.front() == '-';
    if (exponent.front() == '+' || exponent.front() == '-') exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // to_chars writes 3.0 as `3`, which Rust would read as an integer. The exponent form above needs
  // no point, as `1e16` is already a float in Rust.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

Result<std::string> generate_bindings(const Manifest& manifest) {
  std::vector<ParamsField> params;
  std::string enums;
  for (const InputDecl& input : manifest.input) {
    VELMOR_TRY_ASSIGN(ParamsField field, input_field(input));
    params.push_back(std::move(field));
  }
  for (const ParamDecl& param : manifest.param) {
    VELMOR_TRY_ASSIGN(ParamsField field, param_field(param, enums));
    params.push_back(std::move(field));
  }
  // Added after the manifest's own fields but before check_distinct, which is how the name `frame`
  // comes to be reserved. Its reader has no `?`.
  params.push_back(ParamsField{"frame", "Option<Frame>", "r.frame()",
                               "Which frame this is and when it started; `None` when the node is "
                               "checked outside an inspection.",
                               false});
  std::vector<OutputsField> outputs;
  for (const PortSpec& port : manifest.port) {
    VELMOR_TRY_ASSIGN(OutputsField field, port_field(port));
    outputs.push_back(std::move(field));
  }
  // Must come before the text is put together, so that a clash is reported in the manifest's terms
  // and not by rustc.
  VELMOR_CHECK(check_distinct(manifest, params, outputs));

  std::string out;
  out +=
      "// Written by `velmor node build` from node.toml, on every build: edit node.toml, not "
      "this.\n";
  out += "// `" + manifest.type.id + "` " + manifest.type.version + "\n";
  // An inner attribute has to stand before the first item of a Rust source, so only comments may
  // be written above this.
  out += "#![allow(dead_code)]\n\nuse velmor_node_sdk::*;\n";
  out += enums;

  // These lists point into `params`, which must not grow from here on: a reallocation would leave
  // the pointers dangling.
  std::vector<const ParamsField*> settings;
  std::vector<const ParamsField*> all;
  for (const ParamsField& field : params) {
    all.push_back(&field);
    if (field.setting) settings.push_back(&field);
  }
  const auto struct_fields = [&](const std::vector<const ParamsField*>& fields) {
    for (const ParamsField* field : fields) {
      out += doc_comment_lines(field->doc, "    ");
      out += "    pub " + field->name + ": " + field->type + ",\n";
    }
  };
  out +=
      "\n/// The node's settings, without its inputs: what `check` is handed when it is set "
      "up.\n#[derive(Debug, Clone)]\npub struct Settings {\n";
  struct_fields(settings);
  out += "}\n";
  out +=
      "\n/// Everything `run` is handed for one part: the settings, the inputs and the "
      "regions.\n#[derive(Debug, Clone)]\npub struct Params {\n";
  struct_fields(all);
  out += "}\n";
  out +=
      "\n/// What the node answers. Leave a field `None` for nothing found: it is shown as "
      "absent.\n#[derive(Debug, Clone, Default)]\npub struct Outputs {\n";
  // Each output is an Option, which is what lets the struct derive Default and a node fill in just
  // the ports it has found.
  for (const OutputsField& field : outputs) {
    out += doc_comment_lines(field.doc, "    ");
    out += "    pub " + field.name + ": Option<" + field.type + ">,\n";
  }
  out += "}\n";

  from_request_impl(out, "Settings", settings);
  from_request_impl(out, "Params", all);

  out += "\n";
  line(out, 0, "impl IntoAnswer for Outputs {");
  line(out, 1, "fn into_answer(self, a: &mut Answer) {");
  for (const OutputsField& field : outputs) {
    // The key is the port's name from the manifest, quoted, because the field's name may differ
    // from it.
    line(out, 2, "a.put(" + bindings_name_literal(field.port) + ", self." + field.name + ");");
  }
  line(out, 1, "}");
  line(out, 0, "}");
  return out;
}

Result<BuildableManifest> load_buildable_manifest(std::string_view text) {
  VELMOR_TRY_ASSIGN(Manifest manifest, manifest_load(text));
  // Checked before generation, because the id is written into the head of the source.
  VELMOR_CHECK(parse_type_id(manifest.type.id));
  VELMOR_TRY_ASSIGN(std::string bindings, generate_bindings(manifest));
  // The manifest is moved only now that generate_bindings, which reads it by reference, is done.
  return BuildableManifest{std::move(manifest), std::move(bindings)};
}

Result<std::string> bindings_from_manifest_text(std::string_view text) {
  // The early returns of the macro leave only this lambda, so an error from any step still reaches
  // with_fixed_context below and gets its "in node.toml".
  Result<std::string> bindings = [&]() -> Result<std::string> {
    VELMOR_TRY_ASSIGN(BuildableManifest buildable, load_buildable_manifest(text));
    return std::move(buildable.bindings);
  }();
  return with_fixed_context(std::move(bindings), "in node.toml");
}

}  // namespace velmor::node_host
