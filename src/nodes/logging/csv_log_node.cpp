/*
 * Appends comma-separated rows to a dated file whose first line names the columns. run builds the
 * header and the row side by side from the same values, and choose_file uses the header to find a
 * file with the same columns or one yet to be started. Rows whose columns differ therefore go to a
 * numbered file of the same day instead of mixing. `current_` remembers the last file and header
 * written, which spares later rows the search; configure clears it, and only a successful append
 * sets it.
 */
#include "nodes/logging/csv_log_node.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "os/file_system.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

std::string coordinate_text(double v) {
  return number_text(v);
}

// A text a spreadsheet would read as a formula is given a leading apostrophe, so that it shows
// the text as it was measured rather than running it.
std::string spreadsheet_text(std::string text) {
  // A spreadsheet takes a cell starting with one of these for a formula (a tab or carriage
  // return hides the sign after it), so such a text is kept as text.
  if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                        text.front() == '@' || text.front() == '\t' || text.front() == '\r')) {
    // `=A1` becomes `'=A1`, and `-12 mm` becomes `'-12 mm`.
    text.insert(text.begin(), '\'');
  }
  return text;
}

std::string cell_refusal(std::string_view name, std::string_view what) {
  return "`" + std::string(name) + "` is " + std::string(what) +
         ", which is not one value a cell can hold. Log its numbers instead, such as `" +
         std::string(name) + ".count`.";
}

// The number of bytes read from the start of a file to compare its header, so the cost stays
// bounded however many rows follow.
constexpr std::size_t kHeaderReadLimit = 65'536;

}  // namespace

std::string csv_quote(std::string_view text) {
  // Only a comma, a quote or a line break calls for quoting. The text `5" pipe, red` becomes `"5""
  // pipe, red"`, with each inner quote doubled.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Returns bare text. The apostrophe and the quoting are left to run, which applies them once to
// the whole cell; done here, they would be repeated for each item of a list.
Result<std::string> csv_cell_text(const Value& value, std::string_view name) {
  switch (value.kind()) {
    case ValueKind::Absent:
      return std::string();
    case ValueKind::Bool:
      return std::string(std::get<bool>(value.variant()) ? "true" : "false");
    case ValueKind::Int:
      return std::to_string(std::get<std::int64_t>(value.variant()));
    case ValueKind::Scalar: {
      const double v = std::get<Scalar>(value.variant()).value;
      // NaN and the infinities leave the cell empty.
      return std::isfinite(v) ? number_text(v) : std::string();
    }
    case ValueKind::Str:
      return std::get<std::string>(value.variant());
    case ValueKind::Point: {
      const Point& p = std::get<PointValue>(value.variant()).point;
      // A space between the coordinates keeps the point in one cell without adding a comma.
      return coordinate_text(p.x) + " " + coordinate_text(p.y);
    }
    case ValueKind::Fixture: {
      const Fixture& f = std::get<Fixture>(value.variant());
      return coordinate_text(f.x) + " " + coordinate_text(f.y) + " " + coordinate_text(f.angle);
    }
    case ValueKind::Status:
      return std::string(verdict_word(std::get<Verdict>(value.variant())));
    case ValueKind::RunStatus:
      return std::string(run_status_word(std::get<RunStatus>(value.variant())));
    case ValueKind::DomainStatus:
      return value_get<DomainStatus>(value.variant()).value;
    case ValueKind::Array: {
      std::string text;
      const Array& list = std::get<Array>(value.variant());
      for (std::size_t i = 0; i < list.items.size(); ++i) {
        // Nested lists flatten: 1 followed by the list 2, 3 gives `1 2 3`. An absent item still
        // gets its separator, so 1, absent, 3 gives two spaces between the numbers.
        if (i > 0) text += " ";
        Result<std::string> item = csv_cell_text(list.items[i], name);
        if (!item.ok()) return std::move(item).error();
        text += *item;
      }
      return text;
    }
    case ValueKind::Image:
      return Error(cell_refusal(name, "a picture"));
    case ValueKind::Record:
      return Error(cell_refusal(name, "a record"));
    case ValueKind::Region:
      return Error(cell_refusal(name, "a region"));
    case ValueKind::Transform:
      return Error(cell_refusal(name, "a transform"));
    case ValueKind::LabelMap:
      return Error(cell_refusal(name, "a label_map"));
  }
  return std::string();
}

Status CsvLogNode::bind(const NodeContext& context) {
  state_ = context.state;
  notify_ = context.notify;
  return ok();
}

Result<ResultLogSettings> read_csv_log_params(const toml::Value& params) {
  return read_result_log_settings("csv_log", params, kCsvLogDefaultPath);
}

Result<NodePorts> CsvLogNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ResultLogSetup setup,
                    result_log_configure("csv_log", params, kCsvLogDefaultPath));
  NodePorts ports = std::move(setup.ports);
  settings_ = std::move(setup.settings);
  // Forgets the file in use, so the next row compares headers on disk again under the new
  // settings.
  current_.reset();
  return ports;
}

