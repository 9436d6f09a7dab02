/*
 * Turns the words of a calibrate run into a measured or imported calibration, then writes and
 * reports it. The words are matched against the option table and collected in a request;
 * choose_form then checks which options go together and hands the request to one form. The forms
 * dereference the optionals they need without testing them, so they depend on the checks made
 * there. The checkerboard, dot grid and import forms write their file, if one is wanted, before
 * they print, so a report that names a file follows a finished write.
 */
#include "cli/calibrate/calibrate_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "cli/calibrate/calibration_report.hpp"
#include "cli/calibrate/dot_grid_calibration.hpp"
#include "cli/calibrate/robot_calibration.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "imaging/board_fit.hpp"
#include "imaging/robot_fit.hpp"

namespace velmor::cli {

namespace {

enum class Takes { nothing, text, number, board };

// One accepted spelling of an option. `word` is what the user types and `name` is what messages
// and the setters use, so `-o` and `--out` end in the same field.
struct CalibrateOption {
  std::string_view word;
  std::string_view name;  // the long form messages use
  Takes takes;
};

// A new number or text option needs a row here and a line in set_number or set_text; with the row
// alone its value would be read and dropped without a message. A new switch needs its own line in
// read_calibrate_request.
constexpr CalibrateOption kOptions[] = {
    {"-o", "--out", Takes::text},
    {"--out", "--out", Takes::text},
    {"--dry-run", "--dry-run", Takes::nothing},
    {"--note", "--note", Takes::text},
    {"--checkerboard", "--checkerboard", Takes::board},
    {"--square", "--square", Takes::number},
    {"--spacing", "--spacing", Takes::number},
    {"--dot-diameter", "--dot-diameter", Takes::number},
    {"--smoothness", "--smoothness", Takes::number},
    {"--detail", "--detail", Takes::number},
    {"--unwarp", "--unwarp", Takes::nothing},
    {"--max-residual", "--max-residual", Takes::number},
    {"--mm-per-px", "--mm-per-px", Takes::number},
    {"--robot", "--robot", Takes::text},
    {"--model", "--model", Takes::text},
};

const CalibrateOption* find_option(std::string_view word) {
  for (const CalibrateOption& option : kOptions)
    if (option.word == word) return &option;
  return nullptr;
}

// The platform's standard decimal reading of a double, over the whole text.
std::optional<double> read_double(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and skips no leading space or plus sign. Requiring `stop` at the
  // end refuses trailing text, so `5mm` is no number, while `inf` and `nan` do parse, which is why
  // import_scale tests its scale again.
  const auto [stop, failed] = std::from_chars(text.data(), end, value);
  if (failed != std::errc() || stop != end) return std::nullopt;
  return value;
}

void set_number(CalibrateRequest& request, std::string_view name, double value) {
  if (name == "--square") request.square = value;
  if (name == "--spacing") request.spacing = value;
  if (name == "--dot-diameter") request.dot_diameter = value;
  if (name == "--smoothness") request.smoothness = value;
  if (name == "--detail") request.detail = value;
  if (name == "--max-residual") request.max_residual = value;
  if (name == "--mm-per-px") request.mm_per_px = value;
}

void set_text(CalibrateRequest& request, std::string_view name, std::string value) {
  if (name == "--out")
    request.out = std::move(value);
  else if (name == "--note")
    request.note = std::move(value);
  else if (name == "--robot")
    request.robot = std::move(value);
  else if (name == "--model")
    request.model = std::move(value);
}

// Stores one option's value in the request. The kind of value decides how it is read, and a value
// that does not parse ends the run with a usage error that quotes it.
Status apply_option(CalibrateRequest& request, const CalibrateOption& option, std::string value) {
  switch (option.takes) {
    case Takes::nothing:
      break;
    case Takes::text:
      set_text(request, option.name, std::move(value));
      break;
    case Takes::number: {
      const std::optional<double> number = read_double(value);
      if (!number)
        return usage_error(fmt::format("{} wants a number, got '{}'", option.name, value));
      set_number(request, option.name, *number);
      break;
    }
    case Takes::board: {
      request.checkerboard = read_board_size(value);
      if (!request.checkerboard)
        return usage_error(fmt::format(
            "--checkerboard wants the inner corners as <columns>x<rows>, e.g. 9x6 for a board of "
            "10 x 7 squares; got '{}'",
            value));
      break;
    }
  }
  return ok();
}

// The imported scale: a calibration measured elsewhere, written and reported as it stands.
Result<int> import_scale(const CalibrateRequest& request) {
  const double scale = *request.mm_per_px;
  // Written as a negated comparison so that NaN, for which `> 0` is false, is refused here along
  // with zero and negative scales.
  if (!(scale > 0))
    return Error(fmt::format("--mm-per-px must be positive; got {}", number_text(scale)));
  // Every load refuses a scale that is not finite, so such a file would be of no use.
  if (!std::isfinite(scale))
    return Error(
        fmt::format("--mm-per-px must be a finite number above 0; got {}", number_text(scale)));
  Calibration calibration;
  calibration.calibration_version = 1;
  calibration.method = Method::Imported;
  calibration.mm_per_px = scale;
  calibration.source.note = request.note;
  if (request.out)
    VELMOR_CHECK(write_calibration_file(*request.out, calibration, WriteMessage::bare));
  // An imported scale has no picture, no extra lines and no limit, so the report gets empty values
  // for them.
  VELMOR_CHECK(print_calibration_report(calibration, std::nullopt, {}, std::nullopt, request.out,
                                        request.json));
  return 0;
}

// Copies the request into the checkerboard measurement's own form. `picture`, `checkerboard` and
// `square` are dereferenced untested, since choose_form calls this only after testing all three.
Result<int> checkerboard_form(const CalibrateRequest& request) {
  CheckerboardRequest board;
  board.picture = *request.picture;
  board.columns = request.checkerboard->first;
  board.rows = request.checkerboard->second;
  board.square_mm = *request.square;
  board.unwarp = request.unwarp;
  board.max_residual_mm = request.max_residual;
  board.note = request.note;
  board.out = request.out;
  board.json = request.json;
  VELMOR_CHECK(calibrate_checkerboard(board));
  return 0;
}

// The dot grid: measured, then written and reported. A failed measurement under --json prints the
// failure document when the picture opens.
Result<int> dot_grid_form(const CalibrateRequest& request) {
  DotGridRequest dots;
  dots.picture = *request.picture;
  dots.spacing_mm = *request.spacing;
  dots.dot_diameter_px = *request.dot_diameter;
  dots.smoothness = request.smoothness;
  dots.detail = request.detail;
  dots.note = request.note;
  dots.unwarp = request.unwarp;
  Result<DotGridAnswer> answer = calibrate_dot_grid(dots);
  if (!answer.ok()) {
    if (!request.json) return std::move(answer).error();
    // The failed answer carries no picture, so it is opened again for the document's preview. If
    // that fails too, the measurement's error is returned without a document.
    Result<Image> picture = open_target_picture(dots.picture);
    if (!picture.ok()) return std::move(answer).error();
    return print_failure_report(*picture, std::move(answer).error());
  }
  const Calibration& calibration = answer->calibration;
  if (request.out)
    VELMOR_CHECK(write_calibration_file(*request.out, calibration, WriteMessage::bare));
  ReportLines lines;
  // The grid size is taken from the perspective part, so the line is left out when the calibration
  // has none.
  if (const auto& perspective = calibration.perspective)
    lines.emplace_back("grid", fmt::format("{}x{}", perspective->columns, perspective->rows));
  VELMOR_CHECK(print_calibration_report(calibration, answer->reading, lines, std::nullopt,
                                        request.out, request.json));
  return 0;
}

Result<int> robot_form(const CalibrateRequest& request) {
  RobotRequest robot;
  robot.table = *request.robot;
  // Without --model the request keeps RobotRequest's own default. A model word that does not parse
  // is reported as a usage error rather than as a failed fit.
  if (request.model) {
    Result<imaging::FitModel> model = imaging::parse_fit_model(*request.model);
    if (!model.ok()) return usage_error(model.error().text());
    robot.model = *model;
  }
  robot.max_residual_mm = request.max_residual;
  robot.note = request.note;
  robot.out = request.out;
  robot.json = request.json;
  return calibrate_robot(robot);
}

// The order of the tests matters, because each one may assume that the earlier ones did not
// return. Exactly one of -o and --dry-run has to be given, whatever the form. The robot form is
// settled next, then the checkerboard, then the imported scale, and the dot grid is what remains.
Result<int> choose_form(const CalibrateRequest& request) {
  if (request.out && request.dry_run)
    return usage_error(
        "--dry-run measures and writes nothing, so there is nowhere for -o to go. Drop one of "
        "them.");
  if (!request.out && !request.dry_run)
    return usage_error("calibrate needs somewhere to write: -o calibration/cam.toml");
  if (request.robot) {
    if (request.picture || request.mm_per_px || request.checkerboard || request.unwarp)
      return usage_error(
          "--robot fits a table of pixel and robot positions, and takes no image, no "
          "--mm-per-px, no --checkerboard and no --unwarp: the pixels in the table were found "
          "already, by whatever node located the part at each stop.");
    return robot_form(request);
  }
  if (request.model)
    return usage_error("--model chooses the map for --robot, and there is no --robot");
  if (request.checkerboard) {
    if (request.spacing || request.mm_per_px || request.dot_diameter)
      return usage_error(
          "--checkerboard measures a board of squares; --spacing and --dot-diameter are a dot "
          "grid's, and --mm-per-px imports a scale measured elsewhere. Give one target.");
    if (!request.picture)
      return usage_error(
          "--checkerboard needs the picture of the board: calibrate <image> --checkerboard 9x6 "
          "--square 5");
    if (!request.square)
      return usage_error(
          "--checkerboard needs --square <mm>, the side of one square as the board's own drawing "
          "gives it. Nothing in a picture says how big a square is.");
    return checkerboard_form(request);
  }
  // Past this point there is neither a robot table nor a checkerboard, so a --square or
  // --max-residual belongs to nothing and is refused instead of being ignored.
  if (request.square)
    return usage_error(
        "--square is the side of a checkerboard's square, and there is no --checkerboard. A dot "
        "grid's pitch is --spacing.");
  if (request.max_residual)
    return usage_error(
        "--max-residual limits a --checkerboard or --robot fit. A dot grid's residual is "
        "reported beside its scale, as it always has been.");
  if (request.mm_per_px) {
    if (request.picture)
      return usage_error(
          "--mm-per-px imports a scale that was measured elsewhere, so there is nothing to "
          "measure it from. Give an image, or give --mm-per-px, not both.");
    return import_scale(request);
  }
  if (!request.picture)
    return usage_error(
        "calibrate needs an image of a target, or --mm-per-px to import a scale measured "
        "elsewhere");
  if (request.spacing && request.dot_diameter) return dot_grid_form(request);
  return usage_error(
      "measuring a target needs --spacing <mm>, the distance between neighbouring dots as the "
      "target's own drawing gives it, and --dot-diameter <px>, roughly how big a dot is on this "
      "frame. The second is not a convenience: searching every radius at once is how a finder "
      "locks onto texture and reports a dot that is not there.");
}

// The three long lengths from the corner in cell (0, 0): along its row, down its column, and
// across to the far corner.
std::vector<LengthCheck> board_checks(const imaging::BoardCorners& corners, double square) {
  // The far cell is taken from the corners found, not from the board size asked for. A full 9x6
  // board has cells up to (8, 5), so with a 5 mm square the nominal lengths are 40, 25 and about
  // 47.17 mm.
  std::uint32_t last_column = 0, last_row = 0;
  for (const auto& [column, row] : corners.grid) {
    last_column = std::max(last_column, column);
    last_row = std::max(last_row, row);
  }
  auto at = [&](std::uint32_t column, std::uint32_t row) -> std::optional<std::array<double, 2>> {
    for (std::size_t i = 0; i < corners.grid.size(); ++i)
      if (corners.grid[i] == std::pair{column, row})
        return std::array<double, 2>{corners.points[i].x, corners.points[i].y};
    return std::nullopt;
  };
  std::vector<LengthCheck> checks;
  const auto origin = at(0, 0);
  if (!origin) return checks;
  auto add = [&](std::uint32_t column, std::uint32_t row, double nominal) {
    // A length whose end corner was not found is left out, so the result can hold fewer than three
    // checks.
    if (const auto end = at(column, row)) checks.push_back({*origin, *end, nominal});
  };
  add(last_column, 0, last_column * square);
  add(0, last_row, last_row * square);
  add(last_column, last_row, square * std::hypot(double(last_column), double(last_row)));
  return checks;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_board_size(std::string_view text) {
  const auto split = text.find_first_of("xX");
  if (split == std::string_view::npos) return std::nullopt;
  const auto columns = parse_unsigned_decimal(trim_ascii_space(text.substr(0, split)));
  const auto rows = parse_unsigned_decimal(trim_ascii_space(text.substr(split + 1)));
  // This bound makes the narrowing casts below exact. A side under 2 is refused as well, so `9x6`
  // gives {9, 6} and `1x6` gives none.
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (!columns || !rows || *columns < 2 || *rows < 2 || *columns > kLargest || *rows > kLargest)
    return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*columns), static_cast<std::uint32_t>(*rows)};
}

Result<CalibrateRequest> read_calibrate_request(std::vector<std::string> words) {
  CalibrateRequest request;
  request.json = take_json_flag(words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string& word = words[i];
    if (const CalibrateOption* option = find_option(word)) {
      if (option->name == "--dry-run") request.dry_run = true;
      if (option->name == "--unwarp") request.unwarp = true;
      if (option->takes == Takes::nothing) continue;
      if (i + 1 == words.size()) return usage_error(fmt::format("{} wants a value", option->name));
      // The next word is taken as the value whatever it looks like, so a negative number is not
      // mistaken for an option; `++i` also keeps the loop from reading it again.
      VELMOR_CHECK(apply_option(request, *option, std::move(words[++i])));
      continue;
    }
    // Options and their values were consumed above, so a word that still starts with a dash is
    // refused. A picture whose name starts with one has to be given with its folder, as in
    // `./-board.png`.
    if (!word.empty() && word.front() == '-')
      return usage_error(fmt::format("unknown option '{}'", word));
    if (request.picture) return usage_error("calibrate takes one image");
    request.picture = std::move(word);
  }
  return request;
}

Result<int> calibrate_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const CalibrateRequest request, read_calibrate_request(std::move(words)));
  return choose_form(request);
}

