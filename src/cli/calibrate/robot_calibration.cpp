/*
 * Fits a map from picture pixels to robot coordinates using a table of taught points, then saves
 * and reports it. The table arrives as CSV or TOML, from a file or standard input, and both
 * readers reduce it to the same list of pixel and robot pairs, so the fit does not depend on the
 * form. The order of that list is kept throughout, because the residuals and the worst point's
 * index refer to it. Errors in the request, the table or the fit return before anything is
 * written, and the report is printed only once any requested file has been written.
 */
#include "cli/calibrate/robot_calibration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/calibrate/calibration_report.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "package/calibration.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// More than any table of taught places: standard input is refused past it rather than held.
constexpr std::size_t kLargestTable = std::size_t{64} << 20;

// The order matters: `read_csv_points` takes the first two values as the pixel and the last two as
// the robot position. The table itself may list its columns in any order.
constexpr std::array<std::string_view, 4> kColumns = {"pixel_x", "pixel_y", "robot_x", "robot_y"};

std::vector<std::string> split_fields(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  for (std::string_view field : split_text(line, delimiter)) {
    // Trimming lets a header such as "pixel_x ; pixel_y" match the exact names looked up later.
    fields.emplace_back(trim_ascii_space(field));
  }
  return fields;
}

// The failure as the system gave it, under one context of ours in place of its own.
Error under_context(const Error& failure, std::string context) {
  Error error(failure.root(), failure.kind());
  for (const std::string& cause : failure.causes()) error.cause(cause);
  return std::move(error).context(std::move(context));
}

enum class TableForm { csv, toml };

struct TableText {
  std::string text;
  TableForm form = TableForm::csv;
};

Result<TableText> read_table_text(const std::string& table) {
  if (table == "-") {
    Result<std::string> read = read_standard_input(kLargestTable);
    if (!read.ok()) return std::move(read).error().context("reading the table from standard input");
    std::string text = std::move(read).value();
    // Standard input has no file name to show its form, so the text decides: a [[point]] heading
    // or an inline `point = [` array means TOML, and anything else is read as CSV.
    const bool toml =
        text.find("[[point]]") != std::string::npos || text.find("point = [") != std::string::npos;
    return TableText{std::move(text), toml ? TableForm::toml : TableForm::csv};
  }
  // The lowered copy serves only the comparison, so POINTS.CSV is accepted and still opened under
  // the name as given. Other endings are refused before the file is read.
  const std::string lower = ascii_lower(table);
  TableForm form;
  if (lower.ends_with(".toml"))
    form = TableForm::toml;
  else if (lower.ends_with(".csv"))
    form = TableForm::csv;
  else
    return usage_error(fmt::format(
        "--robot reads a .csv or a .toml table of points, or - for standard input; got '{}'",
        table));
  Result<std::string> read = read_file(utf8_path(table));
  if (!read.ok()) return under_context(read.error(), "reading the table of points " + table);
  return TableText{std::move(read).value(), form};
}

nlohmann::json pair_json(double x, double y) {
  return nlohmann::json::array({x, y});
}

nlohmann::json matrix_json(const Matrix3& matrix) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : matrix) rows.push_back(nlohmann::json::array({row[0], row[1], row[2]}));
  return rows;
}

// A pixel carried through the map; two infinities on its horizon.
std::array<double, 2> mapped_pixel(const Matrix3& m, double x, double y) {
  // The divisor is 1 everywhere when the bottom row is 0, 0, 1, as in an affine map. With a bottom
  // row of 0.001, 0, 1 it reaches 0 at x = -1000, where the division has no usable result.
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  if (std::abs(w) < 1e-12)
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  return {(m[0][0] * x + m[0][1] * y + m[0][2]) / w, (m[1][0] * x + m[1][1] * y + m[1][2]) / w};
}

