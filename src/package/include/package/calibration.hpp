// Calibration files: the camera calibration (millimetres per pixel with the evidence behind it,
// and optionally the perspective map that straightens the picture) and the camera-to-robot
// calibration (a map from pixels to the robot's own millimetres), and the choice of scale a
// camera source makes between them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

using Matrix3 = std::array<std::array<double, 3>, 3>;

enum class Method { DotGrid, Checkerboard, Imported };

// The word a method is written as: dot_grid, checkerboard, imported.
std::string_view method_word(Method method);

struct Fit {
  double residual_mm = 0.0;
  std::uint64_t points = 0;
  double spacing_mm = 0.0;
};

struct Perspective {
  Matrix3 matrix{};
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  double residual_mm = 0.0;
};

struct Lens {
  double radial_k1 = 0.0;
  double at_corner_px = 0.0;
  std::array<std::uint32_t, 2> frame{};  // width, height
};

// Where a calibration was measured; every field may be absent.
struct Provenance {
  std::optional<std::string> image;
  std::optional<std::string> measured;
  std::optional<std::string> note;
};

struct Calibration {
  std::uint32_t calibration_version = 1;
  double mm_per_px = 0.0;
  Method method = Method::Imported;
  std::optional<Fit> fit;
  std::optional<Perspective> perspective;
  std::optional<Lens> lens;
  Provenance source;
};

inline constexpr std::uint32_t kCalibrationVersion = 2;  // the latest version this engine reads

// Reads a camera calibration file's text with every check: not a robot calibration, a version
// this engine reads, the record's shape, and a scale that is finite and above zero.
Result<Calibration> calibration_load(std::string_view text);

// Reads the file at `path` (as given) and calibration_load's it; failures name the file.
Result<Calibration> load_calibration_file(const std::filesystem::path& path);

// The file's text in its fixed layout; reading it back gives the same record.
std::string calibration_write(const Calibration& calibration);

struct RobotPoint {
  std::array<double, 2> pixel{};
  std::array<double, 2> robot{};
  double residual_mm = 0.0;
};

struct RobotSource {
  std::optional<std::string> table;
  std::optional<std::string> measured;
  std::optional<std::string> note;
};

struct RobotCalibration {
  std::uint32_t robot_calibration_version = 1;
  std::string model;  // "affine" or "projective"
  Matrix3 matrix{};
  double residual_mm = 0.0;
  double worst_mm = 0.0;
  std::vector<RobotPoint> point;
  RobotSource source;
};

inline constexpr std::uint32_t kRobotCalibrationVersion = 1;

// The camera-to-robot file's text in its fixed layout.
std::string robot_calibration_write(const RobotCalibration& calibration);

// Reads a camera-to-robot calibration file's text with every check.
Result<RobotCalibration> robot_calibration_load(std::string_view text);

// The map's scale in millimetres per pixel at the centre of the taught pixels: the square root of
// the area one pixel covers on the robot's plane.
double robot_map_scale(const RobotCalibration& calibration);

// The matrix divided by its m22, unless m22 is 0 or already 1 (within 1e-12).
Matrix3 normalised_robot_map(const Matrix3& matrix);

// What a camera source uses: a scale, and the robot map for a camera-to-robot calibration.
struct LoadedCalibration {
  double mm_per_px = 0.0;
  std::optional<Matrix3> robot_map;
};

// Reads a calibration file of either kind; the key robot_calibration_version decides which.
Result<LoadedCalibration> calibration_load_any(const std::filesystem::path& path);

// The choice of a camera source between its `calibration` file, its bare `mm_per_px` and
// nothing (uncalibrated). A relative calibration path is taken from `base` when one is given.
Result<std::optional<LoadedCalibration>> calibration_for_source(
    const std::optional<std::string>& calibration, std::optional<double> mm_per_px,
    const std::optional<std::filesystem::path>& base);

}  // namespace velmor
