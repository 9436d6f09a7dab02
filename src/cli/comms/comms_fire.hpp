// `velmor comms fire <pipeline> [field=value]...`: plays the line once from this computer and
// runs the inspection online, in this process, to answer it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cli/comms/comms_line_side.hpp"
#include "comms/request_values.hpp"
#include "graph/frame_result.hpp"

namespace velmor::cli {

// One `field=value` word: the name trimmed, the value exactly as typed after the first `=`.
Result<comms::TypedValue> parse_field_assignment(std::string_view word);

// The line's side of a run, played on a thread of its own while the inspection runs.
using LineSide = std::function<Result<LinePlay>()>;

struct OnlineRun {
  Result<FrameResult> run;
  std::optional<Result<LinePlay>> line;  // none without a line's side, or when it panicked
  bool panicked = false;                 // the line's side ended by an unexpected failure
  bool stopped = false;                  // the line's side failed while the run was going on
};

// Runs the inspection once online on this thread, with the line's side (if any) on one more
// thread started first and joined after the run. When the line's side fails first, the run's
// wait for the line's request is stopped, so the run cannot wait for ever. Nothing is stored.
OnlineRun run_online_once(const std::filesystem::path& pipeline,
                          const std::optional<std::string>& links,
                          const std::optional<LineSide>& line);

// The outcome of an online run: the panic, a stopped run or the run's failure, a failing line's
// side as a hardware error; else the frame and what the line saw.
Result<std::pair<FrameResult, std::optional<LinePlay>>> online_outcome(OnlineRun done);

Result<int> comms_fire(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> words, bool json);

}  // namespace velmor::cli
