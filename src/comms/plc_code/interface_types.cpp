/*
 * Writes the PLC side of a link's interface as files to paste or read: structured-text STRUCTs,
 * Siemens types, Logix UDT members, a telegram spec, a Modbus register map or an OPC UA node list.
 * write_interface_types chooses the writers by protocol. They walk the present halves, request
 * first, and put the handshake flags before the fields, apart from the telegram spec, which has
 * its own layout. Roots that end up in code are checked as PLC paths before their types are
 * written. The padding, comment and naming helpers outside the anonymous namespace are shared with
 * the function block writer.
 */
#include "comms/plc_code/interface_types.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/unicode.hpp"
#include "comms/telegram.hpp"

namespace velmor::comms::plc_code {
namespace {

// The order of these flags is the member order in the generated types, and half_points hands the
// same list to field_addresses. The names must match the members that write_fb_body uses.
constexpr std::array<std::string_view, 1> kRequestFlags = {"Trigger"};
// ResultValid alone of these appears in telegrams, where write_telegrams gives it position 1.
constexpr std::array<std::string_view, 3> kAnswerFlags = {"Busy", "Done", "ResultValid"};

// Ends up inside (* *) comments through comment_block, which escapes nothing, so this text must
// not contain "*)".
constexpr std::string_view kHandshakeBase =
    "The handshake, in the order it moves:\n"
    "  1. The line writes the request fields, then sets Trigger.\n"
    "  2. The inspection sets Busy, reads the fields, and runs.\n"
    "  3. It writes every result field, then ResultValid, clears Busy, and sets Done -- last, so "
    "a\n"
    "     line polling Done never reads half an answer.\n"
    "  4. The line reads the results and clears Trigger. The inspection then clears Done, and "
    "only\n"
    "     after that takes another request.\n"
    "ResultValid is FALSE when the inspection could not answer: a field with nothing to send is\n"
    "written as 0, FALSE or empty, never the last part's value. verdict is 0 none (nothing was\n"
    "checked), 1 pass, 2 warn, 3 fail.";

// Starts with a newline because the base text ends without one.
constexpr std::string_view kHandshakeArrays =
    "\nAn ARRAY is written whole: what was found from its first element on, then 0 to its end.\n"
    "Count the elements that are not 0, or send the count as a field of its own. ResultValid\n"
    "is FALSE, and the whole array 0, when more were found than it holds.";

void add_line(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// Plain ASCII ranges, independent of the locale and of whether char is signed, so a byte of a
// UTF-8 letter is not taken for a letter.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// The whole text comes back when none of the characters occur, and an empty view when one of them
// is last.
std::string_view after_last_of(std::string_view text, std::string_view chars) {
  const std::size_t at = text.find_last_of(chars);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

// The root after its last `;`, every leading `s=` removed.
std::string_view symbol_of_root(std::string_view root) {
  // "ns=4;s=GVL_Vision.stRequest" leaves "s=GVL_Vision.stRequest" here, and the loop below then
  // drops the "s=". A root without either comes back unchanged.
  std::string_view symbol = after_last_of(root, ";");
  while (symbol.substr(0, 2) == "s=") symbol.remove_prefix(2);
  return symbol;
}

std::string_view writer_of(bool request) {
  return request ? "the line" : "the inspection";
}

// Borrows its declaration from the Interface, which has to outlive it. `request` selects the flags
// and the named writer.
struct Half {
  const Declaration* declaration;
  bool request;
};

// The present halves, request first.
std::vector<Half> present_halves(const Interface& interface) {
  std::vector<Half> halves;
  if (interface.request) halves.push_back({&*interface.request, true});
  if (interface.answer) halves.push_back({&*interface.answer, false});
  return halves;
}

// The span points at constants of static lifetime, so it can be kept.
std::span<const std::string_view> flags_of(bool request) {
  if (request) return kRequestFlags;
  return kAnswerFlags;
}

// Puts the handshake flags and the fields of one half through the protocol's addressing.
// write_telegrams calls it just for the error it may return.
Result<std::vector<LinkPoint>> half_points(std::string_view protocol, const Half& half) {
  return field_addresses(protocol, half.declaration->root, flags_of(half.request),
                         half.declaration->fields);
}

// Every present half's root must be a PLC path once it is written into code.
Status check_roots(const Interface& interface) {
  for (const Half& half : present_halves(interface)) {
    const std::string& root = half.declaration->root;
    // The check is on the path as it will be written, while the error quotes the root as the user
    // entered it.
    VELMOR_CHECK(check_plc_path(interface.link_name, root, plc_path_of_root(root)));
  }
  return {};
}

// An empty entry after the first becomes a blank line: "A", "", "B" joins to "A", a blank line and
// "B".
std::string header_comment(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return comment_block(text, "(*", "   ", "*)");
}

std::string safe_link(const Interface& interface) {
  return comment_safe(interface.link_name);
}

// Cannot report an error, so the caller runs check_roots first: the type name is put between
// double quotes with no further check.
GeneratedFile write_siemens_types(const Interface& interface) {
  std::string out = header_comment(
      {"The interface of link '" + safe_link(interface) +
           "', as Siemens PLC data types. Written by Velmor Vision.",
       "Put a variable of each type in the DB the roots name, and publish it over OPC UA.", "",
       handshake_text(interface)});
  for (const Half& half : present_halves(interface)) {
    const Declaration& d = *half.declaration;
    add_line(out, "");
    // This is a // comment, which a line break in the root would end. comment_safe turns control
    // characters into spaces.
    add_line(out, "// written by " + std::string(writer_of(half.request)) +
                      "; a variable of this type is " + comment_safe(d.root));
    // The root "DB_Vision"."Request" gives the type "UDT_Request".
    add_line(out, "TYPE \"" + prefixed_type_name("UDT_", root_member_name(d.root)) + "\"");
    add_line(out, "VERSION : 0.1");
    add_line(out, "   STRUCT");
    for (std::string_view flag : flags_of(half.request)) {
      add_line(out, "      " + std::string(flag) + " : Bool;");
    }
    for (const LinkField& field : d.fields) {
      add_line(out, "      " + field.name + " : " + scl_type_text(field.type) + ";");
    }
    add_line(out, "   END_STRUCT;");
    add_line(out, "END_TYPE");
  }
  return {file_name_part(interface.link_name) + "_interface.scl", "Siemens PLC data types",
          std::move(out)};
}

// The result is plain text to read, not code, so names are shown as they are, without
// comment_safe.
GeneratedFile write_logix_udts(const Interface& interface) {
  std::string out;
  add_line(out, "The interface of link '" + interface.link_name +
                    "', for a Logix controller (Studio 5000). Written by Velmor Vision.");
  add_line(out,
           "Make one UDT per half with these members, in this order, and a controller-scoped tag "
           "of");
  add_line(out, "each named as its root.");
  add_line(out, "");
  add_line(out, handshake_text(interface));
  for (const Half& half : present_halves(interface)) {
    const Declaration& d = *half.declaration;
    // The member name is used whole: stRequest gives UDT_stRequest, where the Siemens writer,
    // through prefixed_type_name, gives UDT_Request.
    const std::string udt = "UDT_" + root_member_name(d.root);
    add_line(out, "");
    add_line(out, "UDT " + udt + "  (tag: " + d.root + " : " + udt + "; written by " +
                      std::string(writer_of(half.request)) + ")");
    add_line(out, "  " + pad("Member", 18) + pad("Data type", 10));
    for (std::string_view flag : flags_of(half.request)) {
      add_line(out, "  " + pad(flag, 18) + "BOOL");
    }
    for (const LinkField& field : d.fields) {
      add_line(out, "  " + pad(field.name, 18) + plc_type_word(field.type));
    }
  }
  return {file_name_part(interface.link_name) + "_udt.txt", "Logix UDT members", std::move(out)};
}

// Each tab of a separator shown as "<TAB>".
std::string shown_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "<TAB>";
    } else {
      out += c;
    }
  }
  return out;
}

// Shared by the heading and the rows so that their columns agree.
std::string telegram_row(std::string_view position, std::string_view field, std::string_view what) {
  return "  " + pad(position, 10) + pad(field, 17) + std::string(what);
}

// Describes each telegram as numbered positions, then joins example values into a sample line. The
// positions and the examples have to advance together.
Result<GeneratedFile> write_telegrams(const LinkProfile& link, const Interface& interface) {
  // The separator is unescaped because it is really used to join the examples. The terminator is
  // just printed, so it keeps its escaped form, and the default is the four visible characters
  // \r\n.
  std::string separator = ",";
  if (auto raw = link_param_str(link, "separator")) {
    VELMOR_TRY_ASSIGN(separator, unescape_telegram_text(*raw));
  }
  const std::string terminator = link_param_str(link, "terminator").value_or("\\r\\n");
  const std::vector<Half> halves = present_halves(interface);
  // The addresses are dropped; this runs so that a half the telegram protocol refuses stops the
  // export before anything is written.
  for (const Half& half : halves) {
    VELMOR_CHECK(half_points("tcp", half));
  }
  std::string out;
  add_line(out, "The telegrams of link '" + interface.link_name + "'. Written by Velmor Vision.");
  add_line(out, "");
  add_line(out, "One line asks, one line answers. Fields are separated by \"" +
                    shown_text(separator) + "\" and every telegram ends");
  add_line(out, "with " + terminator +
                    ". The line sends the request; the inspection answers every request, once, in");
  add_line(out,
           "order. Anything that is not a well-formed request is answered at once with ResultValid "
           "0.");
  for (const Half& half : halves) {
    const Declaration& d = *half.declaration;
    // In a telegram the root is no path but the word that opens the message, so it is trimmed and
    // not put through check_roots.
    const std::string root = trim(d.root);
    add_line(out, "");
    add_line(out, half.request ? "Request (line to inspection)" : "Answer (inspection to line)");
    add_line(out, telegram_row("position", "field", "what"));
    add_line(out, telegram_row("0", root, "(word)"));
    std::vector<std::string> examples = {root};
    if (!half.request) {
      add_line(out,
               telegram_row("1", "ResultValid", "1 when the answer can be believed, 0 when not"));
      examples.emplace_back("1");
    }
    // Position 0 is the word. An answer has ResultValid at 1, so its fields start at 2.
    std::uint32_t position = half.request ? 1 : 2;
    for (const LinkField& field : d.fields) {
      std::string where = std::to_string(position);
      // A list takes one position per element: 24 elements starting at 3 are shown as "3-26", and
      // the next field starts at 27.
      if (field.type.is_list()) {
        where += "-" + std::to_string(position + field.type.length - 1);
        position += field.type.length;
      } else {
        position += 1;
      }
      add_line(out, telegram_row(where, field.name, telegram_value_text(field.type)));
      // A list's example already holds its own separators, so one entry here can cover several
      // positions.
      examples.push_back(telegram_example(field.type, field.name, separator));
    }
    std::string example;
    for (std::size_t i = 0; i < examples.size(); ++i) {
      if (i > 0) example += separator;
      example += examples[i];
    }
    add_line(out, "  for example: " + shown_text(example) + terminator);
  }
  return GeneratedFile{file_name_part(interface.link_name) + "_telegrams.txt", "Telegram spec",
                       std::move(out)};
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Collects the points of both halves before writing, so an addressing error returns without a
// partial file.
Result<GeneratedFile> write_register_map(std::string_view protocol, const LinkProfile& link,
                                         const Interface& interface) {
  const std::string word_order = ascii_upper(link_param_str(link, "word_order").value_or("ABCD"));
  // Anything but the exact role "server", a missing one included, is described as registers held
  // by the PLC.
  const std::string holder = link_param_str(link, "role") == std::optional<std::string>("server")
                                 ? "this inspection"
                                 : "the PLC";
  const std::string label = protocol == "modbus_rtu" ? "Modbus RTU" : "Modbus TCP";
  // Keeps which half a point came from, since both halves end up in one table.
  struct Row {
    LinkPoint point;
    bool request;
  };
  std::vector<Row> rows;
  for (const Half& half : present_halves(interface)) {
    VELMOR_TRY_ASSIGN(auto points, half_points(protocol, half));
    for (LinkPoint& point : points) rows.push_back({std::move(point), half.request});
  }
  std::string out;
  add_line(out, "The register map of link '" + interface.link_name + "' (" + label +
                    "). Written by Velmor Vision.");
  add_line(out, "Holding registers, numbered from 0, held by " + holder +
                    ". Every 32-bit value is two registers");
  add_line(out, "in word order " + word_order +
                    "; a string is 16 registers, two characters each, the first in the");
  add_line(out,
           "high byte, padded with zeros. A list such as REAL[24] is its elements in a row, the");
  add_line(out,
           "first at the register given, each as wide as one of them alone. Each half's first");
  add_line(out,
           "register carries its handshake bits, and has one writer: the request's is the line's,");
  add_line(out, "the answer's the inspection's.");
  add_line(out, "");
  add_line(out, handshake_text(interface));
  add_line(out, "");
  add_line(out, pad("Register", 10) + pad("Bit", 5) + pad("Member", 16) + pad("Type", 9) +
                    pad("Registers", 11) + "Written by");
  for (const Row& row : rows) {
    const std::string& address = row.point.address;
    std::string_view reg = address;
    std::string_view bit;
    // The address is split for display: "100.2" gives register 100 and bit 2. With a colon
    // instead, the part before it is the register and the rest is not shown. The dot is looked for
    // first.
    if (const std::size_t dot = address.find('.'); dot != std::string::npos) {
      reg = std::string_view(address).substr(0, dot);
      bit = std::string_view(address).substr(dot + 1);
    } else if (const std::size_t colon = address.find(':'); colon != std::string::npos) {
      reg = std::string_view(address).substr(0, colon);
    }
    // Blank for handshake members: they are bits sharing a register, so a width for each would
    // count it several times.
    const std::string width =
        row.point.handshake ? std::string() : std::to_string(row.point.type.register_count());
    // The type is padded to 8 and a space is added, making up the heading's 9. pad does not
    // shorten, so a longer word such as STRING[24], 10 characters, still stands apart from the
    // next column.
    add_line(out, pad(reg, 10) + pad(bit, 5) + pad(row.point.name, 16) +
                      pad(plc_type_word(row.point.type), 8) + " " + pad(width, 11) +
                      (row.request ? "line" : "inspection"));
  }
  return GeneratedFile{file_name_part(interface.link_name) + "_registers.txt", "Register map", out};
}

// One list in either half is enough for handshake_text to add the paragraph on arrays.
bool any_list(const Interface& interface) {
  for (const Half& half : present_halves(interface)) {
    for (const LinkField& field : half.declaration->fields) {
      if (field.type.is_list()) return true;
    }
  }
  return false;
}

// A Siemens path segment: a name in double quotes with no quote or control character inside.
bool quoted_segment_end(std::string_view path, std::size_t& pos) {
  // On entry pos is at the opening quote. On success it is just past the closing one; on failure
  // it stays where the scan stopped, and is_plc_path gives up at once.
  ++pos;
  const std::size_t start = pos;
  while (pos < path.size() && path[pos] != '"') {
    const auto byte = static_cast<unsigned char>(path[pos]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // In UTF-8 the control characters U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F. Other
    // characters that start with 0xC2 are let through.
    if (byte == 0xC2 && pos + 1 < path.size()) {
      const auto next = static_cast<unsigned char>(path[pos + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    ++pos;
  }
  // Fails on a missing closing quote and on an empty name.
  if (pos >= path.size() || pos == start) return false;
  ++pos;
  return true;
}

// Accepts names joined by dots, plain or quoted, each with at most one index:
// "GVL.stCam[2].stRequest" passes, while "a..b", "a[]" and "a[1][2]" do not. Spaces outside quotes
// fail too, which is why plc_path_of_root trims.
bool is_plc_path(std::string_view path) {
  std::size_t pos = 0;
  while (true) {
    // Catches an empty path and also one that ends in a dot, since the loop comes back here
    // expecting another segment.
    if (pos >= path.size()) return false;
    if (path[pos] == '"') {
      if (!quoted_segment_end(path, pos)) return false;
    } else {
      // A plain name may not start with a digit, though later characters may be digits.
      if (!is_ascii_letter(path[pos]) && path[pos] != '_') return false;
      while (pos < path.size() && is_identifier_char(path[pos])) ++pos;
    }
    if (pos < path.size() && path[pos] == '[') {
      // Remembers where the digits begin, so that empty brackets can be told from a number.
      const std::size_t digits = ++pos;
      while (pos < path.size() && is_ascii_digit(path[pos])) ++pos;
      if (pos == digits || pos >= path.size() || path[pos] != ']') return false;
      ++pos;
    }
    if (pos == path.size()) return true;
    if (path[pos] != '.') return false;
    ++pos;
  }
}

}  // namespace

// Counts bytes and never shortens: a value at or over the width comes back without a trailing
// space.
std::string pad(std::string_view value, std::size_t width) {
  std::string out(value);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string handshake_text(const Interface& interface) {
  std::string text(kHandshakeBase);
  if (any_list(interface)) text += kHandshakeArrays;
  return text;
}

// Puts the prefix before every line, blank ones included, with the open and close marks on lines
// of their own. The text is not escaped, so names in it must already have gone through
// comment_safe. A newline at the very end adds no extra line.
std::string comment_block(std::string_view text, std::string_view open, std::string_view prefix,
                          std::string_view close) {
  std::string out(open);
  out += '\n';
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Drops the carriage return of a CRLF ending; on a last line with no newline after it, one is
    // kept.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += prefix;
    out += line;
    out += '\n';
    pos = last ? end : end + 1;
  }
  out += close;
  out += '\n';
  return out;
}

// Makes a name harmless inside a PLC comment in three passes: control characters become spaces,
// "(*" becomes "( *", then "*)" becomes "* )". Opening marks matter too, as some PLC compilers
// nest comments. The passes follow on each other, so "(*)" becomes "( *)" and then "( * )".
std::string comment_safe(std::string_view name) {
  std::string spaced;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) {
      spaced += ' ';
    } else if (byte == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      spaced += ' ';
      // Skips the second byte, so a two-byte control character becomes one space and no stray byte
      // is left.
      ++i;
    } else {
      spaced += name[i];
    }
  }
  std::string opened;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    opened += spaced[i];
    if (spaced[i] == '(' && i + 1 < spaced.size() && spaced[i + 1] == '*') opened += ' ';
  }
  std::string out;
  for (std::size_t i = 0; i < opened.size(); ++i) {
    out += opened[i];
    if (opened[i] == '*' && i + 1 < opened.size() && opened[i + 1] == ')') out += ' ';
  }
  return out;
}

namespace {

// One kind in four spellings: plain for Logix and the register map, st for structured text, scl
// for Siemens, telegram for the wording of the telegram spec.
struct Words {
  std::string_view plain, st, scl, telegram;
};

// A verdict leaves the switch and takes the INT row at the end. Callers holding a list pass its
// element kind, since a list has no row of its own.
Words words_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return {"BOOL", "BOOL", "Bool", "1 or 0"};
    case FieldKind::Int:
      return {"DINT", "DINT", "DInt", "a whole number"};
    case FieldKind::Real:
      return {"REAL", "LREAL", "LReal", "a number with a point, no exponent"};
    case FieldKind::String:
      return {"STRING", "STRING(80)", "String[80]",
              "text, without the separator or the terminator"};
    case FieldKind::Verdict:
    case FieldKind::List:
      break;
  }
  return {"INT", "INT", "Int", "0 none, 1 pass, 2 warn, 3 fail"};
}

}  // namespace

