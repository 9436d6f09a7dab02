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

#include "graph/frame_result.hpp"
#include "pipeline/pipeline.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// Caption templates of a node's type: port name, or "{port}.{field}", to template.
using Captions = std::vector<std::pair<std::string, std::string>>;

// How a node's results are drawn, supplied by the overlay of the editor's display: the drawings
// of one node result with its type's captions, and the corner lines that write one answer.
struct OverlayHooks {
  std::function<nlohmann::json(const NodeResult&, const Captions&)> overlay_json;
  std::function<nlohmann::json(std::string_view label, const Value&)> overlay_value_lines;
};

// {"kind": "note", "port": "", "text": text, "tone": tone}.
nlohmann::json overlay_note(std::string_view text, std::string_view tone);

// What an annotation node draws: the drawings of the nodes it shows, in entry order, then the
// notes and corner lines; none for a node that is not an annotation node.
std::optional<std::pair<std::string, nlohmann::json>> annotation_drawings(
    const Pipeline& pipeline, const FrameResult& frame, const nlohmann::json& nodes,
    const NodeResult& result, const OverlayHooks& hooks);

}  // namespace velmor::cli
