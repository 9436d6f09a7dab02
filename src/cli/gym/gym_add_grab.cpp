/*
 * Runs an inspection up to one node and turns the picture and outputs that come back into a PNG
 * and a TOML sidecar sharing one file stem. The outputs are looked up by name and become sidecar
 * text piece by piece, a missing or differently typed one being left out rather than failing the
 * grab. That text is finished before the incoming folder is made, so a refused region writes
 * nothing there. The folder is shared by the whole project: `gym_add` takes the project lock
 * before it calls in here, and removes the folder once the picture is dealt with.
 */
#include "cli/gym/gym_add_grab.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/run/run_grab.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"
#include "value/geometry.hpp"

namespace velmor::cli {

namespace {

// A turn smaller than this is rounding, not a fixture's rotation.
constexpr double kSquareTurn = 1e-6;

// The pointer leads into the caller's vector, so it holds only while that vector lives unchanged;
// null means no output has the name, and the first wins if several do.
const Value* grabbed_output(const std::vector<NamedValue>& outputs, std::string_view name) {
  for (const NamedValue& output : outputs) {
    if (output.name == name) return &output.value;
  }
  return nullptr;
}

// A number as TOML text: the shortest that reads back as the same number, a whole one with ".0"
// when it must read back as a float; the non-finite ones in TOML's own spellings.
std::string grabbed_number_text(double value, bool whole_as_float) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return whole_as_float ? decimal_text(value) : number_text(value);
}

Result<std::string> grabbed_region_lines(std::string_view node, const Region& region) {
  const double angle = transform_angle(region.pose);
  // This comes before the box is looked at, so a turned region is refused even when it has no cut
  // box.
  if (std::abs(angle) > kSquareTurn) {
    return Error(fmt::format(
        "the line turned `{}`'s region {} degrees with its fixture, and a capture's region is "
        "square to the picture. Keep the picture as it is, or add one where the part sits square.",
        node, fixed_text(angle, 1)));
  }
  // Without a box the text is empty and the sidecar gets no `[region]` table at all.
  const std::optional<nodes::FrameBox> box = nodes::region_frame_box(region);
  if (!box) return std::string();
  // The box is in the region's own coordinates, so its corner goes through the pose to land on the
  // picture: a corner at (10, 20) under a pure shift of (5.5, 0) is written as x = 15.5, y = 20.0.
  // Width and height are taken from the box as they are.
  const Point corner = transform_apply(region.pose, Point{box->min_x, box->min_y});
  return fmt::format("\n[region]\nx = {}\ny = {}\nwidth = {}\nheight = {}\n",
                     grabbed_number_text(corner.x, true), grabbed_number_text(corner.y, true),
                     box->width, box->height);
}

// The heading is added only once some line exists, so a node with none of these outputs leaves no
// empty `[prediction]` table.
std::string grabbed_prediction_lines(const std::vector<NamedValue>& outputs) {
  std::string lines;
  if (const Value* best = grabbed_output(outputs, "best_class")) {
    if (const auto* text = value_get_if<std::string>(&best->variant())) {
      lines += "class = " + toml::quote_string(*text) + "\n";
    }
  }
  if (const Value* score = grabbed_output(outputs, "best_score")) {
    if (const auto* real = value_get_if<Scalar>(&score->variant())) {
      lines += "score = " + grabbed_number_text(real->value, false) + "\n";
    } else if (const auto* whole = value_get_if<std::int64_t>(&score->variant())) {
      // A whole score is printed straight from its 64 bits; going through a double would round
      // values beyond 2^53.
      lines += "score = " + std::to_string(*whole) + "\n";
    }
  }
  if (const Value* version = grabbed_output(outputs, "model_version")) {
    if (const auto* text = value_get_if<std::string>(&version->variant())) {
      lines += "model_version = " + toml::quote_string(*text) + "\n";
    }
  }
  return lines.empty() ? lines : "\n[prediction]\n" + lines;
}

}  // namespace

// The length is tested with `.toml`, the longer of the two extensions, so a stem that passes fits
// the `.png` as well.
std::string grabbed_picture_stem(std::string_view node, std::uint64_t seconds) {
  const std::string stamp = format_civil_date(static_cast<std::int64_t>(seconds));
  std::string stem = std::string(node) + "-" + stamp;
  // A node id is letters, digits and `_`, which every system holds; one too long for a file name
  // leaves the name to the run alone.
  if (!check_outside_file_name(stem + ".toml").ok()) stem = "picture-" + stamp;
  return stem;
}

Result<std::string> grabbed_sidecar_start(std::string_view node,
                                          const std::vector<NamedValue>& outputs) {
  // This key has to stay ahead of the tables, since in TOML a key after a table heading belongs to
  // that table.
  std::string text = "capture_version = 1\n";
  if (const Value* region = grabbed_output(outputs, "region")) {
    if (const Region* held = value_get_if<Region>(&region->variant())) {
      VELMOR_TRY_ASSIGN(const std::string lines, grabbed_region_lines(node, *held));
      text += lines;
    }
  }
  return text + grabbed_prediction_lines(outputs);
}

Result<GrabbedFiles> grab_into_incoming(const std::filesystem::path& project_folder,
                                        const std::string& pipeline, const std::string& node) {
  VELMOR_TRY_ASSIGN(const GrabbedPicture grabbed, grab_node_picture(pipeline, node));
  VELMOR_TRY_ASSIGN(const std::string sidecar, grabbed_sidecar_start(node, grabbed.outputs));

  const std::filesystem::path incoming = project_folder / utf8_path(kIncomingFolder);
  std::error_code failed;
  os::create_directories(incoming, failed);
  if (failed) return os_error(failed.value()).context("creating " + path_utf8(incoming));

  // A grey picture that the run carries as colour (three equal channels) is kept grey, as the
  // camera gave it.
  const Frame* grey = grabbed.picture.frame.grey_plane();
  // `frame` refers into `grabbed` or to its grey plane, so `grabbed` has to outlive the encoding
  // below.
  const Frame& frame = grey != nullptr ? *grey : grabbed.picture.frame;
  const std::uint32_t channels = frame_channels(frame.pixel_format());
  // The width is widened first so that the product is worked out in 64 bits: 70000 x 70000 x 3 is
  // 14,700,000,000, past what 32 bits hold.
  const std::uint64_t wanted = std::uint64_t{frame.width()} * frame.height() * channels;
  // `first(wanted)` is undefined on a shorter span, hence the test; bytes beyond `wanted` are left
  // out of the PNG.
  if (frame.data().size() < wanted) return Error("the picture's pixels");
  VELMOR_TRY_ASSIGN(
      const std::vector<std::uint8_t> png,
      imaging::encode_png(frame.data().first(wanted), frame.width(), frame.height(), channels));
  const std::string stem = grabbed_picture_stem(node, now_unix_seconds());
  GrabbedFiles files{incoming / utf8_path(stem + ".png"), incoming / utf8_path(stem + ".toml")};
  VELMOR_CHECK(write_file_atomic(
      files.picture, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  VELMOR_CHECK(write_file_atomic(files.sidecar, sidecar));
  return files;
}

}  // namespace velmor::cli
