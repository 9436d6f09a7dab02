/*
 * Small helpers for UTF-8 text and for spelling key names, bare where possible and quoted
 * otherwise.
 */
#include "toml/text.hpp"

#include "base/utf8.hpp"
#include "toml/document.hpp"

namespace velmor::toml {

std::size_t first_invalid_utf8(std::string_view s) {
  return utf8_first_invalid(s);
}

// Gives 0 past the end and 1 for a byte that cannot start a sequence. The result is cut to the
// bytes left, so a caller can advance by it without overrunning.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 1;
  return std::min(len, s.size() - i);
}

bool is_bare_key(std::string_view name) {
  // An empty name must be quoted, or nothing would stand where the key belongs.
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string key_part_text(std::string_view name) {
  return is_bare_key(name) ? std::string(name) : quote_string(name);
}

}  // namespace velmor::toml
