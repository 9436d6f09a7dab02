// What every camera calibration of `velmor calibrate` shares at its end: opening the target
// picture, the date stamp, measuring a length through the new calibration, writing the file, and
// the text or JSON report, or the JSON document of a failed measurement.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "package/calibration.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {
struct BoardMisfit;
}

namespace velmor::cli {

// One corner or dot a measurement used.
struct FoundPoint {
  std::optional<std::array<double, 2>> offset_px;  // residual in pixels, when fitted to a model
  std::optional<std::array<std::uint32_t, 2>> cell;
  double x = 0;
  double y = 0;
  double residual_mm = 0;
};

// A long length on the target, its ends on the picture, and the length its drawing gives.
struct LengthCheck {
  std::array<double, 2> from{};
  std::array<double, 2> to{};
  double nominal_mm = 0;
};

struct TargetReading {
  Image picture;
  std::vector<FoundPoint> found;
  std::vector<LengthCheck> checks;
};

using ReportLines = std::vector<std::pair<std::string, std::string>>;

// The picture at `path` (as typed, relative to the working folder), read by a file camera source.
Result<Image> open_target_picture(const std::string& path);

// A path as a calibration file records it: as typed, with every backslash turned into a slash.
std::string recorded_path(std::string text);

// Today's UTC date as "YYYY-MM-DD"; 1970-01-01 when the clock reads earlier.
std::string today_utc_date();

// The check's length in millimetres through the calibration; infinite when an end lies on the
// perspective's horizon.
double measure_check(const Calibration& calibration, const LengthCheck& check);

// How a failed write reads: the checkerboard names the file, the other forms give the operating
// system's message alone.
enum class WriteMessage { named, bare };

// Makes the missing folders above `path`, then replaces the file atomically with the calibration.
Status write_calibration_file(const std::string& path, const Calibration& calibration,
                              WriteMessage message);

// The report on standard output: lines of text, or one JSON document.
Status print_calibration_report(const Calibration& calibration,
                                const std::optional<TargetReading>& reading,
                                const ReportLines& lines, std::optional<double> limit_mm,
                                const std::optional<std::string>& wrote, bool json);

// Prints the JSON document of a failed measurement of `picture` and hands the error back. A board
// misfit adds its `misfit` object.
Error print_failure_report(const Image& picture, Error error,
                           const imaging::BoardMisfit* misfit = nullptr);

}  // namespace velmor::cli
