// The flowchart's layout file beside a pipeline: where the boxes sit and where the arrows bend.
// It is not part of the inspection (not locked, not signed, read by nothing that runs); deleting
// it only makes the chart lay itself out again. Every read and write goes through the working
// copy with a flag the caller chooses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "cli/edit/layout_path.hpp"

namespace velmor::cli {

// The box name of the flowchart's start marker, and the name of the arrow leaving it.
inline constexpr std::string_view kStartBox = "(start)";

struct LayoutPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const LayoutPoint&) const = default;
};

// The bends of one arrow, set while it pointed at `to`.
struct ArrowRoute {
  std::string to;
  std::vector<LayoutPoint> via;
  bool operator==(const ArrowRoute&) const = default;
};

// Both maps are ordered by the bytes of their keys.
struct Layout {
  std::map<std::string, LayoutPoint> positions;  // box name -> where it sits
  std::map<std::string, ArrowRoute> routes;      // arrow name -> its bends
  bool operator==(const Layout&) const = default;
};

// The node ids of a pipeline document in document order, and its arrows as (name, target):
// "(start)" first when the flow names a start, then each node's arrow, or its branch arrows
// "{id}.{branch}" in the byte order of the branch names.
struct FlowLinks {
  std::vector<std::string> node_ids;
  std::vector<std::pair<std::string, std::string>> arrows;
};

// The node an arrow name belongs to: the part before its first ".", or the whole name.
std::string_view arrow_source(std::string_view arrow);

// A missing layout file, or one deleted in the working copy, reads as an empty layout.
Result<Layout> layout_read(const std::filesystem::path& path, bool through);
// The file's text: the fixed header, the positions of "(start)" and the nodes in that order, then
// the routes of each of those boxes in key order under "[route]".
std::string layout_text(const std::vector<std::string>& node_ids, const Layout& layout);
Status layout_write(const std::filesystem::path& path, bool through,
                    const std::vector<std::string>& node_ids, const Layout& layout);

// Reads the arrows of the pipeline file itself (never its working copy); nothing is checked.
Result<FlowLinks> read_flow_links(const std::filesystem::path& pipeline);

// After a node of `pipeline` was renamed: moves its position, renames its routes and the routes
// that point at it. Writes only when something moved; a missing layout file stays missing.
Status rename_in_layout(const std::filesystem::path& pipeline, std::string_view old_id,
                        std::string_view new_id);

}  // namespace velmor::cli
