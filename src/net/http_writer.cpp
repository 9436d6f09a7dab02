/*
 * Builds HTTP answers and writes them to an HttpWriter. serve_respond puts the head from
 * http_answer_head before the body; the JSON error helpers wrap a message with json_error_body and
 * go out through it with kNoStoreLine. A failed write comes back as the Status, and part of the
 * answer may have gone out by then.
 */
#include "net/http_writer.hpp"

#include "base/json_write.hpp"

namespace velmor::net {

namespace {

// Bodies up to this size go out in one write with their head, so a small answer is one segment.
constexpr std::size_t kJoinedBodyBytes = std::size_t{16} * 1024;

Status json_error_answer(HttpWriter& writer, int status, std::string_view message) {
  return serve_respond(writer, status, "application/json", json_error_body(message), kNoStoreLine);
}

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    // Another status, 500 say, still goes out under its own number; only the phrase is general.
    default:
      return "Error";
  }
}

std::string http_answer_head(int status, std::string_view content_type, std::size_t body_length,
                             std::string_view extra_lines, AfterAnswer after) {
  std::string head;
  head.reserve(128 + content_type.size() + extra_lines.size());
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  // Must equal the bytes written after the head, as a peer on a kept connection finds the next
  // answer by it.
  head += std::to_string(body_length);
  head += "\r\nX-Content-Type-Options: nosniff\r\n";
  // Extra lines must bring their own line ends, as the Connection line follows at once.
  head += extra_lines;
  head += after == AfterAnswer::keep_alive ? "Connection: keep-alive\r\n\r\n"
                                           : "Connection: close\r\n\r\n";
  return head;
}

Status serve_respond(HttpWriter& writer, int status, std::string_view content_type,
                     std::string_view body, std::string_view extra_lines, AfterAnswer after) {
  std::string head = http_answer_head(status, content_type, body.size(), extra_lines, after);
  // A body of exactly 16384 bytes is still joined, which copies it; a larger one is written from
  // where it lies.
  if (body.size() <= kJoinedBodyBytes) {
    head += body;
    return writer.write_all(head);
  }
  VELMOR_CHECK(writer.write_all(head));
  return writer.write_all(body);
}

std::string json_error_body(std::string_view message, std::optional<std::string_view> how) {
  std::string body;
  JsonStream json(body);
  json.begin_object().key("error").string(message);
  // Without a value the key is left out, not written as null.
  if (how) json.key("how").string(*how);
  json.end_object();
  return body;
}

Status serve_bad_request(HttpWriter& writer, std::string message) {
  return json_error_answer(writer, 400, message);
}

Status serve_not_found(HttpWriter& writer, std::string message) {
  return json_error_answer(writer, 404, message);
}

Status serve_respond_ws_side(HttpWriter& ws_writer, std::string_view body) {
  return serve_respond(ws_writer, 404, "application/json", body, kNoStoreLine);
}

std::string io_error_text(Error error) {
  return error.text();
}

}  // namespace velmor::net