Status write_robot_file(const std::string& path, const RobotCalibration& calibration) {
  const fs::path target(utf8_path(path));
  // A bare file name has no parent to create. Otherwise the directories must exist before the
  // write, and a failure to make them is reported as an input or output error.
  if (!target.parent_path().empty()) {
    std::error_code failed;
    os::create_directories(target.parent_path(), failed);
    if (failed) return Error(failed.message(), ErrorKind::Io);
  }
  return write_file_atomic(target, robot_calibration_write(calibration));
}

// Prints either tab-separated lines or one JSON object, which also carries the matrix, the limit
// and each point's mapped position. The worst point is numbered from 1 in the order the points
// were read, which is not its line number in a CSV table.
void print_robot_report(const RobotCalibration& calibration, const imaging::RobotFit& fit,
                        const RobotRequest& request) {
  const bool affine = fit.model == imaging::FitModel::Affine;
  if (!request.json) {
    std::string out = fmt::format("model\t{}\n", calibration.model);
    out += fmt::format("residual_mm\t{:.4f}\n", fit.rms_mm);
    out += fmt::format("worst_mm\t{:.4f}\n", fit.worst_mm);
    out += fmt::format("worst_point\t{}\n", fit.worst_index + 1);
    out += fmt::format("points\t{}\n", calibration.point.size());
    out += fmt::format("mm_per_px\t{:.6f}\n", fit.mm_per_px);
    // Each point gives two equations, so three points settle the six unknowns of an affine map and
    // four settle the eight of a projective one. Nothing is then left over to show an error, and
    // the note keeps a zero residual from passing for a good fit.
    if (fit.exact)
      out += fmt::format(
          "note\t{} points determine {} map exactly, so its residual is zero by construction and "
          "checks nothing; one more point is what checks them\n",
          calibration.point.size(), affine ? "an affine" : "a projective");
    if (request.out) out += "wrote\t" + *request.out + "\n";
    print_stdout(out);
    return;
  }
  nlohmann::json found = nlohmann::json::array();
  for (const RobotPoint& point : calibration.point) {
    nlohmann::json item = nlohmann::json::object();
    // The mapped position is worked out here from the stored matrix, while the residual beside it
    // was taken from the fit.
    const auto mapped = mapped_pixel(calibration.matrix, point.pixel[0], point.pixel[1]);
    item["mapped"] = pair_json(mapped[0], mapped[1]);
    item["pixel"] = pair_json(point.pixel[0], point.pixel[1]);
    item["residual_mm"] = point.residual_mm;
    item["robot"] = pair_json(point.robot[0], point.robot[1]);
    found.push_back(std::move(item));
  }
  nlohmann::json report = nlohmann::json::object();
  report["exact"] = fit.exact;
  report["found"] = std::move(found);
  report["limit_mm"] = fit.limit_mm;
  report["matrix"] = matrix_json(calibration.matrix);
  report["method"] = "robot";
  report["mm_per_px"] = fit.mm_per_px;
  report["model"] = calibration.model;
  report["points"] = calibration.point.size();
  report["residual_mm"] = fit.rms_mm;
  report["worst"] = fit.worst_index + 1;
  report["worst_mm"] = fit.worst_mm;
  // The key is present either way, with null when no file was asked for.
  report["wrote"] = request.out ? nlohmann::json(*request.out) : nlohmann::json(nullptr);
  print_stdout(json_text(report) + "\n");
}

}  // namespace

// Picks the delimiter that occurs most often in the header line. "pixel_x;pixel_y;robot_x;robot_y"
// counts 0 commas, 3 semicolons and 0 tabs, so the semicolon wins.
char choose_table_delimiter(std::string_view header) {
  char chosen = ',';
  std::ptrdiff_t most = -1;
  for (char delimiter : {',', ';', '\t'}) {
    const auto count = std::count(header.begin(), header.end(), delimiter);
    // A tie goes to the later candidate: one comma and one semicolon give the semicolon, and a
    // header with none of the three gives the tab.
    if (count >= most) {
      most = count;
      chosen = delimiter;
    }
  }
  return chosen;
}