// The length follows the word in brackets, so 24 reals read REAL[24].
std::string plc_type_word(FieldType type) {
  if (type.is_list()) {
    return std::string(words_of(type.element).plain) + "[" + std::to_string(type.length) + "]";
  }
  return std::string(words_of(type.kind).plain);
}

// 24 reals read ARRAY[1..24] OF LREAL. The lower bound of 1 has to stay in step with the FOR loop
// in write_clear.
std::string st_type_text(FieldType type) {
  if (type.is_list()) {
    return "ARRAY[1.." + std::to_string(type.length) + "] OF " +
           std::string(words_of(type.element).st);
  }
  return std::string(words_of(type.kind).st);
}

// The Siemens spelling of the same types, with the same lower bound: Array[1..24] of LReal.
std::string scl_type_text(FieldType type) {
  if (type.is_list()) {
    return "Array[1.." + std::to_string(type.length) + "] of " +
           std::string(words_of(type.element).scl);
  }
  return std::string(words_of(type.kind).scl);
}

std::string telegram_value_text(FieldType type) {
  if (type.is_list()) {
    return std::to_string(type.length) + " of: " + std::string(words_of(type.element).telegram) +
           "; what was found first, then 0 for the rest";
  }
  return std::string(words_of(type.kind).telegram);
}

