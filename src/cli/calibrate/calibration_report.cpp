/*
 * Opens the target picture, writes the calibration file and prints the result of a calibrate run,
 * for the forms that share these steps. Text reports are tab-separated lines; with JSON the result
 * becomes one document that can also hold the picture's preview, the points found and the check
 * lengths. Each document is built whole before it is printed, so nothing partial reaches standard
 * output. A failure under JSON gets a document of its own, and the error is handed back so that
 * the caller can still fail with it.
 */
#include "cli/calibrate/calibration_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "base/utf8.hpp"
#include "cli/shell/text_helpers.hpp"
#include "graph/node_context.hpp"
#include "imaging/board_fit.hpp"
#include "imaging/preview_encoding.hpp"
#include "nodes/camera_source_node.hpp"
#include "os/file_system.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPreviewWidth = 900;

// TOML text must be UTF-8, and a file name on some systems may hold other bytes; valid text passes
// through unchanged.
std::string valid_text(const std::string& text) {
  return utf8_valid(text) ? text : utf8_lossy(text);
}

// The picture's size and its 900-wide PNG preview as a data URL.
Result<nlohmann::json> picture_json(const Image& picture) {
  VELMOR_TRY_ASSIGN(std::vector<std::uint8_t> png,
                    imaging::build_preview_image(picture, kPreviewWidth, std::nullopt));
  nlohmann::json image = nlohmann::json::object();
  image["width"] = picture.frame.width();
  image["height"] = picture.frame.height();
  image["png"] = "data:image/png;base64," + base64_encode(png);
  return image;
}

nlohmann::json pair_json(const std::array<double, 2>& pair) {
  return nlohmann::json::array({pair[0], pair[1]});
}

Point map_point(const Matrix3& matrix, Point p) {
  Transform t;
  t.m = matrix;
  // Held as a copy, because the loop below overwrites the element itself.
  const double m22 = t.m[2][2];
  // A projective matrix means the same at any scale, so it is divided by its last element to make
  // that 1; with m22 = 2 every entry is halved. An element near 0 cannot be divided by, and one
  // already at 1 needs no change.
  if (std::abs(m22) >= 1e-12 && std::abs(m22 - 1) >= 1e-12) {
    for (auto& row : t.m)
      for (double& v : row) v /= m22;
  }
  return transform_apply(t, p);
}

// Builds the `misfit` part of the failure document. Any cause other than a tilt or a lens is
// reported as not flat, and `lens` is null unless a lens is the cause.
nlohmann::json misfit_json(const imaging::BoardMisfit& misfit) {
  nlohmann::json object = nlohmann::json::object();
  nlohmann::json lens = nullptr;
  if (std::holds_alternative<imaging::Tilted>(misfit.cause)) {
    object["cause"] = "tilted";
  } else if (const auto* cause = std::get_if<imaging::LensCause>(&misfit.cause)) {
    object["cause"] = "lens";
    lens = nlohmann::json::object();
    lens["at_corner_px"] = cause->at_corner_px;
    lens["radial_k1"] = cause->k1;
  } else {
    object["cause"] = "not_flat";
  }
  object["rms_mm"] = misfit.rms_mm;
  object["rms_px"] = misfit.rms_px;
  object["worst_mm"] = misfit.worst_mm;
  object["limit_mm"] = misfit.limit_mm;
  // Lies 0.1 % above the larger of the two, so it exceeds both: rms 0.2 and limit 0.1 give 0.2002.
  object["accepted_at_mm"] = std::max(misfit.rms_mm, misfit.limit_mm) * 1.001;
  object["unwarp"] = misfit.unwarp;
  object["lens"] = std::move(lens);
  return object;
}

