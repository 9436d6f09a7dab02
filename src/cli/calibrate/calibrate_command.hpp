// `velmor calibrate`: reading its words, choosing the form (checkerboard, dot grid, imported
// scale, camera to robot), the imported scale itself, and the checkerboard measurement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The words of one `calibrate` run; an option given twice keeps its last value.
struct CalibrateRequest {
  std::optional<std::string> picture;
  std::optional<std::string> out;
  bool dry_run = false;
  bool json = false;
  std::optional<std::string> note;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> checkerboard;  // columns, rows
  std::optional<double> square;
  std::optional<double> spacing;
  std::optional<double> dot_diameter;
  double smoothness = 50;
  double detail = 50;
  bool unwarp = false;
  std::optional<double> max_residual;
  std::optional<double> mm_per_px;
  std::optional<std::string> robot;
  std::optional<std::string> model;
};

// Reads the words (with every `--json` taken out first); the first bad word is a usage error.
Result<CalibrateRequest> read_calibrate_request(std::vector<std::string> words);

// The board size "<columns>x<rows>", each at least 2; none for any other text.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_board_size(std::string_view text);

Result<int> calibrate_command(std::vector<std::string> words);

// The checkerboard form: measures the board, writes the file unless `out` is none, and reports.
struct CheckerboardRequest {
  std::string picture;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  double square_mm = 0;
  bool unwarp = false;
  std::optional<double> max_residual_mm;
  std::optional<std::string> note;
  std::optional<std::string> out;
  bool json = false;
};
Status calibrate_checkerboard(const CheckerboardRequest& request);

}  // namespace velmor::cli
