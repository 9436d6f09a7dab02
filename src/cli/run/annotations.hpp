// The drawings of annotation nodes: on the picture an annotation node reads, what the nodes it
// names drew, the answers it names written in the corner, and a note for anything missing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run/overlay.hpp"
#include "graph/frame_result.hpp"
#include "pipeline/pipeline.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// What an annotation node draws: the drawings of the nodes it shows, in entry order, then the
// notes and corner lines; none for a node that is not an annotation node.
std::optional<std::pair<std::string, nlohmann::json>> annotation_drawings(
    const Pipeline& pipeline, const FrameResult& frame, const nlohmann::json& nodes,
    const NodeResult& result, const OverlayHooks& hooks);

// Whether two pictures lie on one frame: the same size and the same transform.
bool same_placement(const Image& a, const Image& b);

}  // namespace velmor::cli
