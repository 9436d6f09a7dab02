/*
 * Decides which region of a capture is cut out for the network. A capture's sidecar may carry its
 * own `region`, which goes before the project's, and capture_cut_region then holds the chosen one
 * to the size the project asks for. A capture of a different size is refused with an explanation,
 * not scaled.
 */
#include "gym/capture_cut.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_crop.hpp"

namespace velmor::gym {
namespace {

// Whole numbers are taken as well as floats, so `x = 10` and `x = 10.0` mean the same. A missing
// key and a value of another type both give none.
std::optional<double> number(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_integer()) return static_cast<double>(value->as_integer());
  if (value->is_float()) return value->as_float();
  return std::nullopt;
}

}  // namespace

Result<std::optional<Region>> capture_chosen_region(const GymProject& project,
                                                    const toml::Table& sidecar) {
  const toml::Value* own = sidecar.find("region");
  // A `region` that is not a table counts as absent. The project's region is passed on as it is,
  // so the result can hold no region at all without being an error.
  if (own == nullptr || !own->is_table()) return project.region;
  const toml::Table& rect = own->as_table();
  const std::array<std::optional<double>, 4> sides = {
      number(rect, "x"), number(rect, "y"), number(rect, "width"), number(rect, "height")};
  for (const std::optional<double>& side : sides) {
    if (!side) return Error("its [region] needs x, y, width and height");
  }
  const double width = *sides[2];
  const double height = *sides[3];
  // The sidecar stores the top left corner, while Rect wants the centre: x 10, y 20, width 100 and
  // height 50 give the centre (60, 45), with no rotation.
  return std::optional<Region>(region_from_shape(
      Rect{Point{*sides[0] + width / 2, *sides[1] + height / 2}, width, height, 0}));
}

Result<Region> capture_cut_region(const GymProject& project, const toml::Table& sidecar) {
  const std::uint64_t shrink = project.shrink;
  const std::optional<nodes::FrameBox> project_box =
      project.region ? nodes::region_frame_box(*project.region) : std::nullopt;
  // Checked before the sidecar is looked at, and needed before `project_box` is read below. It
  // also ensures `project.region` is set, which is what makes the chosen region present.
  if (!project_box || project_box->width < shrink || project_box->height < shrink) {
    return Error("there is no region to cut it with: gym.toml names none");
  }
  const std::uint64_t want_width = project_box->width - project_box->width % shrink;
  const std::uint64_t want_height = project_box->height - project_box->height % shrink;

  // With a project region, the chosen one is always there: the capture's own or the project's.
  VELMOR_TRY_ASSIGN(const std::optional<Region> chosen, capture_chosen_region(project, sidecar));
  const std::optional<nodes::FrameBox> box = nodes::region_frame_box(*chosen);
  // A region without a frame box is reported as 0x0 in the message.
  const std::uint64_t width = box ? box->width : 0;
  const std::uint64_t height = box ? box->height : 0;
  if (!box || width != want_width || height != want_height) {
    return Error(fmt::format(
        "its region is {}x{} and the project's is {}x{}: a network sees exactly the size it was "
        "trained on, so a capture of another size is never resampled to fit",
        width, height, want_width, want_height));
  }
  return *chosen;
}

}  // namespace velmor::gym
