// The dataset the trainer reads: every labelled capture cut exactly as the network will see it,
// its label carried into the same cells, and one index `export.json`, all in the project's
// `.export` folder, thrown away and rebuilt from the captures on every export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "gym/gym_project.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor::gym {

struct ExportSummary {
  std::filesystem::path folder;       // the `.export` folder
  std::vector<nlohmann::json> items;  // as in export.json's `items`
  std::uint64_t unanswered = 0;       // labels not finished
  std::uint64_t left_out = 0;         // captures that cannot be used
  std::uint64_t width = 0;            // the network input in cells
  std::uint64_t height = 0;
};

// Exports the project and returns when `export.json` is on disk. A project with problems is
// refused before anything is written.
Result<ExportSummary> gym_export(const GymProject& project);

// The segment mask of a capture, one byte per cell row by row: 0 background, k the k-th class of
// gym.toml (a later class wins where paints overlap), 255 outside the region. `label` is the
// sidecar's label table, or none.
Result<std::vector<std::uint8_t>> label_mask(const GymProject& project, const toml::Table* label,
                                             const nodes::NetworkCrop& crop);

// The detect boxes of a capture in cells of its crop, each {"box": [l, t, r, b], "class": k or
// null}, clamped to the crop and dropped when nothing of them is left.
Result<std::vector<nlohmann::json>> label_boxes(const GymProject& project, const toml::Table* label,
                                                const Region& cut_region, std::uint64_t width,
                                                std::uint64_t height);

}  // namespace velmor::gym
