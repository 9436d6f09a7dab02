/*
 * Answers start and stop for a line folder from inside the editor's process. local_stop_start
 * sorts the words and settles the folder, then local_start or local_stop works on the shared line
 * table, holding its mutex for each lookup, start and removal because the supervisor thread steps
 * the same entries. A start lets the lock go for 1.2 s, after which check_started reads from the
 * table what became of the run. Failures answer with exit code 3, everything else with 0.
 */
#include "cli/deploy/local_line.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/deploy/line_table.hpp"
#include "deploy/registries.hpp"
#include "os/file_system.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// How long a start waits before it looks whether the new run is still there.
constexpr std::chrono::milliseconds kStartCheck{1200};
// How many lines of its log a run that ended at once is shown with.
constexpr std::size_t kStartLogLines = 8;

// The folder on this computer a target names: its registry entry, or the word itself, as a path
// below the editor's folder unless absolute. None for a machine reached through its agent and for
// anything that is no existing folder.
std::optional<fs::path> local_folder_of(std::string_view target, const fs::path& root) {
  const fs::path entry(utf8_path(find_registry_entry("target", target)));
  std::error_code error;
  if (os::exists(entry / "agent.toml", error)) return std::nullopt;
  const fs::path folder = entry.is_absolute() ? entry : root / entry;
  if (!os::is_directory(folder, error)) return std::nullopt;
  // The table is keyed by canonical path, so two spellings of one folder have to end up as the
  // same key here.
  return canonical_line_folder(folder);
}

std::string error_line(const Error& failure) {
  return "error: " + failure.text() + "\n";
}

server::ChildOutput local_stop(const fs::path& folder, std::string_view target, bool json) {
  const std::string stopped_text =
      fmt::format("stopped `{}` on this computer; it stays stopped until Start\n", target);
  LineTable& table = line_table();
  std::unique_lock<std::mutex> hold(table.lock);
  const auto found = table.lines.find(folder);
  if (found != table.lines.end()) {
    // The line leaves the table before it is stopped, so even a failed stop leaves no entry behind
    // for the supervisor to step. The lock stays held until the stop returns.
    Line line = std::move(found->second);
    table.lines.erase(found);
    Result<LineAnswer> stopped = stop_from_desk(line);
    if (!stopped.ok()) return local_verb_answer(3, json, false, "", error_line(stopped.error()));
    return local_verb_answer(0, json, false, stopped_text, "");
  }
  // stop_local_line may poll for up to 10 s; keeping the lock that long would hold up the steps of
  // all the other lines.
  hold.unlock();
  // Another process may run it: the stopped marker asks that one to end it.
  Result<bool> stopped = stop_local_line(folder);
  if (!stopped.ok()) return local_verb_answer(3, json, false, "", error_line(stopped.error()));
  if (*stopped) return local_verb_answer(0, json, false, stopped_text, "");
  return local_verb_answer(0, json, false,
                           fmt::format("nothing runs `{}` on this computer\n", target), "");
}

// After the start's wait: whether the run it started still runs.
server::ChildOutput check_started(LineTable& table, const fs::path& folder, std::string_view target,
                                  bool json) {
  // The lock was free during the wait, so an iterator from before it may be dead and the folder is
  // looked up again. A missing entry means a stop got in between, which is answered as a success.
  const auto found = table.lines.find(folder);
  if (found == table.lines.end()) {
    return local_verb_answer(0, json, false,
                             fmt::format("`{}` was stopped as it started\n", target), "");
  }
  Line& line = found->second;
  // An extra step now, so the state read next is not up to 500 ms old. Its answer is dropped
  // because that state decides.
  static_cast<void>(line_restart(line, false));
  const LineState state = line_state(line);
  if (state.running) {
    return local_verb_answer(
        0, json, true,
        fmt::format("`{}` runs on this computer now, while Velmor is open here. Stop on the "
                    "Target page, Machines, or `stop {}`, stops it.\n",
                    target, target),
        "");
  }
  // A run that ended at once is given up: outside the table the supervisor cannot step it again.
  // `state` was copied before the move and still supplies the exit code.
  Line ended = std::move(line);
  table.lines.erase(found);
  line_stop_child(ended);
  const std::string exit =
      state.last_exit ? fmt::format(" (exit {})", *state.last_exit) : std::string();
  return local_verb_answer(
      3, json, false, "",
      fmt::format("error: `{}` stopped as soon as it started{}. Fix what its log says, then press "
                  "Start again. The end of its log:\n{}\n",
                  target, exit, line_log_tail(folder, kStartLogLines)));
}

}  // namespace

