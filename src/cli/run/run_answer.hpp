// The answer of one frame for the part (verdict, whether it can be believed, what failed or was
// missing, why), its exit code and its text and JSON forms, and the last-run record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "graph/frame_result.hpp"
#include "records/run_record.hpp"
#include "value/value.hpp"

namespace velmor::cli {

struct Answer {
  std::vector<std::string> failed;
  std::vector<std::string> absent;
  std::string reason;
  bool trusted = true;
  Verdict verdict = Verdict::none;
};

// Combines the `verdict` and `status` nodes of the frame into the part's answer. Never fails.
Answer compute_answer(const FrameResult& frame);

// 2 when not trusted or the verdict is none, 1 for fail, 0 for pass and warn.
int exit_code_of(const Answer& answer);

// "verdict {} · {trusted|NOT TRUSTED}" with the failed, absent and reason lines.
std::string answer_text(const Answer& answer);

// { "verdict": ..., "trusted": ..., "failed": [...], "absent": [...], "reason": ... } on one line;
// every control character inside a string is escaped.
std::string answer_json_line(const Answer& answer);

// The report of a single run: each node with its status, fault, absence and outputs, then a blank
// line and answer_text.
std::string run_report_text(const FrameResult& frame, const Answer& answer);

// The run record of the frame, as the pipeline's last run keeps it.
RunRecord last_run_record(const std::filesystem::path& pipeline, const FrameResult& frame,
                          const std::optional<std::string>& variant);

// Keeps the frame as the pipeline's last run; a failure to write it is dropped.
void write_last_run(const std::filesystem::path& pipeline, const FrameResult& frame,
                    const std::optional<std::string>& variant);

}  // namespace velmor::cli
