// The pictures of one run for the editor's display and the screens: per node, the picture it is
// shown on, its working picture, its highlight and what it draws; per picture, a reduced preview.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run/annotations.hpp"
#include "cli/shell/write_back.hpp"
#include "graph/frame_result.hpp"
#include "pipeline/pipeline.hpp"
#include "value/picture.hpp"

namespace velmor::cli {

// The caller's rule: for a picture name, and the name of the frame picture it belongs to (for a
// highlight), the width to encode it at, or none to leave it out.
using PictureWidth = std::function<std::optional<std::uint32_t>(
    std::string_view name, std::optional<std::string_view> frame)>;

// Makes the preview record of a picture at a width (imaging's preview_to_json when none is given).
using PreviewEncoder =
    std::function<Result<nlohmann::json>(const Image& picture, std::uint32_t width)>;

// The preview record through `encode`, or imaging's preview_to_json without one.
Result<nlohmann::json> encode_preview(const PreviewEncoder& encode, const Image& picture,
                                      std::uint32_t width);

// Keeps a full-resolution copy of a picture under its name; gives the name it was kept under.
using KeepPicture = std::function<std::optional<std::string>(std::string_view name, const Image&)>;

struct RunPictures {
  nlohmann::json nodes = nlohmann::json::object();
  nlohmann::json frames = nlohmann::json::object();
};

// Never fails: a picture that cannot be encoded is left out of the frames map.
RunPictures run_pictures_json(const Pipeline& pipeline, const FrameResult& frame,
                              const std::vector<WorkingPicture>& working, const PictureWidth& width,
                              const OverlayHooks& hooks, const PreviewEncoder& encode = {});

// The `frame` and `working` names of every node object.
std::vector<std::string> shown_picture_names(const nlohmann::json& nodes);

// Marks each reduced picture (scale below 0.999) that a node shows, or the extra name, with the
// name of its kept full-resolution copy.
void frame_picture_json(const KeepPicture& keep, const FrameResult& frame,
                        const nlohmann::json& nodes, const std::optional<std::string>& extra,
                        nlohmann::json& frames);

}  // namespace velmor::cli