std::string running_json_line(bool running) {
  return json_text(nlohmann::json{{"running", running}}) + "\n";
}

server::ChildOutput local_verb_answer(int exit, bool json, bool running, std::string out,
                                      std::string err) {
  server::ChildOutput answer;
  answer.exit = exit;
  // With `json` the text in `out` is dropped but `err` still goes through, so a failed start gives
  // {"running":false} on one stream and its error on the other.
  answer.out_text = json ? running_json_line(running) : std::move(out);
  answer.err_text = std::move(err);
  return answer;
}

server::ChildOutput local_start(const fs::path& folder, std::string_view target, bool json) {
  // Tested before the table is touched, so a folder with nothing live never gets an entry.
  if (!live_pipeline_path(folder)) {
    return local_verb_answer(3, json, false, "",
                             fmt::format("error: nothing is live on `{}` yet, so there is nothing "
                                         "to run. Deploy an inspection to it, then press Start.\n",
                                         target));
  }
  LineTable& table = line_table();
  std::unique_lock<std::mutex> hold(table.lock);
  auto found = table.lines.find(folder);
  if (found == table.lines.end()) {
    // Looked for only when this table has no entry, so a pid found here belongs to a run the table
    // does not hold. The answer pairs exit 3 with running true: the start failed, yet the line
    // does run.
    if (const std::optional<std::uint32_t> other = running_line_pid(folder)) {
      return local_verb_answer(
          3, json, true, "",
          fmt::format("error: `{}` already runs on this computer, started by another Velmor "
                      "window (process {}). Stop it there, or close that window, then press "
                      "Start here.\n",
                      target, *other));
    }
    // The first argument is the key and the other two build the Line in place. The lock keeps the
    // supervisor from stepping it before start_from_desk has run.
    found = table.lines.try_emplace(folder, folder, true).first;
  }
  Result<LineAnswer> started = start_from_desk(found->second);
  if (!started.ok()) {
    table.lines.erase(found);
    return local_verb_answer(3, json, false, "", error_line(started.error()));
  }
  if (started->already) {
    return local_verb_answer(0, json, true,
                             fmt::format("`{}` already runs on this computer\n", target), "");
  }
  if (started->running) {
    // The supervisor steps the new line meanwhile, and a stop may take it.
    hold.unlock();
    std::this_thread::sleep_for(kStartCheck);
    hold.lock();
    return check_started(table, folder, target, json);
  }
  // The start call itself succeeded but left nothing running; `idle` carries the reason, and the
  // entry goes so that the supervisor does not step it.
  table.lines.erase(found);
  return local_verb_answer(3, json, false, "",
                           fmt::format("error: `{}` did not start: {}\n", target,
                                       started->idle.value_or(std::string())));
}

std::optional<server::ChildOutput> local_stop_start(std::span<const std::string> argv,
                                                    const fs::path& root) {
  bool json = false;
  std::vector<std::string_view> words;
  for (const std::string& arg : argv) {
    if (arg == "--json") {
      json = true;
    } else {
      // These are views into `argv`, which outlives them because the whole answer is made within
      // this call.
      words.push_back(arg);
    }
  }
  if (words.size() != 2 || (words[0] != "start" && words[0] != "stop")) return std::nullopt;
  const std::string_view target = words[1];
  const std::optional<fs::path> folder = local_folder_of(target, root);
  if (!folder) return std::nullopt;
  if (words[0] == "stop") return local_stop(*folder, target, json);
  return local_start(*folder, target, json);
}

}  // namespace velmor::cli
