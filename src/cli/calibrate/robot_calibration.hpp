// `velmor calibrate --robot`: the table of places a robot visited (pixel and robot millimetres,
// as CSV or TOML), the fit from pixels to the robot's plane, the camera-to-robot file and the
// report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "imaging/grid_fit.hpp"
#include "imaging/robot_fit.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// One visited place: the pixel where the robot's target was found, and the robot's x and y.
using TablePoint = imaging::PointPair;

// The delimiter a CSV header uses: the most frequent of comma, semicolon and tab; on a tie the
// later of them, so a header with none chooses tab.
char choose_table_delimiter(std::string_view header);

// The index of the first header field equal to `name`, or the failure naming the columns needed
// and the fields found.
Result<std::size_t> find_table_column(const std::vector<std::string>& fields,
                                      std::string_view name);

// The failure for a field of a data line (numbered from 1 over every line) that is not a number.
Error number_field_error(std::size_t line, std::string_view column, std::string_view field);

// One element of a TOML table's `point` array, numbered from 1.
Result<TablePoint> read_table_point(const toml::Value& element, std::size_t number);

// A number as a table writes it: optional sign, digits with an optional fraction and exponent,
// or inf, infinity or nan in any case.
std::optional<double> read_table_number(std::string_view text);

// The points of a CSV text or a TOML text, in table order.
Result<std::vector<TablePoint>> read_csv_points(std::string_view text);
Result<std::vector<TablePoint>> read_toml_points(std::string_view text);

struct RobotRequest {
  std::string table;  // a path, or "-" for standard input
  imaging::FitModel model = imaging::FitModel::Affine;
  std::optional<double> max_residual_mm;
  std::optional<std::string> note;
  std::optional<std::string> out;  // none for a dry run
  bool json = false;
};

// Reads the table, fits the map, writes the file unless `out` is none, and reports.
Result<int> calibrate_robot(const RobotRequest& request);

}  // namespace velmor::cli
