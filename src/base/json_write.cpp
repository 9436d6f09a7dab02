#include "base/json_write.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "base/utf8.hpp"

namespace velmor {
namespace {

template <typename Json>
void write_value(std::string& out, const Json& value) {
  using value_t = nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case value_t::number_float: {
      const double v = value.template get<double>();
      out += std::isfinite(v) ? decimal_text(v) : "null";
      return;
    }
    case value_t::string:
      json_write_string(out, value.template get_ref<const typename Json::string_t&>());
      return;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write_value(out, item);
      }
      out += ']';
      return;
    }
    case value_t::object: {
      // Sorted here whatever order the object keeps: an ordered_json keeps insertion order.
      using Entry = std::pair<const std::string*, const Json*>;
      std::vector<Entry> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it)
        entries.emplace_back(&it.key(), &it.value());
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return *a.first < *b.first; });
      out += '{';
      bool first = true;
      for (const Entry& entry : entries) {
        if (!first) out += ',';
        first = false;
        json_write_string(out, *entry.first);
        out += ':';
        write_value(out, *entry.second);
      }
      out += '}';
      return;
    }
    case value_t::binary: {
      // Binary values have no JSON form of their own; written as nlohmann writes them.
      const auto& binary = value.get_binary();
      out += "{\"bytes\":[";
      for (std::size_t i = 0; i < binary.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(static_cast<unsigned>(binary[i]));
      }
      out += "],\"subtype\":";
      out += binary.has_subtype() ? std::to_string(binary.subtype()) : "null";
      out += '}';
      return;
    }
  }
}

}  // namespace

void json_write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Ill-formed UTF-8 is repaired first, so that every byte from 0x80 up belongs to a whole
  // character and passes unchanged.
  std::string repaired;
  if (!utf8_valid(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out += '"';
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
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
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void json_write(std::string& out, const nlohmann::json& value) {
  write_value(out, value);
}
void json_write(std::string& out, const nlohmann::ordered_json& value) {
  write_value(out, value);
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

}  // namespace velmor