// A list calls this again for one element and repeats the result.
std::string telegram_example(FieldType type, std::string_view field_name,
                             std::string_view separator) {
  switch (type.kind) {
    case FieldKind::Bool:
    case FieldKind::Verdict:
      return "1";
    case FieldKind::Int:
      return "7";
    case FieldKind::Real:
      return "12.5";
    case FieldKind::String:
      return "<" + std::string(field_name) + ">";
    case FieldKind::List:
      break;
  }
  const std::string first = telegram_example(type.element_type(), field_name, separator);
  std::string out;
  for (std::uint32_t i = 0; i < type.length; ++i) {
    if (i > 0) out += separator;
    // Two filled elements and then zeros show how a part-filled list looks: 4 reals with a comma
    // give "12.5,12.5,0,0".
    out += i < 2 ? first : "0";
  }
  return out;
}

// Takes the last name of a root and strips its quotes: both ns=3;s="DB_Vision"."Request" and
// "DB_Vision"."Request" give Request.
std::string root_member_name(std::string_view root) {
  std::string_view name = after_last_of(root, ".;=");
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  return std::string(name);
}

// Swaps a lower-case prefix for the given one: with "ST_", stRequest becomes ST_Request. The part
// before the first capital must be all lower-case letters, so Request, request and my_Request are
// kept whole.
std::string prefixed_type_name(std::string_view prefix, std::string_view name) {
  const auto capital =
      std::find_if(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (capital != name.end() && capital != name.begin() &&
      std::all_of(name.begin(), capital, [](char c) { return c >= 'a' && c <= 'z'; })) {
    name.remove_prefix(static_cast<std::size_t>(capital - name.begin()));
  }
  return std::string(prefix) + std::string(name);
}

// Keeps the full path, quotes included, where root_member_name keeps just the last name.
std::string plc_path_of_root(std::string_view root) {
  return trim(symbol_of_root(root));
}

// The path is what gets tested; link_name and root serve the message.
Status check_plc_path(std::string_view link_name, std::string_view root, std::string_view path) {
  if (is_plc_path(path)) return {};
  return Error("link '" + std::string(link_name) + "': the root '" + std::string(root) +
               "' cannot be written into PLC code. A root there is a PLC path: names of ASCII "
               "letters, digits and `_` joined by `.`, each with an optional `[n]`, or Siemens "
               "names in double quotes, such as `GVL_Vision.stRequest` or "
               "`\"DB_Vision\".\"Request\"`.");
}

std::string file_name_part(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool kept = is_identifier_char(c) || c == '-' || c == '.';
    out += kept ? c : '_';
  }
  if (!out.empty() && out.front() == '.') out.front() = '_';
  return out;
}