// Names must match exactly, case included. The first match wins if a name is repeated, and columns
// with other names are ignored.
Result<std::size_t> find_table_column(const std::vector<std::string>& fields,
                                      std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == name) return i;
  return Error(fmt::format(
      "the table's first line must name its columns, and it has no `{}`: it needs pixel_x, "
      "pixel_y, robot_x and robot_y, in any order. Found: {}",
      name, fmt::join(fields, ", ")));
}

Error number_field_error(std::size_t line, std::string_view column, std::string_view field) {
  return Error(fmt::format("line {}: `{}` is '{}', which is not a number", line, column, field));
}

// Accepts a whole field or nothing, so "12mm" and "1e" are refused and not read as 12 and 1. "5."
// and ".5" both pass, while "." and an empty field have no digits and fail. Infinities and NaN are
// returned as values, not as failures.
std::optional<double> read_table_number(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus. Only one is
  // removed, so "+-5" fails at the digit count.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string word = ascii_lower(text);
  const double sign = negative ? -1.0 : 1.0;
  if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (word == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  // Digits with an optional fraction (at least one digit in all), then an optional exponent.
  std::size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // An exponent mark needs at least one digit after it.
    if (i == start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  // from_chars leaves `value` unchanged when the number is out of range, so strtod supplies the
  // result: 1e999 becomes infinity and 1e-999 becomes 0.
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Past what a double holds, the nearest of infinity and zero, as a decimal reading rounds.
  if (failed == std::errc::result_out_of_range)
    value = std::strtod(std::string(text).c_str(), nullptr);
  else if (failed != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return sign * value;
}

Result<std::vector<TablePoint>> read_csv_points(std::string_view text) {
  // An empty `delimiter` also means that the header has not been seen yet; the first line that is
  // neither blank nor a # line sets it.
  std::optional<char> delimiter;
  std::array<std::size_t, 4> columns{};
  std::vector<TablePoint> points;
  std::size_t number = 0, start = 0;
  // When no newline is left, `end` becomes the text size and `start` moves one past it, which ends
  // the loop. Text ending in a newline gives one last empty line, which is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and # lines are skipped, so an error names the line as an editor shows
    // it.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii_space(line);
    if (line.empty() || line.front() == '#') continue;
    if (!delimiter) {
      delimiter = choose_table_delimiter(line);
      const std::vector<std::string> header = split_fields(line, *delimiter);
      for (std::size_t c = 0; c < kColumns.size(); ++c) {
        // A header of robot_x,robot_y,pixel_x,pixel_y gives the positions 2, 3, 0, 1. The row
        // 10,20,300,400 then reads as pixel (300, 400) and robot (10, 20).
        VELMOR_TRY_ASSIGN(columns[c], find_table_column(header, kColumns[c]));
      }
      continue;
    }
    const std::vector<std::string> fields = split_fields(line, *delimiter);
    std::array<double, 4> values{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      // A row too short for a column yields an empty field, which is refused as not a number and
      // so never indexes past the end.
      const std::string field = columns[c] < fields.size() ? fields[columns[c]] : std::string();
      const std::optional<double> value = read_table_number(field);
      if (!value) return number_field_error(number, kColumns[c], field);
      values[c] = *value;
    }
    points.push_back({{values[0], values[1]}, {values[2], values[3]}});
  }
  // A table with only its header line ends here as well.
  if (points.empty()) return Error("the table of points is empty");
  return points;
}

Result<TablePoint> read_table_point(const toml::Value& element, std::size_t number) {
  // An element that is not a table leaves this null and fails below as a point without a pixel.
  const toml::Table* table = element.is_table() ? &element.as_table() : nullptr;
  if (table != nullptr) {
    for (std::size_t i = 0; i < table->size(); ++i) {
      const std::string& key = table->key(i);
      // Unknown keys are refused so that a misspelt one is reported. `name` and `residual_mm` are
      // allowed but not read; the residual is worked out afresh by the fit.
      if (key != "name" && key != "residual_mm" && key != "pixel" && key != "robot")
        return Error(fmt::format(
            "point {} has `{}`, which a point does not have: pixel, robot, and optionally name",
            number, key));
    }
  }
  std::array<Point, 2> places;
  const std::array<std::string_view, 2> keys = {"pixel", "robot"};
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const toml::Value* value = table != nullptr ? table->find(keys[k]) : nullptr;
    if (value == nullptr || !value->is_array() || value->as_array().size() != 2)
      return Error(fmt::format("point {} has no {} = [x, y]", number, keys[k]));
    std::array<double, 2> xy{};
    for (std::size_t i = 0; i < 2; ++i) {
      const toml::Value& part = value->as_array()[i];
      // TOML keeps integers and floats apart, so both are taken and [100, 200.5] is a valid pair.
      if (part.is_integer())
        xy[i] = static_cast<double>(part.as_integer());
      else if (part.is_float())
        xy[i] = part.as_float();
      else
        return Error(fmt::format("point {}'s {} is not two numbers", number, keys[k]));
    }
    places[k] = {xy[0], xy[1]};
  }
  return TablePoint{places[0], places[1]};
}

Result<std::vector<TablePoint>> read_toml_points(std::string_view text) {
  Result<toml::Value> document = toml::parse_value(text);
  if (!document.ok())
    return toml::to_error(text, document.error(), ErrorKind::TomlRecord)
        .context(
            "reading the table of points: each is a [[point]] with pixel = [x, y] and robot = "
            "[x, y]");
  // A [[point]] heading and an inline array both parse to an array under this key, so one lookup
  // serves the two spellings.
  const toml::Value* list = document->as_table().find("point");
  if (list == nullptr || !list->is_array()) return Error("the table has no [[point]] entries");
  std::vector<TablePoint> points;
  for (std::size_t i = 0; i < list->as_array().size(); ++i) {
    // Points are numbered from 1 in the messages.
    VELMOR_TRY_ASSIGN(TablePoint point, read_table_point(list->as_array()[i], i + 1));
    points.push_back(point);
  }
  return points;
}

Result<int> calibrate_robot(const RobotRequest& request) {
  // The limit is optional; when given, the negated comparison refuses NaN along with zero and
  // negatives.
  if (request.max_residual_mm && !(*request.max_residual_mm > 0))
    return Error("--max-residual is in millimetres and must be positive");
  VELMOR_TRY_ASSIGN(const TableText table, read_table_text(request.table));
  VELMOR_TRY_ASSIGN(const std::vector<TablePoint> points, table.form == TableForm::toml
                                                              ? read_toml_points(table.text)
                                                              : read_csv_points(table.text));
  VELMOR_TRY_ASSIGN(const imaging::RobotFit fit,
                    imaging::fit_pixel_to_robot(points, request.model, request.max_residual_mm));

  RobotCalibration calibration;
  calibration.robot_calibration_version = kRobotCalibrationVersion;
  // The name comes from the model the fit reports, not from the one requested.
  calibration.model = fit.model == imaging::FitModel::Affine ? "affine" : "projective";
  calibration.matrix = fit.matrix.m;
  calibration.residual_mm = fit.rms_mm;
  calibration.worst_mm = fit.worst_mm;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Residual i belongs to point i, so the points must not be reordered between the fit and this
    // loop. A miss of (0.03, 0.04) is stored as 0.05 mm.
    const Point miss = fit.residuals[i];
    calibration.point.push_back({{points[i].source.x, points[i].source.y},
                                 {points[i].target.x, points[i].target.y},
                                 std::hypot(miss.x, miss.y)});
  }
  // Standard input has no path to record, so the source table is left unset for it.
  if (request.table != "-") calibration.source.table = recorded_path(request.table);
  calibration.source.measured = today_utc_date();
  calibration.source.note = request.note;

  // The write comes before the report, so its "wrote" entry is not printed for a file that failed.
  if (request.out) VELMOR_CHECK(write_robot_file(*request.out, calibration));
  print_robot_report(calibration, fit, request);
  return 0;
}

}  // namespace velmor::cli
