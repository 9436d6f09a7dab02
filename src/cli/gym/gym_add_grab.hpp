// The picture one node of an inspection is handed on a run, kept in a Gym project's `.incoming`
// folder with a sidecar that records the region the node cut and what it answered, ready for
// `gym add` to turn into a capture like any picture file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_inputs.hpp"

namespace velmor::cli {

inline constexpr std::string_view kIncomingFolder = ".incoming";

// Where a grabbed picture and its sidecar wait, named after the node and the run that handed it
// over, which is the name the add tells the picture by.
struct GrabbedFiles {
  std::filesystem::path picture;  // .incoming/<node>-<YYYYMMDD-HHMMSS>.png
  std::filesystem::path sidecar;  // .incoming/<node>-<YYYYMMDD-HHMMSS>.toml
};

// "<node>-<YYYYMMDD-HHMMSS>": the node's id and the UTC time of the run in whole seconds since
// 1970; "picture-<YYYYMMDD-HHMMSS>" when the id makes a name too long for a file.
std::string grabbed_picture_stem(std::string_view node, std::uint64_t seconds);

// The start of a grabbed picture's sidecar from the node's outputs: "capture_version = 1", then
// `[region]` (the cut box's top-left corner on the picture and its size) when the node answered a
// region with a cut box, then `[prediction]` (`class`, `score`, `model_version`) from the outputs
// of those types. A region its fixture turned is refused: a capture's region is square to the
// picture.
Result<std::string> grabbed_sidecar_start(std::string_view node,
                                          const std::vector<NamedValue>& outputs);

// Runs the inspection once up to `node` and writes the picture it was handed as an 8-bit PNG
// (grey or RGB) into the project's `.incoming`, with the sidecar beside it.
Result<GrabbedFiles> grab_into_incoming(const std::filesystem::path& project_folder,
                                        const std::string& pipeline, const std::string& node);

}  // namespace velmor::cli