// A closing quote at the end of either root is enough, with trailing spaces ignored. It selects
// the SCL output both here and in write_function_block.
bool has_siemens_root(const Interface& interface) {
  for (const Half& half : present_halves(interface)) {
    const std::string root = trim_end(half.declaration->root);
    if (!root.empty() && root.back() == '"') return true;
  }
  return false;
}

// Checks the roots itself, so callers need not. Writes a STRUCT per half first, then the global
// variables that use those types.
Result<GeneratedFile> write_st_structs(const Interface& interface, std::string_view target) {
  VELMOR_CHECK(check_roots(interface));
  std::string out = header_comment({"The interface of link '" + safe_link(interface) + "', for " +
                                        std::string(target) + ". Written by Velmor Vision.",
                                    "", handshake_text(interface)});
  // One variable list and its declarations. Two roots in the same list share one VAR_GLOBAL block
  // instead of declaring the list twice.
  struct Global {
    std::string list;
    std::vector<std::string> lines;
  };
  std::vector<Global> globals;
  for (const Half& half : present_halves(interface)) {
    const Declaration& d = *half.declaration;
    const std::string symbol = plc_path_of_root(d.root);
    const std::size_t dot = symbol.rfind('.');
    // GVL_Vision.stRequest splits into the list GVL_Vision and the variable stRequest, with type
    // ST_Request. A root without a dot names no list, so it goes under GVL_Vision.
    const std::string list = dot == std::string::npos ? "GVL_Vision" : symbol.substr(0, dot);
    const std::string variable = root_member_name(symbol);
    const std::string type = prefixed_type_name("ST_", variable);
    add_line(out, "");
    add_line(out, "TYPE " + type + " :  (* written by " + std::string(writer_of(half.request)) +
                      "; the handshake members first *)");
    add_line(out, "STRUCT");
    for (std::string_view flag : flags_of(half.request)) {
      add_line(out, "    " + pad(flag, 16) + ": BOOL;");
    }
    for (const LinkField& field : d.fields) {
      add_line(out, "    " + pad(field.name, 16) + ": " + st_type_text(field.type) + ";");
    }
    add_line(out, "END_STRUCT");
    add_line(out, "END_TYPE");
    auto found = std::find_if(globals.begin(), globals.end(),
                              [&](const Global& g) { return g.list == list; });
    // insert returns the position of the new entry, so found stays usable even if the vector
    // moved.
    if (found == globals.end()) found = globals.insert(globals.end(), Global{list, {}});
    found->lines.push_back("    " + pad(variable, 16) + ": " + type + ";");
  }
  for (const Global& global : globals) {
    add_line(out, "");
    add_line(out, "(* in " + comment_safe(global.list) + " *)");
    // This attribute makes the PLC compiler insist on the list name in front of each variable, the
    // form a dotted root already has.
    add_line(out, "{attribute 'qualified_only'}");
    add_line(out, "VAR_GLOBAL");
    for (const std::string& line : global.lines) add_line(out, line);
    add_line(out, "END_VAR");
  }
  return GeneratedFile{file_name_part(interface.link_name) + "_interface.st",
                       "STRUCTs for " + std::string(target), std::move(out)};
}

