// A capture's label carried into the cells of its crop: the per-cell mask of a segmenter and the
// boxes of a detector, as the export writes them and the evaluation of a trained run reads them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "geometry/region_geometry.hpp"
#include "gym/gym_export.hpp"
#include "gym/labels.hpp"

namespace velmor::gym {
namespace {

constexpr std::uint8_t kOutsideCell = 255;

// The entries under the label's `key` when it holds a list, each read by the label check; the
// first refused entry ends the reading with the check's words.
Result<std::vector<LabelEntry>> drawn_entries(const GymProject& project, const toml::Table* label,
                                              std::string_view key) {
  std::vector<LabelEntry> entries;
  const toml::Value* drawn = label == nullptr ? nullptr : label->find(key);
  if (drawn == nullptr || !drawn->is_array()) return entries;
  for (const toml::Value& item : drawn->as_array()) {
    VELMOR_TRY_ASSIGN(LabelEntry entry, check_label_entry(project, item));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

Result<std::vector<std::uint8_t>> label_mask(const GymProject& project, const toml::Table* label,
                                             const nodes::NetworkCrop& crop) {
  // A mask cell is one byte and 255 marks the cells outside the region: a class numbered 255 or
  // more could not be told from those, or would wrap round onto another class.
  if (project.classes.size() >= kOutsideCell) {
    return Error(fmt::format("a mask tells at most {} classes apart, and gym.toml names {}",
                             kOutsideCell - 1, project.classes.size()));
  }
  VELMOR_TRY_ASSIGN(const std::vector<LabelEntry> entries, drawn_entries(project, label, "paint"));
  const std::uint64_t cells = nodes::cnn_times(crop.cols, crop.rows);
  if (crop.inside.size() < cells || crop.centres.size() < cells) {
    return Error("building the mask");
  }
  std::vector<std::uint8_t> mask(cells);
  for (std::uint64_t cell = 0; cell < cells; ++cell) {
    mask[cell] = crop.inside[cell] ? 0 : kOutsideCell;
  }
  // Classes in gym.toml order, so where paints of two classes overlap the later class is left.
  for (std::size_t k = 0; k < project.classes.size(); ++k) {
    const auto value = static_cast<std::uint8_t>(k + 1);
    for (const LabelEntry& entry : entries) {
      if (entry.class_name != project.classes[k].name) continue;
      for (std::uint64_t cell = 0; cell < cells; ++cell) {
        const Point& centre = crop.centres[cell];
        if (crop.inside[cell] && region_contains(entry.region, centre.x, centre.y)) {
          mask[cell] = value;
        }
      }
    }
  }
  return mask;
}

Result<std::vector<nlohmann::json>> label_boxes(const GymProject& project, const toml::Table* label,
                                                const Region& cut_region, std::uint64_t width,
                                                std::uint64_t height) {
  const std::optional<nodes::FrameBox> cut = nodes::region_frame_box(cut_region);
  if (!cut) return Error("the region holds no pixels");
  VELMOR_TRY_ASSIGN(const std::vector<LabelEntry> entries, drawn_entries(project, label, "object"));
  const double shrink = project.shrink;
  const double right_edge = static_cast<double>(width);
  const double bottom_edge = static_cast<double>(height);
  std::vector<nlohmann::json> boxes;
  for (const LabelEntry& entry : entries) {
    const std::optional<BoundingBox> drawn = shapes_bounds(entry.region);
    if (!drawn) continue;
    const double left = std::clamp((drawn->min_x - cut->min_x) / shrink, 0.0, right_edge);
    const double top = std::clamp((drawn->min_y - cut->min_y) / shrink, 0.0, bottom_edge);
    const double right = std::clamp((drawn->max_x - cut->min_x) / shrink, 0.0, right_edge);
    const double bottom = std::clamp((drawn->max_y - cut->min_y) / shrink, 0.0, bottom_edge);
    // Wholly outside the crop, or squeezed to a line by the clamping: nothing to learn from.
    if (!(right > left) || !(bottom > top)) continue;
    nlohmann::json box = nlohmann::json::object();
    box["box"] = nlohmann::json::array({left, top, right, bottom});
    const std::optional<std::size_t> k = project.class_index(entry.class_name);
    box["class"] = k ? nlohmann::json(*k) : nlohmann::json(nullptr);
    boxes.push_back(std::move(box));
  }
  return boxes;
}

}  // namespace velmor::gym
