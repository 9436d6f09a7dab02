/*
 * Looks up and decodes the parts of a request: query text, cookies and the Connection header.
 * Header names are sought in lower case, so they must be stored that way. find_text points into
 * the map itself, so its result holds only as long as that entry does.
 */
#include "net/http_request.hpp"

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::net {

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string* find_text(const TextMap& map, std::string_view name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

void parse_query(std::string_view text, TextMap& query) {
  for (const std::string_view piece : split_text(text, '&')) {
    const std::size_t equals = piece.find('=');
    // A piece without an equals sign is skipped, and a repeated name keeps its last value:
    // "a=1&b&a=2" leaves a = 2.
    if (equals == std::string_view::npos) continue;
    // Decoded only after the split, so "%26" in a value becomes an ampersand without ending it.
    query.insert_or_assign(url_decode(piece.substr(0, equals)),
                           url_decode(piece.substr(equals + 1)));
  }
}

std::string url_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '+') {
      out.push_back(' ');
      continue;
    }
    // An escape needs two hex digits, or it stays as it is: "%41" gives "A", while "%4" stays
    // "%4".
    if (c == '%' && at + 2 < bytes.size()) {
      const int high = hex_digit_value(bytes[at + 1]);
      const int low = hex_digit_value(bytes[at + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        at += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  // Done once the bytes are whole, as one character may come from several escapes, such as
  // "%C3%A9".
  return utf8_lossy(out);
}

std::optional<std::string> cookie_value(const HttpRequest& request, std::string_view name) {
  const std::string* header = find_text(request.headers, "cookie");
  if (header == nullptr) return std::nullopt;
  for (const std::string_view piece : split_text(*header, ';')) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(piece.substr(0, equals)) == name) return trim(piece.substr(equals + 1));
  }
  return std::nullopt;
}

bool asks_keep_alive(const HttpRequest& request) {
  const std::string* connection = find_text(request.headers, "connection");
  if (connection == nullptr) return false;
  bool keep = false;
  for (const std::string_view option : split_text(*connection, ',')) {
    const std::string_view word = trim_ascii_space(option);
    // A "close" wins wherever it stands, so "keep-alive, close" gives false.
    if (ascii_equal_ignoring_case(word, "close")) return false;
    keep = keep || ascii_equal_ignoring_case(word, "keep-alive");
  }
  return keep;
}

}  // namespace velmor::net
