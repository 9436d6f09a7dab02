// One HTTP/1.1 request as the editor server and the agent read it: method, path, decoded query,
// lower-cased headers and a body framed by Content-Length alone; and the decoders of its parts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::net {

// The body of every request may hold at most this many bytes (16 MiB)...
inline constexpr std::uint64_t BODY_LIMIT = 16ull * 1024 * 1024;
// ...unless the reader's upload rule grants an authorised upload this many (2 GiB).
inline constexpr std::uint64_t UPLOAD_LIMIT = 2ull * 1024 * 1024 * 1024;

using TextMap = std::map<std::string, std::string, std::less<>>;

struct HttpRequest {
  std::string method;  // the request line's first word, as sent; empty when it has none
  std::string path;    // the target up to its first "?", never percent-decoded
  TextMap query;       // the parameters after the first "?", decoded; one value a name
  TextMap headers;     // names trimmed and lower-cased (ASCII letters), values trimmed
  std::string body;    // exactly the bytes Content-Length announced
  std::string text;    // the body as UTF-8 (invalid sequences replaced); empty for an upload
};

// The value of `name` in `map`, or null.
const std::string* find_text(const TextMap& map, std::string_view name);

// Fills `query` from a query text: pieces split at "&", each split at its first "="; a piece
// without "=" is skipped, and a later name replaces an earlier one.
void parse_query(std::string_view text, TextMap& query);

// "+" as a space and "%" with two hexadecimal digits as the byte they spell; any other "%" stays
// as it is. The bytes are read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string url_decode(std::string_view bytes);

// The trimmed value of the first cookie named exactly `name` in the request's cookie header.
std::optional<std::string> cookie_value(const HttpRequest& request, std::string_view name);

// Whether the request's Connection header asks for the connection to be kept for the next
// request: it names "keep-alive" and not "close" (without regard to ASCII case), as browsers send.
bool asks_keep_alive(const HttpRequest& request);

}  // namespace velmor::net
