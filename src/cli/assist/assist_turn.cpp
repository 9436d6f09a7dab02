#include "cli/assist/assist_turn.hpp"

#include <fmt/format.h>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/assist/assist_child.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/turn_text.hpp"
#include "cli/assist/watched_files.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/threads.hpp"
#include "os/file.hpp"
#include "platform/stop_signals.hpp"

namespace velmor::cli {
namespace {

void turn_print_out(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void turn_print_err(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The pipeline and its draft, fingerprinted as they are before the assistant sees them.
std::vector<WatchedFile> turn_watched_files(const std::optional<std::filesystem::path>& pipeline) {
  std::vector<WatchedFile> watched;
  if (!pipeline) return watched;
  for (const std::filesystem::path& path : {*pipeline, pipeline_draft_path(*pipeline)}) {
    watched.push_back({path, file_fingerprint(path)});
  }
  return watched;
}

// Standard error read to its end on a thread of its own, so an assistant that writes much there
// never stalls on a full pipe while this thread writes its input or reads its output.
class ErrorCollector {
 public:
  explicit ErrorCollector(int fd) {
    try {
      reader_ = std::thread([this, fd] { text_ = stderr_collector(fd); });
    } catch (const std::system_error&) {
      os::close(fd);  // without the thread the text stays empty
    }
  }
  ~ErrorCollector() { finish(); }
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;

  // Waits for the end of standard error: the whole text, each line followed by a line feed.
  const std::string& finish() {
    if (reader_.joinable()) reader_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread reader_;
};

// The reading side of a turn: every line of the assistant's output answered, parsed and shown.
class TurnReader {
 public:
  TurnReader(const AssistTurn& turn, BackendStream& stream, platform::ContainedChild& child)
      : turn_(turn), stream_(stream), child_(child) {}

  // Reads the output to its end: false when a read failed or a line was not UTF-8.
  bool read_all() {
    return read_pipe_lines(child_.release_output(), [this](std::string line) {
      take_line(line);
      return true;
    });
  }

  // The `ok` of the last `done`, none when no `done` came.
  const std::optional<bool>& outcome() const { return outcome_; }

 private:
  void take_line(std::string_view line) {
    if (std::optional<std::string> answer = stream_.answer_control_request(line)) {
      // A failed answer is the assistant's to notice: the turn goes on.
      if (child_.input_fd() >= 0) (void)platform::write_to_child(child_.input_fd(), *answer + "\n");
    }
    for (const AssistEvent& event : stream_.parse_event(line)) show(event);
  }

  void show(const AssistEvent& event) {
    if (is_text(event_field(event, "event"), "done")) {
      const nlohmann::json& ok = event_field(event, "ok");
      outcome_ = ok.is_boolean() && ok.get<bool>();
      child_.close_input();  // no more input comes
    }
    if (turn_.json) {
      turn_print_out(json_text(event) + "\n");
      return;
    }
    const EventText text = event_text(event, stream_.current_session());
    turn_print_out(text.out);
    turn_print_err(text.err);
  }

  const AssistTurn& turn_;
  BackendStream& stream_;
  platform::ContainedChild& child_;
  std::optional<bool> outcome_;
};

}  // namespace

Result<int> assist_run(const AssistTurn& turn, const BackendStreamMaker& make_stream) {
  std::vector<WatchedFile> watched = turn_watched_files(turn.pipeline);
  Result<platform::ContainedChild> started = start_assistant(turn);
  if (!started.ok()) return std::move(started).error();
  platform::ContainedChild child = std::move(*started);
  // The assistant leads a group of its own, which the terminal's Ctrl-C does not reach: our own
  // end takes the group along.
  const platform::GroupEndsWithUs group_guard(child.pid());
  const std::string_view name = backend_display_name(turn.backend);

  ErrorCollector errors(child.release_errors());
  if (child.input_fd() < 0) {
    child.kill_group();
    return unavailable_error(
        fmt::format("{} accepted no input, so there was nothing to ask it.", name));
  }
  if (const int rc = platform::write_to_child(child.input_fd(), turn_input(turn))) {
    child.kill_group();
    return os_error(rc).context(fmt::format("writing the prompt to {}", name));
  }
  if (turn.backend == AssistBackend::codex) child.close_input();

  if (turn.json) {
    nlohmann::json session = {{"cwd", path_utf8(turn.folder)}, {"event", "session"}};
    session["pipeline"] = turn.pipeline ? nlohmann::json(path_utf8(*turn.pipeline)) : nullptr;
    turn_print_out(json_text(session) + "\n");
  }

  std::unique_ptr<BackendStream> stream = make_stream(turn.backend, std::move(watched));
  TurnReader reader(turn, *stream, child);
  // After a failed read the assistant may block on a full output pipe: end it rather than wait.
  if (!reader.read_all()) child.kill_group();
  child.close_input();
  const platform::ChildEnd end = child.wait();
  // Whatever the assistant left running is asked to end now, before its standard error is
  // awaited: a leftover holding that pipe would otherwise keep the turn open.
  child.terminate_group();
  const std::string error_text(trim_ascii_space(errors.finish()));

  if (reader.outcome()) return *reader.outcome() ? 0 : 1;
  const std::string reason = !error_text.empty()
                                 ? error_text
                                 : fmt::format("{} stopped without finishing the turn ({}).", name,
                                               platform::end_words(end));
  if (turn.json) {
    turn_print_out(json_text(nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", reason}}) +
                   "\n");
  } else {
    turn_print_err(reason + "\n");
  }
  return 1;
}

}  // namespace velmor::cli
