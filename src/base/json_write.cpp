#include "base/json_write.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "base/utf8.hpp"

namespace velmor {
namespace {

template <typename Json>
void write_value(JsonStream& out, const Json& value) {
  using value_t = nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out.null();
      return;
    case value_t::boolean:
      out.boolean(value.template get<bool>());
      return;
    case value_t::number_integer:
      out.integer(value.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      out.integer(value.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      out.number(value.template get<double>());
      return;
    case value_t::string:
      out.string(value.template get_ref<const typename Json::string_t&>());
      return;
    case value_t::array:
      out.begin_array();
      for (const auto& item : value) write_value(out, item);
      out.end_array();
      return;
    case value_t::object: {
      // Sorted here whatever order the object keeps: an ordered_json keeps insertion order.
      using Entry = std::pair<const std::string*, const Json*>;
      std::vector<Entry> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it)
        entries.emplace_back(&it.key(), &it.value());
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return *a.first < *b.first; });
      out.begin_object();
      for (const Entry& entry : entries) {
        out.key(*entry.first);
        write_value(out, *entry.second);
      }
      out.end_object();
      return;
    }
    case value_t::binary: {
      // Binary values have no JSON form of their own; written as nlohmann writes them.
      const auto& binary = value.get_binary();
      out.begin_object().key("bytes").begin_array();
      for (std::uint8_t byte : binary) out.integer(std::uint64_t{byte});
      out.end_array().key("subtype");
      if (binary.has_subtype()) {
        out.integer(std::uint64_t{binary.subtype()});
      } else {
        out.null();
      }
      out.end_object();
      return;
    }
  }
}

}  // namespace

void json_write_string(std::string& out, std::string_view text, JsonEscapes escapes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Ill-formed UTF-8 is repaired first, so that every byte from 0x80 up belongs to a whole
  // character and passes unchanged.
  std::string repaired;
  if (!utf8_valid(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out += '"';
  // Characters that pass unchanged are written a run at a time.
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const char* named = nullptr;
    switch (c) {
      case '"':
        named = "\\\"";
        break;
      case '\\':
        named = "\\\\";
        break;
      case '\b':
        if (escapes.backspace_formfeed_named) named = "\\b";
        break;
      case '\f':
        if (escapes.backspace_formfeed_named) named = "\\f";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\r':
        named = "\\r";
        break;
      case '\t':
        named = "\\t";
        break;
      default:
        break;
    }
    const bool control = c < 0x20 || (c == 0x7F && escapes.delete_escaped);
    if (named == nullptr && !control) continue;
    out.append(text.substr(run, at - run));
    run = at + 1;
    if (named != nullptr) {
      out += named;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void json_write(std::string& out, const nlohmann::json& value) {
  JsonStream(out).value(value);
}
void json_write(std::string& out, const nlohmann::ordered_json& value) {
  JsonStream(out).value(value);
}

std::string json_text(const nlohmann::json& value) {
  std::string out;
  json_write(out, value);
  return out;
}

std::string json_text(const nlohmann::ordered_json& value) {
  std::string out;
  json_write(out, value);
  return out;
}

std::string json_text(const nlohmann::json& value, const JsonStyle& style) {
  std::string out;
  JsonStream(out, style).value(value);
  return out;
}

void JsonStream::next_item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_has_items_.empty()) return;
  if (open_has_items_.back()) out_ += ',';
  open_has_items_.back() = true;
  break_line(open_has_items_.size());
}

void JsonStream::break_line(std::size_t level) {
  if (style_.indent <= 0) return;
  out_ += '\n';
  out_.append(level * static_cast<std::size_t>(style_.indent), ' ');
}

JsonStream& JsonStream::raw(std::string_view text) {
  next_item();
  out_ += text;
  return *this;
}

JsonStream& JsonStream::open(char bracket) {
  raw(std::string_view(&bracket, 1));
  open_has_items_.push_back(false);
  return *this;
}

JsonStream& JsonStream::close(char bracket) {
  const bool had_items = open_has_items_.back();
  open_has_items_.pop_back();
  if (had_items) break_line(open_has_items_.size());
  out_ += bracket;
  return *this;
}

JsonStream& JsonStream::begin_object() {
  return open('{');
}

JsonStream& JsonStream::end_object() {
  return close('}');
}

JsonStream& JsonStream::begin_array() {
  return open('[');
}

JsonStream& JsonStream::end_array() {
  return close(']');
}

JsonStream& JsonStream::key(std::string_view name) {
  next_item();
  json_write_string(out_, name, style_.escapes);
  out_ += style_.indent > 0 ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonStream& JsonStream::null() {
  return raw("null");
}

JsonStream& JsonStream::boolean(bool value) {
  return raw(value ? "true" : "false");
}

JsonStream& JsonStream::integer(std::int64_t value) {
  return raw(std::to_string(value));
}

JsonStream& JsonStream::integer(std::uint64_t value) {
  return raw(std::to_string(value));
}

JsonStream& JsonStream::number(double value) {
  if (!std::isfinite(value)) return null();
  if (style_.whole == WholeFloat::as_integer) return raw(number_text(value == 0 ? 0.0 : value));
  return raw(decimal_text(value));
}

JsonStream& JsonStream::string(std::string_view text) {
  next_item();
  json_write_string(out_, text, style_.escapes);
  return *this;
}

JsonStream& JsonStream::value(const nlohmann::json& value) {
  write_value(*this, value);
  return *this;
}

JsonStream& JsonStream::value(const nlohmann::ordered_json& value) {
  write_value(*this, value);
  return *this;
}

}  // namespace velmor