// One tab-separated row per node, with # before the two heading lines. The node ids are the
// addresses field_addresses gives, so the roots are not held to PLC path rules here.
Result<GeneratedFile> write_node_list(const Interface& interface) {
  std::string out;
  add_line(out, "# The nodes link '" + interface.link_name +
                    "' reads and writes. Written by "
                    "Velmor Vision.");
  add_line(out, "# node id\ttype\twritten by");
  for (const Half& half : present_halves(interface)) {
    VELMOR_TRY_ASSIGN(auto points, half_points("opcua", half));
    for (const LinkPoint& point : points) {
      add_line(out, point.address + "\t" + st_type_text(point.type) + "\t" +
                        (half.request ? "line" : "inspection"));
    }
  }
  return GeneratedFile{file_name_part(interface.link_name) + "_nodes.tsv", "Node list",
                       std::move(out)};
}

// Any protocol without a branch of its own, ads among them, ends at the TwinCAT STRUCTs; no word
// is refused here. OPC UA gives two files, the types and then the node list, and the others give
// one.
Result<std::vector<GeneratedFile>> write_interface_types(std::string_view protocol,
                                                         const toml::Table& settings,
                                                         const Interface& interface) {
  // The settings are packed as a profile because the telegram and register writers read theirs
  // through link_param_str.
  const LinkProfile link{interface.link_name, std::string(protocol), settings};
  std::vector<GeneratedFile> files;
  if (protocol == "tcp" || protocol == "serial") {
    VELMOR_TRY_ASSIGN(GeneratedFile file, write_telegrams(link, interface));
    files.push_back(std::move(file));
  } else if (protocol == "modbus_tcp" || protocol == "modbus_rtu") {
    VELMOR_TRY_ASSIGN(GeneratedFile file, write_register_map(protocol, link, interface));
    files.push_back(std::move(file));
  } else if (protocol == "opcua") {
    if (has_siemens_root(interface)) {
      // Needed here because write_siemens_types returns a bare file and has no way to fail;
      // write_st_structs makes this check itself.
      VELMOR_CHECK(check_roots(interface));
      files.push_back(write_siemens_types(interface));
    } else {
      VELMOR_TRY_ASSIGN(GeneratedFile file,
                        write_st_structs(interface, "an OPC UA server (TwinCAT, CODESYS)"));
      files.push_back(std::move(file));
    }
    VELMOR_TRY_ASSIGN(GeneratedFile nodes, write_node_list(interface));
    files.push_back(std::move(nodes));
  } else if (protocol == "ethernet_ip") {
    // The Logix writer cannot fail either, so its roots are checked first.
    VELMOR_CHECK(check_roots(interface));
    files.push_back(write_logix_udts(interface));
  } else {
    VELMOR_TRY_ASSIGN(GeneratedFile file, write_st_structs(interface, "TwinCAT"));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace velmor::comms::plc_code
