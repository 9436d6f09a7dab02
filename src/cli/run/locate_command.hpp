// The `locate` command: runs one frame up to a node and lists the blobs in the picture that node
// shows, found by a blob analysis of the command's own with fixed settings. Writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// The settings of the command's own blob analysis.
inline constexpr std::string_view locator_params =
    "segment = { threshold = \"auto\" }\n"
    "features = { compute = [\"area\", \"centroid\", \"bounding_box\"] }\n";

struct LocatedBlob {
  std::optional<std::array<std::int64_t, 4>> box;  // x0, y0, x1, y1 (ends exclusive)
  std::optional<std::string> area_units;
  double area = 0;
  double centroid_x = 0;
  double centroid_y = 0;
};

// The blobs of a `blobs` list in list order; elements without a numeric area and a point
// centroid are passed over.
std::vector<LocatedBlob> blobs_from_list(const Array& blobs);

nlohmann::json blob_json(const LocatedBlob& blob);

Result<int> locate_command(std::vector<std::string> words);

}  // namespace velmor::cli
