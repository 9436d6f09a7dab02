// The export for the trainer: the project's `.export` folder thrown away and made again from the
// captures, one crop per labelled capture cut as the cnn node cuts it (and a mask for a
// segmenter), then `export.json` indexing them, written last so that a folder without it is an
// export that did not finish.
#include "gym/gym_export.hpp"

#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "gym/capture_crop.hpp"
#include "gym/capture_cut.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures.hpp"
#include "imaging/picture_codec.hpp"
#include "os/file_system.hpp"
#include "os/tree_removal.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExportFolder = ".export";
constexpr std::uint8_t kIgnoredMaskValue = 255;

// A fresh, empty `.export`: whatever an earlier export left is removed first.
Status remake_export_folder(const fs::path& folder) {
  std::error_code code;
  const fs::file_status there = os::symlink_status(folder, code);
  if (os::exists(there)) {
    os::remove_tree(folder, code);
    if (code) return os_error(code.value()).context(fmt::format("clearing {}", path_utf8(folder)));
  }
  os::create_directories(folder, code);
  if (code) return os_error(code.value());
  return ok();
}

// The project's `.gitignore`, written only when it has none: one the user wrote is theirs.
Status write_gitignore_when_absent(const fs::path& project_folder) {
  const std::string text =
      fmt::format("# Written by `velmor gym export`: rebuilt from the captures every time.\n{}/\n",
                  kExportFolder);
  Result<bool> created = create_file_exclusive(project_folder / ".gitignore", text);
  if (!created.ok()) return std::move(created).error();
  return ok();
}

// Encodes 8-bit grey or RGB pixels as PNG and writes them under `path`.
Status write_png(const fs::path& path, std::span<const std::uint8_t> pixels, std::uint64_t width,
                 std::uint64_t height, std::uint32_t channels) {
  VELMOR_TRY_ASSIGN(
      const std::vector<std::uint8_t> encoded,
      imaging::encode_png(pixels, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height), channels, imaging::PngEffort::Fast));
  return write_file(
      path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

Result<toml::Value> read_sidecar(const fs::path& path) {
  VELMOR_TRY_ASSIGN(const std::string text, read_file(path));
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) return toml::to_error(text, parsed.error(), ErrorKind::TomlDocument);
  return parsed;
}

nlohmann::json class_of(const GymProject& project, const toml::Table* label) {
  const toml::Value* value = label == nullptr ? nullptr : label->find("class");
  const std::string name = value != nullptr && value->is_string() ? value->as_string() : "";
  const std::optional<std::size_t> k = project.class_index(name);
  return k ? nlohmann::json(*k) : nlohmann::json(nullptr);
}

// Cuts one labelled capture into `.export` and gives its item.
Result<nlohmann::json> export_capture(const GymProject& project, const Capture& capture,
                                      const fs::path& folder, const InputSize& input) {
  VELMOR_TRY_ASSIGN(const toml::Value sidecar,
                    read_sidecar(capture_sidecar_path(project.folder, capture.id)));
  const toml::Table& sidecar_table = sidecar.as_table();
  VELMOR_TRY_ASSIGN(const Region region, capture_cut_region(project, sidecar_table));
  VELMOR_TRY_ASSIGN(const Frame picture, load_capture_frame(capture.picture));
  Result<nodes::NetworkCrop> cut = nodes::cnn_crop_to_tensor(
      picture, region, std::make_pair(input.height, input.width), project.bands, project.shrink);
  if (!cut.ok()) return std::move(cut).error().context(fmt::format("capture {}", capture.id));
  const nodes::NetworkCrop& crop = *cut;
  if (crop.cols != input.width || crop.rows != input.height || crop.bands != project.bands) {
    return Error("building the crop");
  }
  VELMOR_TRY_ASSIGN(const Frame crop_picture, crop_to_picture(crop));
  const std::string crop_name = capture.id + ".png";
  VELMOR_CHECK(write_png(folder / utf8_path(crop_name), crop_picture.data(), input.width,
                         input.height, crop_picture.channels()));

  nlohmann::json item = nlohmann::json::object();
  item["capture"] = capture.id;
  item["crop"] = crop_name;
  const toml::Value* label_value = sidecar_table.find("label");
  const toml::Table* label =
      label_value != nullptr && label_value->is_table() ? &label_value->as_table() : nullptr;
  switch (project.task) {
    case GymTask::Classify:
    case GymTask::Anomaly:
      item["class"] = class_of(project, label);
      break;
    case GymTask::Segment: {
      VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> mask, label_mask(project, label, crop));
      const std::uint64_t cells = nodes::cnn_times(input.width, input.height);
      if (mask.size() < cells) return Error("building the mask");
      const std::string mask_name = capture.id + ".mask.png";
      VELMOR_CHECK(write_png(folder / utf8_path(mask_name), std::span(mask).first(cells),
                             input.width, input.height, 1));
      item["mask"] = mask_name;
      break;
    }
    case GymTask::Detect: {
      VELMOR_TRY_ASSIGN(std::vector<nlohmann::json> boxes,
                        label_boxes(project, label, region, input.width, input.height));
      item["boxes"] = nlohmann::json(std::move(boxes));
      break;
    }
  }
  return item;
}

// The index of the export, keys in byte order at every depth.
nlohmann::json export_index(const GymProject& project, const InputSize& input,
                            const std::vector<nlohmann::json>& items) {
  nlohmann::json classes = network_class_names(project);
  nlohmann::json index = nlohmann::json::object();
  index["bands"] = project.bands;
  index["classes"] = std::move(classes);
  index["export_version"] = 1;
  index["ignore"] = project.task == GymTask::Segment ? nlohmann::json(kIgnoredMaskValue)
                                                     : nlohmann::json(nullptr);
  index["input"] = {{"height", input.height}, {"width", input.width}};
  index["items"] = items;
  index["shrink"] = project.shrink;
  index["task"] = gym_task_name(project.task);
  return index;
}

}  // namespace

Result<ExportSummary> gym_export(const GymProject& project) {
  const std::vector<std::string> problems = project_problems(project);
  if (!problems.empty()) {
    std::string text = "nothing can be exported until the project is fixed:";
    for (const std::string& problem : problems) text += "\n  " + problem;
    return Error(std::move(text));
  }
  // No problems means a region whose box is whole cells, at least one each way.
  const std::optional<InputSize> input = project.input_size();
  if (!input || input->width == 0 || input->height == 0) {
    return Error("gym.toml's region holds no pixels");
  }

  ExportSummary summary;
  summary.folder = project.folder / utf8_path(kExportFolder);
  summary.width = input->width;
  summary.height = input->height;
  VELMOR_CHECK(remake_export_folder(summary.folder));
  VELMOR_CHECK(write_gitignore_when_absent(project.folder));

  for (const Capture& capture : list_captures(project)) {
    if (std::holds_alternative<Unanswered>(capture.state) ||
        std::holds_alternative<Started>(capture.state)) {
      ++summary.unanswered;
      continue;
    }
    if (std::holds_alternative<LeftOut>(capture.state)) {
      ++summary.left_out;
      continue;
    }
    VELMOR_TRY_ASSIGN(nlohmann::json item,
                      export_capture(project, capture, summary.folder, *input));
    summary.items.push_back(std::move(item));
  }

  const std::string index =
      json_text(export_index(project, *input, summary.items), JsonStyle{.indent = 2});
  VELMOR_CHECK(write_file_atomic(summary.folder / "export.json", index));
  return summary;
}

}  // namespace velmor::gym
