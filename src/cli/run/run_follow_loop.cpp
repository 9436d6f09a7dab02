#include "cli/run/run_follow_loop.hpp"
#include "records/state_lock.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "nodes/comms/reconnect_frames.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/stop_action.hpp"

namespace velmor::cli {

namespace {

// Writes the whole line and flushes it; false when standard output is gone.
bool write_line_checked(const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return false;
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void write_note(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// The turn to print, between the loop and a stop's own thread. The loop holds it while it counts
// a frame and prints its line, and while it prints a note; the stop holds it from the summary
// until the process has ended. So a line already begun is finished before the summary, none
// begins after it, and the summary counts exactly the frames whose lines were printed.
std::timed_mutex& print_turn() {
  static std::timed_mutex turn;
  return turn;
}

// How long a stop waits for a line to be finished: a line held up by a reader that does not read
// must not keep the stop from ending the program.
constexpr std::chrono::seconds kLineFinishWait{2};

void note(const std::string& text) {
  const std::lock_guard<std::timed_mutex> printing(print_turn());
  write_note(text);
}

// The tallies of the frames answered so far, kept where a stop's own thread can read them.
struct Tallies {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> pass{0};
  std::atomic<std::uint64_t> warn{0};
  std::atomic<std::uint64_t> fail{0};
  std::atomic<std::uint64_t> none{0};
  std::atomic<int> worst{0};
  std::atomic<bool> json{false};
  std::atomic<bool> summarised{false};  // the loop's own end printed the summary
};

Tallies& tallies() {
  static Tallies kept;
  return kept;
}

std::string summary_line(const Tallies& t) {
  return std::to_string(t.frames.load()) + " frames: " + std::to_string(t.pass.load()) + " pass, " +
         std::to_string(t.warn.load()) + " warn, " + std::to_string(t.fail.load()) + " fail, " +
         std::to_string(t.none.load()) + " none\n";
}

// Runs on the stop's own thread while a frame may still run: the loop ends here as it ends when
// its count is reached, with the frames answered so far.
void end_with_summary() {
  // The turn is never given back: the process ends holding it.
  (void)print_turn().try_lock_for(kLineFinishWait);
  const Tallies& t = tallies();
  if (!t.json.load() && !t.summarised.load()) write_note(summary_line(t));
  std::_Exit(t.worst.load());
}

// Counts the frame's answer and prints its line, in one turn; false when standard output is gone.
bool count_and_print(const Answer& answer, int worst, const std::string& line) {
  Tallies& t = tallies();
  const std::lock_guard<std::timed_mutex> printing(print_turn());
  switch (answer.verdict) {
    case Verdict::pass:
      ++t.pass;
      break;
    case Verdict::warn:
      ++t.warn;
      break;
    case Verdict::fail:
      ++t.fail;
      break;
    case Verdict::none:
      ++t.none;
      break;
  }
  t.worst = worst;
  ++t.frames;
  return write_line_checked(line);
}

std::string frame_line(std::uint64_t frame, const Answer& answer) {
  std::string line = std::to_string(frame) + "\t" + std::string(verdict_word(answer.verdict)) +
                     "\t" + (answer.trusted ? "ok" : "untrusted");
  if (!answer.failed.empty()) {
    line += "\t";
    for (std::size_t i = 0; i < answer.failed.size(); ++i) {
      if (i) line += ",";
      line += answer.failed[i];
    }
  } else if (!answer.reason.empty()) {
    line += "\t" + answer.reason;
  }
  return line;
}

// Switches to the variant the state store selects when it differs from the one in force.
void follow_variant(Pipeline& pipeline, const StateStore* store, std::uint64_t frame) {
  if (store == nullptr || !store->variant || pipeline.variant_ids.empty()) return;
  const std::string selected = *store->variant;
  if (pipeline.active_variant && *pipeline.active_variant == selected) return;
  const std::string before = pipeline.active_variant.value_or("");
  Result<VariantSwitch> switched = pipeline_for_variant(pipeline, selected);
  if (!switched.ok()) {
    note("note: variant '" + selected + "' was asked for and could not be loaded (" +
         switched.error().text() + "); still running '" + before + "'\n");
    return;
  }
  note("switched to variant '" + selected + "' after frame " + std::to_string(frame) + "\n");
}

}  // namespace

TriggerBackoff reconnect_backoff(std::shared_ptr<comms::ReconnectWait> wait) {
  return [wait = std::move(wait)](const Pipeline&, const FrameResult& frame) {
    const comms::ReconnectStep step = nodes::reconnect_wait_for_pipeline(*wait, frame);
    return BackoffStep{step.text,
                       std::chrono::duration_cast<std::chrono::milliseconds>(step.delay)};
  };
}

Result<int> follow_loop(Pipeline& pipeline, const FollowOptions& options) {
  // A reader that closes the pipe ends an endless loop; the write then fails instead of the
  // signal ending the program before the summary.
  platform::ignore_broken_pipe_signal();
  Tallies& t = tallies();
  for (std::atomic<std::uint64_t>* count : {&t.frames, &t.pass, &t.warn, &t.fail, &t.none}) {
    *count = 0;
  }
  t.worst = 0;
  t.json = options.json;
  t.summarised = false;
  if (options.summary_on_stop) {
    VELMOR_CHECK(platform::run_on_stop_signals(end_with_summary, "ends the run with its summary"));
  }
  std::uint64_t frames = 0;
  int worst = 0;
  while (options.count == 0 || frames < options.count) {
    ++frames;
    // The store is read, run on and written back while this run holds it, so another run on
    // the same store takes its turn between frames and no count is lost.
    StateFileLock turn;
    if (options.state) {
      VELMOR_TRY_ASSIGN(turn, state_store_begin_turn(*options.state, kStateLockWait));
    }
    if (options.read_ahead) {
      options.read_ahead->set_frames_to_follow(
          options.count == 0 ? nodes::PictureReadAhead::kEndless : options.count - frames);
    }
    Result<FrameResult> run = run_frame(pipeline);
    if (!run.ok()) return std::move(run).error().context("running pipeline");
    const FrameResult& frame = *run;
    const Answer answer = compute_answer(frame);
    worst = std::max(worst, exit_code_of(answer));
    if (options.state) VELMOR_CHECK(state_store_write(*options.state));
    turn = StateFileLock();
    if (options.publish) {
      const bool force = options.count != 0 && frames == options.count;
      VELMOR_CHECK(options.publish(pipeline, frame, answer, force));
    }
    follow_variant(pipeline, options.state.get(), frames);
    const std::string line =
        (options.json ? answer_json_line(answer) : frame_line(frames, answer)) + "\n";
    if (!count_and_print(answer, worst, line)) break;
    if (options.backoff) {
      const BackoffStep step = options.backoff(pipeline, frame);
      if (step.message) note(*step.message + "\n");
      const bool more = options.count == 0 || frames < options.count;
      if (step.delay.count() > 0 && more) std::this_thread::sleep_for(step.delay);
    }
  }
  const std::lock_guard<std::timed_mutex> printing(print_turn());
  if (!options.json) write_note(summary_line(t));
  t.summarised = true;
  return worst;
}

}  // namespace velmor::cli
