// Frame after frame on one loaded pipeline: run, answer, keep the state store, publish, switch
// variant when the store asks for another, print one line a frame and a summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "cli/run/run_answer.hpp"
#include "comms/reconnect_wait.hpp"
#include "nodes/picture_read_ahead.hpp"
#include "pipeline/pipeline.hpp"
#include "records/state_store.hpp"

namespace velmor::cli {

// Publishes a frame to the operator screens; `force` is set for the last frame of a counted run.
using FramePublisher =
    std::function<Status(const Pipeline&, const FrameResult&, const Answer&, bool force)>;

// What the trigger back-off decides after a frame: a message to print, and how long to wait
// before the next frame.
struct BackoffStep {
  std::optional<std::string> message;
  std::chrono::milliseconds delay{0};
};
using TriggerBackoff = std::function<BackoffStep(const Pipeline&, const FrameResult&)>;

struct FollowOptions {
  std::uint64_t count = 0;  // 0: until standard output is closed
  bool json = false;
  std::shared_ptr<StateStore> state;
  FramePublisher publish;  // none: no screens feed
  TriggerBackoff backoff;  // none: `run` waits for nothing between frames
  // The pipeline's folder sources read their next picture while a frame runs when another frame
  // follows it; none: each picture is read when its frame wants it.
  std::shared_ptr<nodes::PictureReadAhead> read_ahead;
  // Ctrl+C (and a stop signal) ends the loop where it is as the loop's own end does: the summary
  // of the frames answered so far, and their worst exit code. Otherwise the signal's own end.
  bool summary_on_stop = false;
};

// The back-off of a line run: a trigger that cannot reach the line does not end the loop, it is
// retried after the wait's growing delays, and each new failure is said once.
TriggerBackoff reconnect_backoff(std::shared_ptr<comms::ReconnectWait> wait);

// Runs the frames and gives the worst exit code of their answers, or the failure that ended the
// loop (a frame that failed, a state store that could not be written). Lines go to standard
// output, notes and the summary to standard error. A loop stopped from outside, when asked for,
// ends the process from the stop's own thread.
Result<int> follow_loop(Pipeline& pipeline, const FollowOptions& options);

}  // namespace velmor::cli
