#include "server/stream_events.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "platform/child_process.hpp"
#include "server/input_feed.hpp"
#include "server/line_channel.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kEventEnd = "\n\n";
// What a child's own line holds when it has reported its own end.
constexpr std::string_view kOwnDone = "\"done\"";

void append_event(std::string& out, std::string_view text) {
  out += kDataPrefix;
  out += text;
  out += kEventEnd;
}

// Writes one piece and hands it on at once.
Status write_piece(net::HttpWriter& writer, std::string_view bytes) {
  VELMOR_CHECK(writer.write_all(bytes));
  return writer.flush();
}

nlohmann::json done_event(bool ok) {
  return nlohmann::json{{"event", "done"}, {"ok", ok}};
}

nlohmann::json failed_event(std::string reason) {
  nlohmann::json event = done_event(false);
  event["reason"] = std::move(reason);
  return event;
}

// The final event for how the child ended.
nlohmann::json end_event(const platform::ChildEnd& end, const std::string& label) {
  if (end.succeeded()) return done_event(true);
  if (end.kind == platform::ChildEnd::Kind::exited) {
    return failed_event(label + " stopped with exit code " + std::to_string(end.code));
  }
  return failed_event(label + " stopped without finishing");
}

// Frames whole lines, each ended by its line feed, as `data:` events.
LineBatch frame_lines(std::string_view lines) {
  LineBatch batch;
  const auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  // Each line gains its prefix and a second line feed; a dropped carriage return only shortens.
  batch.events.resize(lines.size() + count * (kDataPrefix.size() + 1));
  char* out = batch.events.data();
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t feed = lines.find('\n', start);
    std::string_view line = lines.substr(start, feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out = std::copy(kDataPrefix.begin(), kDataPrefix.end(), out);
    out = std::copy(line.begin(), line.end(), out);
    out = std::copy(kEventEnd.begin(), kEventEnd.end(), out);
    start = feed + 1;
  }
  batch.events.resize(static_cast<std::size_t>(out - batch.events.data()));
  // No line feed stands inside the six characters, so the lines are searched all at once.
  batch.own_done = lines.find(kOwnDone) != std::string_view::npos;
  return batch;
}

// Reads the child's standard output line by line into the channel until the end of the output,
// a read failure, a line that is not UTF-8, or the receiver's leaving. A line ends at a line
// feed, and a carriage return just before it is dropped. The whole lines of each read cross
// together, already framed as events. It owns `fd`.
void read_child_lines(int fd, const std::shared_ptr<LineChannel>& channel) {
  std::array<char, 8192> buffer{};
  std::string pending;  // bytes read and not framed yet: whole lines, then the start of one
  bool going = true;
  while (going) {
    const std::ptrdiff_t got = os::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      pending.append(buffer.data(), static_cast<std::size_t>(got));
    } else {
      going = false;
      // A last line without its line feed is a line too.
      if (got == 0 && !pending.empty()) pending += '\n';
    }
    const std::size_t end = pending.rfind('\n');
    if (end == std::string::npos) continue;
    // Line feeds are never part of a longer sequence, so the lines are checked all at once and a
    // fault is placed in its line afterwards.
    std::string_view whole(pending.data(), end + 1);
    const std::size_t fault = utf8_first_invalid(whole);
    if (fault != std::string_view::npos) {
      const std::size_t line_start = whole.rfind('\n', fault);
      whole = whole.substr(0, line_start == std::string_view::npos ? 0 : line_start + 1);
      going = false;
    }
    LineBatch batch = frame_lines(whole);
    pending.erase(0, end + 1);
    if (!batch.events.empty() && !channel->send(std::move(batch))) going = false;
  }
  os::close(fd);
  channel->close();
}

// Forwards the child's lines until its output ends or the client is gone. True when one of them
// reported the child's own end.
bool forward_lines(net::HttpWriter& writer, LineChannel& channel,
                   std::chrono::nanoseconds keep_alive, bool& client_gone) {
  bool own_done = false;
  LineBatch batch;
  for (;;) {
    switch (channel.receive(batch, keep_alive)) {
      case LineChannel::Received::lines:
        own_done = own_done || batch.own_done;
        if (!write_piece(writer, batch.events).ok()) {
          client_gone = true;
          return own_done;
        }
        break;
      case LineChannel::Received::timed_out:
        if (!write_piece(writer, kKeepAlive).ok()) {
          client_gone = true;
          return own_done;
        }
        break;
      case LineChannel::Received::closed:
        return own_done;
    }
  }
}

// Starts the run's child. When this program's own file cannot be found, the child cannot be
// started either, and the stream says so as for any other child that does not start.
Result<platform::ContainedChild> start_child(const StreamRun& run) {
  std::filesystem::path program = run.program;
  if (program.empty()) {
    VELMOR_TRY_ASSIGN(program, platform::own_executable_to_start());
  }
  platform::ChildSpec spec;
  spec.argv.reserve(run.argv.size() + 1);
  spec.argv.push_back(path_utf8(program));
  spec.argv.insert(spec.argv.end(), run.argv.begin(), run.argv.end());
  spec.folder = run.folder;
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::null;
  spec.environment = run.environment;
  spec.detached = run.detached;
  return platform::ContainedChild::start(spec);
}

}  // namespace

Status write_stream_head(net::HttpWriter& writer) {
  return writer.write_all(kStreamHead);
}

Status write_stream_event(net::HttpWriter& writer, const nlohmann::json& object) {
  std::string event;
  append_event(event, json_text(object));
  return write_piece(writer, event);
}

Status serve_stream_events(const StreamRun& run, net::HttpWriter& writer) {
  // Dropping the child ends its whole group, at every return below.
  Result<platform::ContainedChild> child = start_child(run);

  VELMOR_CHECK(write_stream_head(writer));
  VELMOR_CHECK(writer.flush());
  if (!child.ok()) {
    VELMOR_CHECK(write_stream_event(
        writer, nlohmann::json{{"error", child.error().text()}, {"event", "error"}}));
    return write_stream_event(writer, failed_event("not started"));
  }

  // The reader drains the output from the start, so a child that prints before it has read all
  // of its input never waits on a full pipe while the input is written.
  const auto channel = std::make_shared<LineChannel>();
  const int output = child->release_output();
  try {
    std::thread(read_child_lines, output, channel).detach();
  } catch (const std::system_error&) {
    os::close(output);
    channel->close();
  }
  // The input goes on a thread of its own (a failure ignored), so a child that does not read it
  // never holds the run before its events start.
  if (run.input && child->input_fd() >= 0) {
    try {
      InputFeed(child->release_input(), *run.input);
    } catch (const std::system_error&) {
      // No thread for the input: the pipe is closed and the child reads end of input.
    }
  }
  child->close_input();

  bool client_gone = false;
  const bool own_done = forward_lines(writer, *channel, run.keep_alive, client_gone);
  channel->drop_receiver();
  if (!client_gone && !own_done) {
    (void)write_stream_event(writer, end_event(child->wait(), run.label));
  }
  child->kill_group();
  return ok();
}

}  // namespace velmor::server
