// Writes HTTP/1.1 answers: one status line, a fixed header block and the body, on a connection
// that closes afterwards, or, where the server keeps it for the client's next request, one that
// says so. No other header is ever added.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"
#include "net/http_stream.hpp"

namespace velmor::net {

// The header line JSON answers carry.
inline constexpr std::string_view kNoStoreLine = "Cache-Control: no-store\r\n";

// What the connection does after an answer, as its "Connection" header says.
enum class AfterAnswer { close, keep_alive };

// "OK", "Bad Request", "Unauthorized", "Forbidden", "Not Found"; "Error" for any other status.
std::string_view reason_phrase(int status);

// The status line and header block of an answer: the content type, the body's length,
// "X-Content-Type-Options: nosniff", the caller's `extra_lines` (each ended by CR LF),
// "Connection: close" (or "Connection: keep-alive") and the empty line.
std::string http_answer_head(int status, std::string_view content_type, std::size_t body_length,
                             std::string_view extra_lines, AfterAnswer after = AfterAnswer::close);

// Writes one whole answer: the head, then the body. The failure of the first write that failed.
Status serve_respond(HttpWriter& writer, int status, std::string_view content_type,
                     std::string_view body, std::string_view extra_lines,
                     AfterAnswer after = AfterAnswer::close);

// {"error":message}, or {"error":message,"how":how}, as compact JSON.
std::string json_error_body(std::string_view message,
                            std::optional<std::string_view> how = std::nullopt);

// A JSON error answer: 400 or 404, "application/json", the no-store line, {"error":message}.
Status serve_bad_request(HttpWriter& writer, std::string message);
Status serve_not_found(HttpWriter& writer, std::string message);

// A 404 JSON answer with the no-store line and `body`, through the writer of an open WebSocket,
// whose binary messages carry the answer's bytes.
Status serve_respond_ws_side(HttpWriter& ws_writer, std::string_view body);

// The standard text of an I/O failure: the system's message, or the text it carries.
std::string io_error_text(Error error);

}  // namespace velmor::net
