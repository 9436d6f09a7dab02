// The camera-to-robot calibration file and the choice of scale for a camera source.
#include <cmath>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "package/calibration.hpp"
#include "package/calibration_text.hpp"
#include "package/paths.hpp"
#include "toml/document.hpp"

namespace velmor {
namespace {

using namespace calibration_detail;

// Builds the point and source readers first and then the robot reader that uses them. Everything
// is static, so the reference handed out outlives the call. Both `matrix` and `point` are
// required, but the list of points may turn out empty, which robot_map_scale allows for.
const auto& robot_reader() {
  static const auto point =
      toml::RecordReader<RobotPoint>("RobotPoint")
          .required("pixel", &RobotPoint::pixel, fixed_array<2>(toml::read_f64))
          .required("robot", &RobotPoint::robot, fixed_array<2>(toml::read_f64))
          .required("residual_mm", &RobotPoint::residual_mm, toml::read_f64);
  static const auto source =
      toml::RecordReader<RobotSource>("RobotSource")
          .optional("table", &RobotSource::table, present(toml::read_string))
          .optional("measured", &RobotSource::measured, present(toml::read_string))
          .optional("note", &RobotSource::note, present(toml::read_string));
  static const auto robot =
      toml::RecordReader<RobotCalibration>("RobotCalibration")
          .required("robot_calibration_version", &RobotCalibration::robot_calibration_version,
                    toml::read_integer<std::uint32_t>)
          .required("model", &RobotCalibration::model, toml::read_string)
          .required("matrix", &RobotCalibration::matrix,
                    fixed_array<3>(fixed_array<3>(toml::read_f64)))
          .required("residual_mm", &RobotCalibration::residual_mm, toml::read_f64)
          .required("worst_mm", &RobotCalibration::worst_mm, toml::read_f64)
          .required("point", &RobotCalibration::point, toml::sequence_of(point))
          .optional("source", &RobotCalibration::source, source);
  return robot;
}

// Serves syntax and field errors alike, as its counterpart for camera calibrations does, but under
// a context that names the robot file.
Error robot_parsing_failure(std::string_view text, const Error& error) {
  return toml::to_error(text, error, ErrorKind::TomlRecord).context("parsing robot calibration");
}

// Takes the parsed root so that calibration_load_any, which has parsed the text to find out its
// kind, need not parse it again. The text is still passed along because errors are made from it.
Result<RobotCalibration> robot_from_document(std::string_view text, const toml::Value& root) {
  const toml::Value* version = root.as_table().find("robot_calibration_version");
  if (version == nullptr || !version->is_integer()) {
    return Error(
        "no `robot_calibration_version`, so this is not a camera-to-robot calibration. `velmor "
        "calibrate --robot <table>` writes one.");
  }
  // Checked ahead of the full read, so that a newer layout gives this message and not a complaint
  // about some field.
  if (version->as_integer() > static_cast<std::int64_t>(kRobotCalibrationVersion)) {
    return Error(fmt::format(
        "this robot calibration was written by a later engine (robot_calibration_version {}; this "
        "one reads {})",
        version->as_integer(), kRobotCalibrationVersion));
  }
  auto calibration = robot_reader()(root, toml::Source::Document);
  if (!calibration.ok()) return robot_parsing_failure(text, calibration.error());
  const std::string& model = calibration.value().model;
  // The word is only checked, not used to choose a formula: map_pixel treats both kinds alike,
  // since a bottom row of 0, 0, 1 makes its divisor 1.
  if (model != "affine" && model != "projective") {
    return Error(fmt::format(
        "model = \"{}\" is not a map this engine knows; it reads \"affine\" and \"projective\"",
        model));
  }
  return std::move(calibration).value();
}

// A place on the robot's plane, as map_pixel returns it.
struct RobotPosition {
  double x, y;
};

// Applies the matrix to (x, y, 1) and divides by the third component. With rows 0.1, 0, 5 and 0,
// 0.1, 2 and 0, 0, 1, pixel (100, 50) lands at (15, 7).
RobotPosition map_pixel(const Matrix3& m, double x, double y) {
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  // A divisor this close to zero means the pixel has no finite image under the map. Infinity marks
  // that explicitly in place of a huge, meaningless quotient.
  if (std::fabs(w) < 1e-12) return {INFINITY, INFINITY};
  return {(m[0][0] * x + m[0][1] * y + m[0][2]) / w, (m[1][0] * x + m[1][1] * y + m[1][2]) / w};
}

// A missing text leaves no line at all, so absent stays distinct from an empty string when the
// file is read back.
void add_source_line(std::string& out, std::string_view key, const std::optional<std::string>& v) {
  if (v) out += fmt::format("{} = {}\n", key, toml::quote_string(*v));
}

}  // namespace

// Writes the fields that robot_reader expects. The points are inline tables inside one array,
// which keeps them at the top level, ahead of the `[source]` header.
std::string robot_calibration_write(const RobotCalibration& c) {
  std::string out =
      "# Written by `velmor calibrate --robot`: pixels to the robot's own millimetres.\n"
      "#\n"
      "# Attach it as a camera's `calibration`: every position found in its pictures then\n"
      "# reads in the robot's millimetres, and lengths take the map's scale on the plane it\n"
      "# was taught on. The pixels are the ones the points were found in; the note says where.\n"
      "\n";
  out += fmt::format("robot_calibration_version = {}\n", c.robot_calibration_version);
  out += fmt::format("model = \"{}\"\n", c.model);
  out += "matrix = [\n";
  for (const auto& row : c.matrix) {
    out += fmt::format("    [{:>24}, {:>24}, {:>24}],\n", matrix_number(row[0]),
                       matrix_number(row[1]), matrix_number(row[2]));
  }
  out += "]\n";
  // The residuals use the matrix form of numbers too, so a tiny one from a near-perfect fit reads
  // as 2.5e-7, not as a long row of zeros.
  out += fmt::format("residual_mm = {}\n", matrix_number(c.residual_mm));
  out += fmt::format("worst_mm = {}\n", matrix_number(c.worst_mm));
  out += "point = [\n";
  for (const RobotPoint& p : c.point) {
    // Doubled braces are how fmt prints a literal brace, here the ones around each inline table.
    out +=
        fmt::format("    {{ pixel = [{}, {}], robot = [{}, {}], residual_mm = {} }},\n",
                    matrix_number(p.pixel[0]), matrix_number(p.pixel[1]), matrix_number(p.robot[0]),
                    matrix_number(p.robot[1]), matrix_number(p.residual_mm));
  }
  out += "]\n";
  // The section is dropped when it would be empty, in contrast to calibration_write, which always
  // writes its header. The reader accepts both, because `source` is optional.
  if (c.source.table || c.source.measured || c.source.note) {
    out += "\n[source]\n";
    add_source_line(out, "table", c.source.table);
    add_source_line(out, "measured", c.source.measured);
    add_source_line(out, "note", c.source.note);
  }
  return out;
}

Result<RobotCalibration> robot_calibration_load(std::string_view text) {
  Result<toml::Value> root = toml::parse_value(text);
  if (!root.ok()) return robot_parsing_failure(text, root.error());
  return robot_from_document(text, *root);
}

// Scaling all nine entries by one factor leaves the map unchanged, because map_pixel divides it
// out again. Fixing the last entry at 1 gives one form per map: with 2 in that corner, every entry
// is halved.
Matrix3 normalised_robot_map(const Matrix3& matrix) {
  const double m22 = matrix[2][2];
  // Near zero there is nothing usable to divide by, and near 1 the division would only disturb the
  // last digits, so in both cases the matrix is returned as it is.
  if (std::fabs(m22) < 1e-12 || std::fabs(m22 - 1.0) < 1e-12) return matrix;
  Matrix3 out = matrix;
  for (auto& row : out) {
    for (double& v : row) v /= m22;
  }
  return out;
}

// Gives millimetres per pixel at one place, the mean of the taught pixels, since under a
// projective map the scale changes across the picture. Without points it is taken at pixel (0, 0),
// which also avoids dividing by zero.
double robot_map_scale(const RobotCalibration& calibration) {
  double cx = 0.0, cy = 0.0;
  if (!calibration.point.empty()) {
    for (const RobotPoint& p : calibration.point) {
      cx += p.pixel[0];
      cy += p.pixel[1];
    }
    cx /= static_cast<double>(calibration.point.size());
    cy /= static_cast<double>(calibration.point.size());
  }
  const Matrix3 m = normalised_robot_map(calibration.matrix);
  // Half a pixel to either side makes each pair one pixel apart and centred on the chosen place.
  const RobotPosition a = map_pixel(m, cx - 0.5, cy);
  const RobotPosition b = map_pixel(m, cx + 0.5, cy);
  const RobotPosition c = map_pixel(m, cx, cy - 0.5);
  const RobotPosition d = map_pixel(m, cx, cy + 0.5);
  // The cross product is the area that one pixel covers on the plane, and its root is a length.
  // With 0.1 mm steps along both axes the area is 0.01 and the scale 0.1. The absolute value keeps
  // a map that mirrors the picture from giving the root of a negative number.
  return std::sqrt(std::fabs((b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x)));
}

// The presence of `robot_calibration_version` decides which kind of file this is, whatever its
// value. A robot file yields a scale and a map; a camera file yields its `mm_per_px` and no map.
Result<LoadedCalibration> calibration_load_any(const std::filesystem::path& path) {
  const std::string in_file = fmt::format("in {}", path_utf8(path));
  auto text = read_calibration_text(path);
  // Passed on without in_file, because read_calibration_text has already put the path into the
  // error.
  if (!text.ok()) return std::move(text).error();
  Result<toml::Value> root = toml::parse_value(*text);
  if (!root.ok()) {
    return toml::to_error(*text, root.error(), ErrorKind::TomlRecord)
        .context("parsing calibration file")
        .context(in_file);
  }
  if (root->as_table().find("robot_calibration_version") != nullptr) {
    auto robot = robot_from_document(*text, *root);
    if (!robot.ok()) return std::move(robot).error().context(in_file);
    return LoadedCalibration{robot_map_scale(*robot), normalised_robot_map(robot->matrix)};
  }
  // The camera loader takes text, so this branch parses it a second time and applies that loader's
  // own checks on version and scale.
  auto camera = calibration_load(*text);
  if (!camera.ok()) return std::move(camera).error().context(in_file);
  return LoadedCalibration{camera->mm_per_px, std::nullopt};
}

// Settles where a camera source gets its scale. Both settings together are an error, a bare number
// needs no file, and a named file is loaded whichever kind it is.
Result<std::optional<LoadedCalibration>> calibration_for_source(
    const std::optional<std::string>& calibration, std::optional<double> mm_per_px,
    const std::optional<std::filesystem::path>& base) {
  if (calibration && mm_per_px) {
    return Error(
        "this source sets both `calibration` and `mm_per_px`. A calibration file carries a "
        "measured scale with its residual and its provenance; `mm_per_px` is the bare number, for "
        "a scale that is known rather than measured \u2014 a telecentric lens, or a figure a "
        "supplier quotes. Setting both leaves nothing to say which is the scale.");
  }
  if (mm_per_px) {
    // An infinite scale is refused with the others: no length could be measured with it.
    if (!(*mm_per_px > 0.0) || std::isinf(*mm_per_px)) {
      return Error(fmt::format("mm_per_px must be positive, got {}", number_text(*mm_per_px)));
    }
    return std::optional<LoadedCalibration>(LoadedCalibration{*mm_per_px, std::nullopt});
  }
  // Having neither setting is a success with an empty optional, so callers must tell an
  // uncalibrated source apart from a failed load.
  if (!calibration) return std::optional<LoadedCalibration>();
  // Without a base the path is used as given, so a relative one is looked up from the process's
  // working directory.
  const std::filesystem::path path =
      base ? resolve_path(*base, utf8_path(*calibration)) : utf8_path(*calibration);
  auto loaded = calibration_load_any(path);
  if (!loaded.ok()) return std::move(loaded).error();
  return std::optional<LoadedCalibration>(std::move(loaded).value());
}

}  // namespace velmor
