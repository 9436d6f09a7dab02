// The overlay of a node's results: what it found on the picture as drawable elements (regions,
// lines, paths, points, poses and notes) with captions, for the editor and `preview` to draw over
// the picture the node measured. The one definition of the element format; every function is
// pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <functional>
#include <utility>
#include <vector>
#include "graph/frame_result.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// Caption templates of a node's type: port name, or "{port}.{field}", to template.
using Captions = std::vector<std::pair<std::string, std::string>>;

// How a node's results are drawn: the drawings of one node result with its type's captions, and
// the corner lines that write one answer. Tests put their own in.
struct OverlayHooks {
  std::function<nlohmann::json(const NodeResult&, const Captions&)> overlay_json;
  std::function<nlohmann::json(std::string_view label, const Value&)> overlay_value_lines;
};

// {"kind": "note", "port": "", "text": text, "tone": tone}.
nlohmann::json overlay_note(std::string_view text, std::string_view tone);

// At most this many drawn elements come from one top-level array or record port, or from one
// value written as lines.
inline constexpr int kOverlayBudget = 2000;

// {"x": x, "y": y}, each rounded to two decimals half away from zero, null when not finite.
nlohmann::json overlay_point(double x, double y);

// The outline of one region shape in picture pixels, carried through the region's pose.
nlohmann::json overlay_shape_points(const RegionShape& shape, const Transform& pose);

// The short text of a value (yes/no, integers, measured numbers with their units, words, status
// words); none for a value that has no text.
std::optional<std::string> overlay_value_text(const Value& value);

// The template with each {field} filled by the text of the record's first field of that name;
// none when the value is not a record, a brace is not closed, or a field is missing or has no
// text.
std::optional<std::string> overlay_caption_text(std::string_view caption, const Value& value);

// Puts `label` (when given) and `fields` (when not empty) on one element of the group that starts
// at `group_begin` in `list`: the one at `address` when given and present, else the group's
// first region, else its first element.
void overlay_attach_caption(nlohmann::json& list, std::size_t group_begin,
                            const std::optional<std::string>& label, const nlohmann::json& fields,
                            const std::optional<std::string>& address);

// Appends the drawn elements of one value under `address`, recursively for arrays and records,
// each taking one of `budget`. No captions are attached.
void overlay_value_elements(const std::string& address, const Value& value, nlohmann::json& list,
                            int& budget);

// The elements that write or draw one named value: a note, or drawn elements.
nlohmann::json overlay_value_lines(std::string_view name, const Value& value);

// The drawn elements of all of one node's outputs, with its type's captions.
nlohmann::json overlay_json(const NodeResult& result, const Captions& captions);

// The run's picture document draws through these.
OverlayHooks overlay_hooks();

}  // namespace velmor::cli
