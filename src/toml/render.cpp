// Rendering the document: a concatenation of its pieces, each with its decoration; pieces made
// by edits get the default layout.
#include <charconv>
#include <cmath>

#include "base/number_text.hpp"
#include "fmt/format.h"
#include "toml/document.hpp"
#include "toml/text.hpp"

namespace velmor::toml {

// Works byte by byte; bytes from 0x80 up are copied unchanged, so UTF-8 sequences stay whole.
std::string quote_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // With a signed char, bytes from 0x80 up would be negative and pass the test for control
    // characters below.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

// Prefers a literal string where it spares doubled backslashes: `C:\dir` is written 'C:\dir'. Text
// without a backslash gets the basic form.
std::string quote_string_literal_for_backslashes(std::string_view s, bool tab_allowed) {
  if (s.find('\\') == std::string_view::npos) return quote_string(s);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // A literal string has no escapes, so a single quote or a control character forces the basic
    // form. A tab may stay if the caller allows it.
    if (c == '\'' || c == 0x7f || (c < 0x20 && !(c == '\t' && tab_allowed))) return quote_string(s);
  }
  return "'" + std::string(s) + "'";
}

// Infinities and NaN need TOML's own words; the sign of a NaN is kept.
std::string float_text(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return decimal_text(d);
}

namespace {

// `default_suffix` applies only after the last part and only if none was recorded: a space before
// `=` in an entry, nothing before `]` in a header.
void render_key(std::string& out, const Key& key, const char* default_suffix) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const KeyPart& part = key[i];
    if (i) out += '.';
    if (part.decor.prefix) out += *part.decor.prefix;
    // A part read from text has a raw form, even `""` for an empty name, so an empty one means the
    // name must be spelled afresh.
    if (part.raw.empty())
      out += key_part_text(part.name);
    else
      out += part.raw;
    if (part.decor.suffix)
      out += *part.decor.suffix;
    else if (i + 1 == key.size())
      out += default_suffix;
  }
}

void render_item(std::string& out, const Item& item);

// Writes the item without its own decoration, which the array, inline table or entry around it
// adds. Scalars fall out of the first switch to the code below.
void render_body(std::string& out, const Item& item) {
  switch (item.kind) {
    case Kind::Array: {
      out += '[';
      for (std::size_t i = 0; i < item.items.size(); ++i) {
        const Item& element = item.items[i];
        if (i) out += ',';
        // Items without a recorded prefix get a space after the comma but none after the bracket:
        // `[1, 2]`.
        if (element.decor.prefix)
          out += *element.decor.prefix;
        else if (i)
          out += ' ';
        render_body(out, element);
        if (element.decor.suffix) out += *element.decor.suffix;
      }
      if (item.trailing_comma) out += ',';
      out += item.trailing;
      out += ']';
      return;
    }
    case Kind::Table: {
      out += '{';
      for (std::size_t i = 0; i < item.entries.size(); ++i) {
        const Entry& entry = item.entries[i];
        if (i) out += ',';
        // Together with the space after the last value below, this lays out new entries as `{ a =
        // 1, b = 2 }`.
        if (!entry.key.front().decor.prefix) out += ' ';
        render_key(out, entry.key, " ");
        out += '=';
        const Item& value = entry.value;
        out += value.decor.prefix ? *value.decor.prefix : " ";
        render_body(out, value);
        if (value.decor.suffix)
          out += *value.decor.suffix;
        else if (i + 1 == item.entries.size())
          out += ' ';
      }
      out += item.trailing;
      out += '}';
      return;
    }
    default:
      break;
  }
  // The written form wins over the decoded fields, so an edit that changes a field must also clear
  // `raw` to show up.
  if (!item.raw.empty()) {
    out += item.raw;
    return;
  }
  switch (item.kind) {
    case Kind::String:
      out += quote_string(item.text);
      break;
    case Kind::Integer:
      out += std::to_string(item.integer);
      break;
    case Kind::Float:
      out += float_text(item.number);
      break;
    case Kind::Boolean:
      out += item.boolean ? "true" : "false";
      break;
    default:
      // Date-times, whose text is already in TOML form.
      out += item.text;
      break;
  }
}

void render_item(std::string& out, const Item& item) {
  render_body(out, item);
}

// Unlike in an inline table, an absent suffix adds nothing, so no space is left at the end of the
// line.
void render_entry(std::string& out, const Entry& entry) {
  render_key(out, entry.key, " ");
  out += '=';
  const Item& value = entry.value;
  out += value.decor.prefix ? *value.decor.prefix : " ";
  render_item(out, value);
  if (value.decor.suffix) out += *value.decor.suffix;
  out += entry.eol;
}

}  // namespace

std::string Item::render() const {
  std::string out;
  render_item(out, *this);
  return out;
}

std::string Document::render() const {
  // An unchanged document returns its source and skips the walk over the pieces.
  if (pristine_) return source_;
  std::string out;
  // Leaves an eighth and 64 bytes for edits: a hint of 8000 reserves 9064.
  out.reserve(size_hint_ + size_hint_ / 8 + 64);
  for (const Section& section : sections_) {
    // The root section has no header line, only entries.
    if (section.type != SectionType::Root) {
      if (section.prefix)
        out += *section.prefix;
      else if (!out.empty())
        out += '\n';
      bool array = section.type == SectionType::ArrayEntry;
      out += array ? "[[" : "[";
      render_key(out, section.header, "");
      out += array ? "]]" : "]";
      out += section.suffix;
      out += section.eol;
    }
    for (const Entry& entry : section.entries) render_entry(out, entry);
  }
  out += trailing_;
  return out;
}

}  // namespace velmor::toml
