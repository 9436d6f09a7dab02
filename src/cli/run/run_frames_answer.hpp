// The run's answer object: the answer with the pictures of the run, for `run --json --frames` and
// for the operator screens.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/run/pictures.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/shell/write_back.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

// The five answer members, `nodes` and `frames`; with the preview asked for, the preview picture
// (`node`, `port`, `frame`, `overlay_of`) or, when there is none, what was missing (`node`, `port`,
// `no_picture`). Every picture's preview record is made through `encode`.
Result<nlohmann::json> run_answer_object(const Pipeline& pipeline, const FrameResult& frame,
                                         const std::vector<WorkingPicture>& working,
                                         const Answer& answer, const PictureWidth& width,
                                         bool preview, const PreviewEncoder& encode = {});

// The object `run --json --frames` prints: every picture at 900 pixels wide, with the preview;
// every reduced picture a node shows, and the preview's, names its kept full picture as `kept`.
Result<nlohmann::json> frames_answer(const std::filesystem::path& pipeline_path,
                                     const Pipeline& pipeline, const FrameResult& frame,
                                     const std::vector<WorkingPicture>& working,
                                     const Answer& answer);

}  // namespace velmor::cli
