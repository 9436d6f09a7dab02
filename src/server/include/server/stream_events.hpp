// The runner of a streamed child: it starts a command of this program, forwards every line the
// child prints as a server-sent event while it runs, keeps a silent stream alive, ends with a
// `done` event, and ends the child's whole process group when the stream ends or its client goes.
// One runner serves every kind of connection through the writer it is given.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "net/http_stream.hpp"

namespace velmor::server {

// The head of an event-stream answer, 152 bytes.
inline constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nX-Accel-Buffering: no\r\nConnection: close\r\n\r\n";

// The comment written after each period of silence.
inline constexpr std::string_view kKeepAlive = ": ping\n\n";

// The longest silence before a keep-alive, which is also how soon a silent client's departure
// is noticed.
inline constexpr std::chrono::seconds kKeepAlivePeriod{15};

struct StreamRun {
  std::vector<std::string> argv;     // the arguments, after the program
  std::optional<std::string> input;  // written to the child's standard input, then closed
  std::filesystem::path folder;      // the child's working folder
  std::string label;                 // names the run in the `done` reasons
  // Runs the child in a session of its own, not ended with the server (an assistant's sign-in).
  bool detached = false;
  // Variables set on the child on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The program to start; empty: this program's own file.
  std::filesystem::path program;
  std::chrono::nanoseconds keep_alive = kKeepAlivePeriod;
};

// Writes the head in one write.
Status write_stream_head(net::HttpWriter& writer);

// Writes one event of the server's own: "data: ", `object` as compact JSON, two line feeds.
Status write_stream_event(net::HttpWriter& writer, const nlohmann::json& object);

// Runs `run` and writes its head and events to `writer`, flushing it after the head and after
// each event and keep-alive. A child that cannot be started, also for want of this program's own
// file, is answered by an `error` event and a "not started" `done`. The failure of the head or of
// those two events comes back; a later failed write means the client went away, which ends the
// run without a failure.
Status serve_stream_events(const StreamRun& run, net::HttpWriter& writer);

}  // namespace velmor::server
