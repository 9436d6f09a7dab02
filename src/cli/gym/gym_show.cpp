// `velmor gym show <gym> <capture> [--width w] [--window x,y,w,h] [--json]`: one capture as a
// person checks it before training: its state, label and the line's prediction, the region the
// network looks at, a view of the picture at most `--width` wide and the crop exactly as the
// network sees it (or why there is none). Nothing is written, the captures index included.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/run/publish.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/capture_crop.hpp"
#include "gym/capture_cut.hpp"
#include "gym/capture_read.hpp"
#include "gym/capture_view.hpp"
#include "gym/captures.hpp"
#include "gym/captures_index.hpp"
#include "gym/gym_project.hpp"
#include "imaging/picture_header.hpp"
#include "imaging/png_data_url.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

// The sidecar's top-level table as it reads now; none when it cannot be read or is not TOML (the
// capture's state already says why).
std::optional<toml::Value> sidecar_table(gym::CapturesIndex& index,
                                         const std::filesystem::path& path) {
  Result<std::string> text = index.sidecar_text(path);
  if (!text.ok()) return std::nullopt;
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok() || !parsed->is_table()) return std::nullopt;
  return std::move(parsed).value();
}

nlohmann::json sidecar_entry_json(const std::optional<toml::Value>& sidecar, std::string_view key) {
  const toml::Value* value = sidecar ? sidecar->as_table().find(key) : nullptr;
  return value != nullptr ? toml_value_json(*value) : nlohmann::json();
}

// The picture as 8-bit RGB, or none when it cannot be opened or decoded, or declares a side
// beyond the largest picture a project holds (refused before anything is decoded).
std::optional<Frame> shown_picture(const std::filesystem::path& path) {
  if (const std::optional<imaging::PictureSide> side = imaging::picture_header_size(path);
      side && (side->width > kMaxPictureSide || side->height > kMaxPictureSide)) {
    return std::nullopt;
  }
  Result<Frame> frame = gym::load_capture_frame(path);
  if (!frame.ok() || frame->width() == 0 || frame->height() == 0) return std::nullopt;
  return std::move(frame).value();
}

std::string status_word(const gym::LabelState& state) {
  if (const auto* labelled = std::get_if<gym::Labelled>(&state)) {
    return labelled->answer.empty() ? std::string("nothing here")
                                    : fmt::format("{}", fmt::join(labelled->answer, ", "));
  }
  if (std::holds_alternative<gym::Unanswered>(state)) return "unanswered";
  if (std::holds_alternative<gym::Started>(state)) return "started, not done";
  return "left out: " + std::get<gym::LeftOut>(state).why;
}

// `crop` (the network's input as a data URL) or `crop_why` (why it cannot be cut) of the capture.
Status add_crop(nlohmann::json& shown, const gym::GymProject& project, const Frame& picture,
                const Region& region) {
  const std::optional<gym::InputSize> input = project.input_size();
  if (!input) return ok();
  Result<nodes::NetworkCrop> crop = nodes::cnn_crop_to_tensor(
      picture, region, std::make_pair(input->height, input->width), project.bands, project.shrink);
  if (!crop.ok()) {
    shown["crop_why"] = crop.error().text();
    return ok();
  }
  VELMOR_TRY_ASSIGN(const Frame cut, gym::crop_to_picture(*crop));
  VELMOR_TRY_ASSIGN(std::string png, imaging::png_data_url(cut));
  shown["crop"] = {{"height", input->height}, {"png", std::move(png)}, {"width", input->width}};
  return ok();
}

}  // namespace

Result<int> gym_show(const std::string& project_word, const std::string& capture_word,
                     const std::vector<std::string>& rest, bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  VELMOR_TRY_ASSIGN(const gym::ShowOptions options, with_gym_forms(gym::parse_show_options(rest)));
  VELMOR_TRY_ASSIGN(const std::string id, gym::find_capture(project.folder, capture_word));
  const std::filesystem::path captures_folder = project.folder / utf8_path(gym::kCapturesFolder);
  // A detached index reads every file afresh and never writes captures.json.
  gym::CapturesIndex index = gym::CapturesIndex::detached(captures_folder);
  const gym::Capture capture = gym::read_capture(project, captures_folder, id, index);
  const std::optional<toml::Value> sidecar =
      sidecar_table(index, gym::capture_sidecar_path(project.folder, id));

  Result<Region> cut =
      gym::capture_cut_region(project, sidecar ? sidecar->as_table() : toml::Table{});
  const std::optional<nodes::FrameBox> box =
      cut.ok() ? nodes::region_frame_box(*cut) : std::nullopt;

  nlohmann::json shown = gym::capture_state_json(capture);
  shown["capture"] = id;
  shown["label"] = sidecar_entry_json(sidecar, "label");
  shown["prediction"] = sidecar_entry_json(sidecar, "prediction");
  shown["region"] = box ? nlohmann::json{{"height", box->height},
                                         {"width", box->width},
                                         {"x", box->min_x},
                                         {"y", box->min_y}}
                        : nlohmann::json();

  std::optional<PixelRect> asked;
  if (const std::optional<Frame> picture = shown_picture(capture.picture)) {
    const std::uint32_t width = picture->width();
    const std::uint32_t height = picture->height();
    PixelRect window = gym::region_window(box, width, height);
    if (options.window) {
      VELMOR_TRY_ASSIGN(window, with_gym_forms(gym::asked_window(*options.window, width, height)));
      asked = window;
    }
    shown["picture"] = {{"height", height}, {"width", width}};
    VELMOR_TRY_ASSIGN(shown["view"], gym::render_view(*picture, window, options.width));
    if (!options.window && cut.ok()) VELMOR_CHECK(add_crop(shown, project, *picture, *cut));
  }

  if (json) {
    print_stdout(json_text(shown) + "\n");
  } else if (asked) {
    print_stdout(fmt::format("{}\t{},{},{},{}\t{}\n", id, asked->x0, asked->y0,
                             asked->x1 - asked->x0, asked->y1 - asked->y0,
                             path_utf8(capture.picture)));
  } else {
    print_stdout(
        fmt::format("{}\t{}\t{}\n", id, status_word(capture.state), path_utf8(capture.picture)));
  }
  return 0;
}

}  // namespace velmor::cli