nlohmann::json number_or_null(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// Reads the picture by running a camera source node on its own, outside a pipeline. The path is
// split into folder and file name: `shots/board.png` becomes `shots` and `board.png`, and a bare
// name uses `.` as its folder. The node is bound, configured and run in that order, and a failure
// at any step is returned with context saying which.
Result<Image> open_target_picture(const std::string& path) {
  const fs::path typed(utf8_path(path));
  const std::string parent = path_utf8(typed.parent_path());
  toml::Table settings;
  settings.add("source", toml::Value::string("file"));
  settings.add("directory", toml::Value::string(parent.empty() ? "." : valid_text(parent)));
  settings.add("frame", toml::Value::string(valid_text(path_utf8(typed.filename()))));

  NodeContext context = NodeContext::create();
  context.node_id = "target";
  nodes::CameraSourceNode source;
  Status bound = source.bind(context);
  if (!bound.ok()) return std::move(bound).error().context("opening the target image");
  Result<NodePorts> ports = source.configure(toml::Value::table(std::move(settings)));
  if (!ports.ok()) return std::move(ports).error().context("opening the target image");
  Result<NodeAnswer> answer = source.run({});
  if (!answer.ok()) return std::move(answer).error().context("reading " + path);
  for (const NamedValue& output : *answer) {
    if (output.name != "image") continue;
    if (const auto* image = value_get_if<Image>(&output.value)) return *image;
  }
  return Error(path +
               ": no picture there. Name a picture of the calibration target (PNG or JPEG), as a "
               "path from the folder you run velmor in, or a full path.");
}

// Gives the same text for a path typed with either kind of slash, so `shots\board.png` is recorded
// as `shots/board.png`.
std::string recorded_path(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string today_utc_date() {
  const auto seconds = static_cast<std::int64_t>(now_unix_seconds());
  // Whole days since the Unix epoch; 90000 seconds is day 1. Rounding down rather than toward zero
  // keeps times before the epoch on the right day.
  const CivilDate date = civil_from_days(floor_div(seconds, 86400));
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// Measures one length with the calibration just made, so that it can be set beside its nominal
// value. With a perspective part both ends are mapped first, and an end whose mapped x is not
// finite gives infinity. Without one, 200 px at 0.05 mm per pixel gives 10 mm.
double measure_check(const Calibration& calibration, const LengthCheck& check) {
  Point from{check.from[0], check.from[1]};
  Point to{check.to[0], check.to[1]};
  if (calibration.perspective) {
    from = map_point(calibration.perspective->matrix, from);
    to = map_point(calibration.perspective->matrix, to);
    if (!std::isfinite(from.x) || !std::isfinite(to.x)) return INFINITY;
  }
  return std::hypot(to.x - from.x, to.y - from.y) * calibration.mm_per_px;
}

Status write_calibration_file(const std::string& path, const Calibration& calibration,
                              WriteMessage message) {
  const fs::path target(utf8_path(path));
  // A bare file name has no parent, so there is no folder to create.
  if (!target.parent_path().empty()) {
    std::error_code failed;
    os::create_directories(target.parent_path(), failed);
    if (failed) return Error(failed.message(), ErrorKind::Io);
  }
  Status written = write_file_atomic(target, calibration_write(calibration));
  if (written.ok() || message == WriteMessage::named) return written;
  // The operating system's message alone: the root and its causes without the context lines.
  const Error& failure = written.error();
  std::string text = failure.root();
  for (const std::string& cause : failure.causes()) text += ": " + cause;
  return Error(std::move(text), failure.kind());
}

Status print_calibration_report(const Calibration& calibration,
                                const std::optional<TargetReading>& reading,
                                const ReportLines& lines, std::optional<double> limit_mm,
                                const std::optional<std::string>& wrote, bool json) {
  if (!json) {
    std::string out = fmt::format("mm_per_px\t{:.6f}\n", calibration.mm_per_px);
    if (calibration.fit) {
      out += fmt::format("residual_mm\t{:.4f}\n", calibration.fit->residual_mm);
      out += fmt::format("points\t{}\n", calibration.fit->points);
    }
    for (const auto& [name, text] : lines) out += name + "\t" + text + "\n";
    if (reading) {
      for (const LengthCheck& check : reading->checks)
        out += fmt::format("check_mm\t{:.3f}\t{:.4f}\n", check.nominal_mm,
                           measure_check(calibration, check));
    }
    if (wrote) out += "wrote\t" + *wrote + "\n";
    print_stdout(out);
    return ok();
  }

  nlohmann::json report = nlohmann::json::object();
  report["method"] = std::string(method_word(calibration.method));
  report["mm_per_px"] = calibration.mm_per_px;
  report["residual_mm"] = calibration.fit ? nlohmann::json(calibration.fit->residual_mm) : nullptr;
  report["points"] = calibration.fit ? nlohmann::json(calibration.fit->points) : nullptr;
  const auto& perspective = calibration.perspective;
  report["grid"] =
      perspective ? nlohmann::json(fmt::format("{}x{}", perspective->columns, perspective->rows))
                  : nullptr;
  report["perspective"] = perspective.has_value();
  report["limit_mm"] = number_or_null(limit_mm);
  if (calibration.lens) {
    nlohmann::json lens = nlohmann::json::object();
    lens["radial_k1"] = calibration.lens->radial_k1;
    lens["at_corner_px"] = calibration.lens->at_corner_px;
    report["lens"] = std::move(lens);
  } else {
    report["lens"] = nullptr;
  }
  report["wrote"] = wrote ? nlohmann::json(*wrote) : nullptr;
  // These come after the fixed fields and replace one of the same name: without a perspective part
  // `grid` is null until a checkerboard's line sets it. The values are rounded text, and a
  // `worst_mm` line gives way to the number set from the reading below.
  for (const auto& [name, text] : lines) report[name] = text;
  if (reading) {
    double worst = 0;
    nlohmann::json found = nlohmann::json::array();
    for (const FoundPoint& point : reading->found) {
      // A point whose residual is NaN is still listed but does not count toward the worst.
      if (!std::isnan(point.residual_mm)) worst = std::max(worst, point.residual_mm);
      nlohmann::json item = nlohmann::json::object();
      item["x"] = point.x;
      item["y"] = point.y;
      item["residual_mm"] = point.residual_mm;
      item["dx_px"] = point.offset_px ? nlohmann::json((*point.offset_px)[0]) : nullptr;
      item["dy_px"] = point.offset_px ? nlohmann::json((*point.offset_px)[1]) : nullptr;
      item["cell"] = point.cell ? nlohmann::json::array({(*point.cell)[0], (*point.cell)[1]})
                                : nlohmann::json(nullptr);
      found.push_back(std::move(item));
    }
    nlohmann::json checks = nlohmann::json::array();
    for (const LengthCheck& check : reading->checks) {
      nlohmann::json item = nlohmann::json::object();
      item["from"] = pair_json(check.from);
      item["to"] = pair_json(check.to);
      item["nominal_mm"] = check.nominal_mm;
      item["measured_mm"] = measure_check(calibration, check);
      checks.push_back(std::move(item));
    }
    report["worst_mm"] = worst;
    report["found"] = std::move(found);
    report["checks"] = std::move(checks);
    // A preview that cannot be made ends the report here, before anything is printed.
    VELMOR_TRY_ASSIGN(report["image"], picture_json(reading->picture));
  }
  print_stdout(json_text(report) + "\n");
  return ok();
}

Error print_failure_report(const Image& picture, Error error, const imaging::BoardMisfit* misfit) {
  nlohmann::json document = nlohmann::json::object();
  document["error"] = error.text();
  Result<nlohmann::json> image = picture_json(picture);
  // Here a failed preview becomes null instead, so that the first error is not hidden by a second
  // one.
  document["image"] = image.ok() ? std::move(image).value() : nlohmann::json(nullptr);
  if (misfit != nullptr) document["misfit"] = misfit_json(*misfit);
  print_stdout(json_text(document) + "\n");
  return error;
}

}  // namespace velmor::cli
