#include "cli/support/support_json.hpp"

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/utf8.hpp"

namespace velmor::cli {

namespace {

void write_string(std::string& out, std::string_view text) {
  const std::string valid = utf8_valid(text) ? std::string(text) : utf8_lossy(text);
  out += '"';
  for (const char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      switch (c) {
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
          out += fmt::format("\\u{:04x}", byte);
      }
    } else {
      out += c;
    }
  }
  out += '"';
}

// `indent` < 0: compact.
void write_value(std::string& out, const nlohmann::json& value, int indent) {
  const bool pretty = indent >= 0;
  const auto line = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (value.is_string()) {
    write_string(out, value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {  // nlohmann::json keeps keys sorted
      if (!first) out += ',';
      first = false;
      line(indent + 1);
      write_string(out, key);
      out += pretty ? ": " : ":";
      write_value(out, member, pretty ? indent + 1 : -1);
    }
    line(indent);
    out += '}';
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      line(indent + 1);
      write_value(out, element, pretty ? indent + 1 : -1);
    }
    line(indent);
    out += ']';
  } else {
    json_write(out, value);  // null, booleans and numbers as the shared writer gives them
  }
}

}  // namespace

std::string support_json_string(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

std::string support_json_compact(const nlohmann::json& value) {
  std::string out;
  write_value(out, value, -1);
  return out;
}

std::string support_json_pretty(const nlohmann::json& value) {
  std::string out;
  out.reserve(128);
  write_value(out, value, 0);
  return out;
}

}  // namespace velmor::cli
