/*
 * Reads, checks and writes the camera calibration file. Loading goes from file text to a parsed
 * TOML value, then through the version checks and the record readers to a Calibration whose scale
 * is checked last. Writing builds the text by hand, with number helpers that choose between plain
 * and scientific notation. Those helpers and the file reading sit in calibration_detail, where the
 * robot calibration code uses them as well.
 */
#include "package/calibration.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "package/calibration_text.hpp"
#include "toml/document.hpp"

namespace velmor {
namespace calibration_detail {

// TOML spells the special values `nan`, `inf` and `-inf`, so they are settled before decimal_text
// sees the value.
std::string plain_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return decimal_text(value);
}

std::string matrix_number(double value) {
  const double magnitude = std::fabs(value);
  if (!std::isfinite(value) || value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    return plain_number(value);
  }
  // The shortest scientific form of a double takes at most 24 characters: a sign, 17 digits, a
  // point and an exponent such as e-308. The buffer therefore cannot run out, and as the value is
  // finite an `e` is always found.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // to_chars writes "2.5e-07" and "1e+16"; the file form is "2.5e-7" and "1e16".
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  // The sign is taken off first so that the zeros behind it can be stripped: `-07` leaves `7` with
  // negative set, and `+16` leaves `16`.
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

// Both kinds of calibration file are read through here. A failure already names the path, so
// callers pass it on without adding the path again.
Result<std::string> read_calibration_text(const std::filesystem::path& path) {
  const std::string context = fmt::format("reading calibration file {}", path_utf8(path));
  auto text = read_file(path);
  if (!text.ok()) {
    // The system's own words, under this reading's context instead of the plain one.
    const Error& failure = text.error();
    // Building a new error from the root, kind and causes leaves out the context read_file gave,
    // which would otherwise stand beside the one added here.
    Error error(failure.root(), failure.kind());
    for (const auto& cause : failure.causes()) error.cause(cause);
    return std::move(error).context(context);
  }
  if (!utf8_valid(*text)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::Io).context(context);
  }
  return text;
}

}  // namespace calibration_detail

namespace {

using namespace calibration_detail;

// The inner readers are built before the calibration reader that uses them, and all are static, so
// the returned reference stays valid until the program ends.
const auto& calibration_reader() {
  static const auto fit = toml::RecordReader<Fit>("Fit")
                              .required("residual_mm", &Fit::residual_mm, toml::read_f64)
                              .required("points", &Fit::points, toml::read_integer<std::uint64_t>)
                              .required("spacing_mm", &Fit::spacing_mm, toml::read_f64);
  static const auto perspective =
      toml::RecordReader<Perspective>("Perspective")
          .required("matrix", &Perspective::matrix, fixed_array<3>(fixed_array<3>(toml::read_f64)))
          .required("columns", &Perspective::columns, toml::read_integer<std::uint64_t>)
          .required("rows", &Perspective::rows, toml::read_integer<std::uint64_t>)
          .required("residual_mm", &Perspective::residual_mm, toml::read_f64);
  static const auto lens =
      toml::RecordReader<Lens>("Lens")
          .required("radial_k1", &Lens::radial_k1, toml::read_f64)
          .required("at_corner_px", &Lens::at_corner_px, toml::read_f64)
          .required("frame", &Lens::frame, fixed_array<2>(toml::read_integer<std::uint32_t>));
  // The record itself is not wrapped in present, unlike fit, perspective and lens: a Calibration
  // always holds a source, whose three texts may each be missing.
  static const auto source =
      toml::RecordReader<Provenance>("Provenance")
          .optional("image", &Provenance::image, present(toml::read_string))
          .optional("measured", &Provenance::measured, present(toml::read_string))
          .optional("note", &Provenance::note, present(toml::read_string));
  // These words must match those of method_word, or a file written by calibration_write would not
  // load again.
  static const auto method = toml::EnumReader<Method>({{"dot_grid", Method::DotGrid},
                                                       {"checkerboard", Method::Checkerboard},
                                                       {"imported", Method::Imported}});
  static const auto calibration =
      toml::RecordReader<Calibration>("Calibration")
          .required("calibration_version", &Calibration::calibration_version,
                    toml::read_integer<std::uint32_t>)
          .required("mm_per_px", &Calibration::mm_per_px, toml::read_f64)
          .required("method", &Calibration::method, method)
          .optional("fit", &Calibration::fit, present(fit))
          .optional("perspective", &Calibration::perspective, present(perspective))
          .optional("lens", &Calibration::lens, present(lens))
          .optional("source", &Calibration::source, source);
  return calibration;
}

// Syntax errors from parse_value and field errors from the record readers both pass through here,
// so they reach the user in one form.
Error parsing_failure(std::string_view text, const Error& error) {
  return toml::to_error(text, error, ErrorKind::TomlRecord).context("parsing calibration file");
}

// The value goes in as it stands. Text must already be quoted, as calibration_write does with
// quote_string.
void add_line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  out += value;
  out += '\n';
}

void add_matrix(std::string& out, const Matrix3& matrix) {
  bool finite = true;
  for (const auto& row : matrix) {
    for (double v : row) finite = finite && std::isfinite(v);
  }
  // One value that is not finite sends the whole matrix to the one-line form.
  if (!finite) {
    // Not a matrix the calibrate command makes; written as a plain nested array.
    std::string rows;
    for (std::size_t r = 0; r < 3; ++r) {
      rows += fmt::format("{}[{}, {}, {}]", r == 0 ? "" : ", ", plain_number(matrix[r][0]),
                          plain_number(matrix[r][1]), plain_number(matrix[r][2]));
    }
    add_line(out, "matrix", "[" + rows + "]");
    return;
  }
  out += "matrix = [\n";
  for (const auto& row : matrix) {
    // The width of 24 fits the longest scientific number, so the columns line up. TOML allows both
    // the line breaks and the comma after the last row.
    out += fmt::format("    [{:>24}, {:>24}, {:>24}],\n", matrix_number(row[0]),
                       matrix_number(row[1]), matrix_number(row[2]));
  }
  out += "]\n";
}

}  // namespace