// Only looks and never writes. run stores the choice in `current_` after its append succeeds, so a
// preview or a failed write leaves the memory unchanged.
Result<CsvLogNode::Choice> CsvLogNode::choose_file(const std::string& dated,
                                                   const std::string& header) const {
  // Tells whether a remembered file belongs to this date. After midnight `dated` changes, the test
  // fails and the search starts over; its numbers must span the same 2 to 10 as the loop below.
  auto is_ours = [&](const std::string& file) {
    if (file == dated) return true;
    for (int n = 2; n <= 10; ++n) {
      if (file == numbered_log_path(dated, n)) return true;
    }
    return false;
  };
  if (current_ && current_->header == header && is_ours(current_->file)) {
    // A file removed since the last row is started again with its header, so that it still
    // says what is in each column.
    std::error_code error;
    const bool exists = os::exists(utf8_path(current_->file), error);
    // If existence cannot be determined, no header is asked for, which avoids a second header in
    // the middle of a file.
    return Choice{current_->file, !exists && !error};
  }
  // Tries the plain dated name first, then numbers 2 to 10, and takes the first that is missing or
  // has the same header.
  for (int n = 1; n <= 10; ++n) {
    const std::string candidate = n == 1 ? dated : numbered_log_path(dated, n);
    // A pipe or device under the name is refused, never waited on.
    Result<std::string> bytes = read_file_head(utf8_path(candidate), kHeaderReadLimit);
    if (!bytes.ok()) {
      // Not there (nor its folder): a file to start.
      const auto* failure = bytes.error().find_detail<FileOpenFailure>();
      std::error_code exists_error;
      // A failed open alone does not prove the file is missing, so its absence is confirmed before
      // a new one is started.
      if (failure != nullptr && failure->errno_value != 0 &&
          !os::exists(utf8_path(candidate), exists_error) && !exists_error) {
        return Choice{candidate, true};
      }
      // A file that exists but cannot be read ends the search with its error; it is not passed
      // over for the next number.
      return Error(bytes.error().text());
    }
    std::string text = utf8_lossy(*bytes);
    // Cuts the text down to its first row, since the header is written with a CRLF after it.
    const std::size_t end = text.find("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The match is exact, order included: `frame,time,a,b` does not accept rows for
    // `frame,time,b,a`.
    if (text == header) return Choice{candidate, false};
  }
  return Error(dated + " and nine numbered files after it all hold other columns; move them aside");
}

Result<NodeAnswer> CsvLogNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("csv_log was not configured");
  const ResultLogSettings& settings = *settings_;
  const Value verdict = input_value(inputs, "verdict");
  if (!log_when_takes(settings.when, verdict)) {
    return NodeAnswer{{"written", false},
                      {"file", absent_not_applicable("`when` left this part out")}};
  }
  if (!state_ || state_->frame_index == 0) {
    return NodeAnswer{
        {"written",
         absent_not_applicable("outside an inspection there is no frame, so no row to write")},
        {"file", absent_not_applicable("no row was written")}};
  }
  const std::optional<std::int64_t> ms = log_frame_ms(*state_);
  const std::optional<std::string> date = log_date_of_ms(ms);
  if (!date) {
    return NodeAnswer{
        {"written", absent_not_applicable("this machine's clock is unset, so the row has no time")},
        {"file", absent_not_applicable("no row was written")}};
  }
  std::string header = "frame,time";
  // The timestamp can be dereferenced because a date exists only when `ms` does.
  std::string row = std::to_string(state_->frame_index) + "," + *log_timestamp_of_ms(ms);
  for (const LoggedValue& logged : log_value_of(inputs, "values")) {
    header += "," + csv_quote(spreadsheet_text(logged.name));
    row += ",";
    // The comma is already in place, so a missing value leaves an empty cell and later columns
    // stay aligned: a missing value followed by 5 ends the row in `,,5`.
    if (!logged.value) continue;
    VELMOR_TRY_ASSIGN(std::string cell, csv_cell_text(*logged.value, logged.name));
    const ValueKind kind = logged.value->kind();
    // Numbers and booleans skip the apostrophe, so -5 stays a number. A point is text to a
    // spreadsheet, so `-3 4` does get one.
    if (kind != ValueKind::Int && kind != ValueKind::Scalar && kind != ValueKind::Bool) {
      cell = spreadsheet_text(std::move(cell));
    }
    // Quoting comes last so that the apostrophe ends up inside the quotes, as the first character
    // of the cell.
    row += csv_quote(cell);
  }
  const std::string dated = dated_log_path(settings.path, *date);
  // Chosen before the preview test, so a preview names the very file a real row would go to and
  // also reports when none fits.
  Result<Choice> choice = choose_file(dated, header);
  if (!choice.ok()) {
    if (notify_) notify_(dated, choice.error().text());
    return NodeAnswer{{"written", absent_not_applicable(choice.error().text())},
                      {"file", absent_not_applicable("no row was written")}};
  }
  if (!state_->accumulate) {
    return NodeAnswer{
        {"written", absent_not_applicable("a preview writes nothing: this row would have gone to " +
                                          choice->file)},
        {"file", Value(choice->file)}};
  }
  std::string text;
  // Header and row are handed over in a single append, so a new file gets both from one call.
  if (choice->needs_header) text = header + "\r\n";
  text += row + "\r\n";
  if (Status appended = log_append_line(choice->file, text); !appended.ok()) {
    if (notify_) notify_(choice->file, appended.error().text());
    return NodeAnswer{{"written", absent_not_applicable(appended.error().text())},
                      {"file", Value(choice->file)}};
  }
  // Set only now: after a failed append, the next row does not take this file as already begun.
  current_ = CurrentLog{choice->file, header};
  // The last argument takes in the numbered files, which this log can write beside the dated one.
  if (settings.keep > 0) prune_old_logs(pruned_on_, settings.path, *date, *ms, settings.keep, true);
  return NodeAnswer{{"written", true}, {"file", Value(choice->file)}};
}

std::unique_ptr<Node> new_csv_log_node() {
  return std::make_unique<CsvLogNode>();
}

}  // namespace velmor::nodes