Status calibrate_checkerboard(const CheckerboardRequest& request) {
  // The limit is tested before the picture is opened. NaN fails this test too.
  if (request.max_residual_mm && !(*request.max_residual_mm > 0))
    return Error("--max-residual is in millimetres and must be positive");
  VELMOR_TRY_ASSIGN(const Image picture, open_target_picture(request.picture));

  Result<imaging::BoardFit> answer = imaging::fit_calibration_from_board(
      picture.frame, request.columns, request.rows, request.square_mm, request.unwarp,
      request.max_residual_mm);
  if (!answer.ok()) {
    if (!request.json) return std::move(answer).error();
    // The error may carry the misfit's figures as a detail; otherwise `misfit` stays null and the
    // document goes without that part. The pointer refers to what the error holds, so the error is
    // copied, not moved, into the report.
    const auto* missed = answer.error().find_detail<imaging::BoardMisfitDetail>();
    const imaging::BoardMisfit* misfit = missed != nullptr ? &missed->misfit : nullptr;
    return print_failure_report(picture, answer.error(), misfit);
  }
  const imaging::BoardFit& fit = answer.value();

  Calibration calibration;
  calibration.method = Method::Checkerboard;
  calibration.mm_per_px = fit.mm_per_px;
  calibration.fit = Fit{fit.rms_mm, fit.corners.points.size(), request.square_mm};
  if (request.unwarp) {
    Transform scaling;
    // measure_check multiplies mapped distances by mm_per_px, so the fit's map is scaled by the
    // inverse first. At 0.05 mm per pixel the factor is 20: 5 mm becomes 100 units, which the
    // scale turns back into 5 mm.
    scaling.m[0][0] = 1 / fit.mm_per_px;
    scaling.m[1][1] = 1 / fit.mm_per_px;
    const Transform straightening = transform_compose(fit.matrix, scaling);
    calibration.perspective =
        Perspective{straightening.m, fit.corners.grid_columns, fit.corners.grid_rows, fit.rms_mm};
    // The perspective part goes with version 2, whereas import_scale, which has none, writes 1.
    calibration.calibration_version = 2;
  }
  if (fit.lens)
    calibration.lens =
        Lens{fit.lens->k1, fit.lens->at_corner_px, {picture.frame.width(), picture.frame.height()}};
  calibration.source.image = recorded_path(request.picture);
  calibration.source.measured = today_utc_date();
  calibration.source.note = request.note;

  if (request.out)
    VELMOR_CHECK(write_calibration_file(*request.out, calibration, WriteMessage::named));

  TargetReading reading{picture, {}, board_checks(fit.corners, request.square_mm)};
  // `points`, `grid` and `residuals` are parallel lists, so one index names the same corner in all
  // three.
  for (std::size_t i = 0; i < fit.corners.points.size(); ++i) {
    const Point residual = fit.residuals[i];
    FoundPoint point;
    // Residuals come in millimetres, and dividing by the scale gives pixels. At 0.05 mm per pixel,
    // an x residual of 0.1 mm is an offset of 2 px.
    point.offset_px = std::array{residual.x / fit.mm_per_px, residual.y / fit.mm_per_px};
    point.cell = std::array{fit.corners.grid[i].first, fit.corners.grid[i].second};
    point.x = fit.corners.points[i].x;
    point.y = fit.corners.points[i].y;
    point.residual_mm = std::hypot(residual.x, residual.y);
    reading.found.push_back(point);
  }

  // `grid` is given here because without --unwarp the calibration has no perspective part to take
  // it from.
  ReportLines lines = {
      {"worst_mm", fmt::format("{:.4f}", fit.worst_mm)},
      {"grid", fmt::format("{}x{}", fit.corners.grid_columns, fit.corners.grid_rows)},
      {"square_px", fmt::format("{:.2f}", fit.corners.square_px)},
  };
  if (fit.lens) {
    lines.emplace_back("radial_k1", fmt::format("{:.5f}", fit.lens->k1));
    lines.emplace_back("radial_px", fmt::format("{:.2f}", fit.lens->at_corner_px));
  }
  return print_calibration_report(calibration, reading, lines, fit.limit_mm, request.out,
                                  request.json);
}

}  // namespace velmor::cli