std::string_view method_word(Method method) {
  switch (method) {
    case Method::DotGrid:
      return "dot_grid";
    case Method::Checkerboard:
      return "checkerboard";
    case Method::Imported:
      return "imported";
  }
  // Reached only by a value outside the enumerators; the function still has to return a word.
  return "imported";
}

Result<Calibration> calibration_load(std::string_view text) {
  Result<toml::Value> root = toml::parse_value(text);
  if (!root.ok()) return parsing_failure(text, root.error());
  const toml::Table& top = root->as_table();
  // Tested before the version, because a robot file would otherwise be reported as merely lacking
  // `calibration_version`, which would not tell the user that the wrong kind of file was given.
  if (top.find("robot_calibration_version") != nullptr) {
    return Error(
        "this is a camera-to-robot calibration, from `velmor calibrate --robot`. A camera node "
        "takes it as its `calibration`; here, use the file `velmor calibrate` writes from a dot "
        "grid, a checkerboard, or --mm-per-px.");
  }
  const toml::Value* version = top.find("calibration_version");
  if (version == nullptr || !version->is_integer()) {
    return Error(
        "no `calibration_version`. A calibration file must declare one, so that an engine can "
        "refuse a file it does not understand instead of reading half of it.");
  }
  const auto low_bits =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(version->as_integer()));
  // Refusing a later version comes before the record is read, so a file with changed fields is
  // reported as too new rather than as malformed.
  if (low_bits > kCalibrationVersion) {
    return Error(fmt::format(
        "this calibration was written by a later engine (calibration_version {}; this one reads "
        "{})",
        version->as_integer(), kCalibrationVersion));
  }
  auto calibration = calibration_reader()(*root, toml::Source::Document);
  if (!calibration.ok()) return parsing_failure(text, calibration.error());
  // An infinite scale is refused too: every length downstream would be infinite.
  const double scale = calibration.value().mm_per_px;
  // Written as a negation so that NaN is refused as well: every comparison with NaN is false, so
  // `scale <= 0.0` would let it through.
  if (!(scale > 0.0) || std::isinf(scale)) {
    return Error(fmt::format(
        "mm_per_px must be positive; got {}. A scale of zero or less is not a scale, and every "
        "length downstream would be zero or mirrored.",
        number_text(scale)));
  }
  return std::move(calibration).value();
}

// Only errors in the content get the path added here.
Result<Calibration> load_calibration_file(const std::filesystem::path& path) {
  auto text = read_calibration_text(path);
  if (!text.ok()) return std::move(text).error();
  auto calibration = calibration_load(*text);
  if (!calibration.ok()) {
    return std::move(calibration).error().context(fmt::format("in {}", path_utf8(path)));
  }
  return calibration;
}

std::string calibration_write(const Calibration& c) {
  std::string out =
      "# Written by `velmor calibrate`, and referenced from a pipeline's image source.\n"
      "#\n"
      "# `mm_per_px` is the only field a running pipeline reads. The rest is the evidence,\n"
      "# and it is here because the first question about a part rejected by 0.02 mm is\n"
      "# where this number came from. Re-measure rather than edit: a scale typed over by\n"
      "# hand keeps a residual that was never its own.\n"
      "\n";
  // The top-level keys must come before the first table header, since TOML assigns any key after
  // `[fit]` to that table.
  add_line(out, "calibration_version", std::to_string(c.calibration_version));
  add_line(out, "mm_per_px", plain_number(c.mm_per_px));
  add_line(out, "method", "\"" + std::string(method_word(c.method)) + "\"");
  // The header is left out together with its fields. An empty `[fit]` would not load again,
  // because its three fields are required once the table is there; the same holds for perspective
  // and lens.
  if (c.fit) {
    out += "\n[fit]\n";
    add_line(out, "residual_mm", plain_number(c.fit->residual_mm));
    add_line(out, "points", std::to_string(c.fit->points));
    add_line(out, "spacing_mm", plain_number(c.fit->spacing_mm));
  }
  if (c.perspective) {
    out += "\n[perspective]\n";
    add_matrix(out, c.perspective->matrix);
    add_line(out, "columns", std::to_string(c.perspective->columns));
    add_line(out, "rows", std::to_string(c.perspective->rows));
    add_line(out, "residual_mm", plain_number(c.perspective->residual_mm));
  }
  if (c.lens) {
    out += "\n[lens]\n";
    add_line(out, "radial_k1", plain_number(c.lens->radial_k1));
    add_line(out, "at_corner_px", plain_number(c.lens->at_corner_px));
    add_line(out, "frame", fmt::format("[{}, {}]", c.lens->frame[0], c.lens->frame[1]));
  }
  // This header is written even when none of its texts is set; the reader accepts an empty table
  // here.
  out += "\n[source]\n";
  // These texts are free-form, so quoting is needed: a backslash in a Windows path would otherwise
  // start an escape.
  if (c.source.image) add_line(out, "image", toml::quote_string(*c.source.image));
  if (c.source.measured) add_line(out, "measured", toml::quote_string(*c.source.measured));
  if (c.source.note) add_line(out, "note", toml::quote_string(*c.source.note));
  return out;
}

}  // namespace velmor
