/*
 * Gives the result logs their values, their file names and the removal of old days' files.
 * `prune_old_logs` rebuilds the expected names with `numbered_log_path` and compares them with the
 * folder's entries, so a change to the naming also changes which files are deleted.
 */
#include "nodes/logging/result_log_files.hpp"

#include <filesystem>
#include <system_error>

#include "base/path_text.hpp"
#include "nodes/log_helpers.hpp"
#include "os/file_system.hpp"

namespace velmor::nodes {

std::vector<LoggedValue> log_value_of(const NodeInputs& inputs, std::string_view port) {
  std::vector<LoggedValue> logged;
  const Value items = input_value(inputs, port);
  const Array* list = std::get_if<Array>(&items.variant());
  if (list == nullptr) return logged;
  const std::span<const std::string> texts = input_item_labels(inputs, port);
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    LoggedValue value;
    // An absent item still gets an entry, without a value, so that the entries keep the positions
    // of the inputs.
    if (!list->items[i].is_absent()) value.value = list->items[i];
    if (i < texts.size()) value.name = texts[i];
    logged.push_back(std::move(value));
  }
  return logged;
}

Value absent_not_applicable(std::string detail) {
  return Absence{AbsentReason::not_applicable, std::move(detail)};
}

std::string dated_log_path(std::string_view path, std::string_view date) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = path.find("{date}", at);
    if (found == std::string_view::npos) break;
    out += path.substr(at, found - at);
    out += date;
    at = found + 6;
  }
  out += path.substr(at);
  return out;
}

std::string numbered_log_path(std::string_view path, int n) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
  const std::size_t dot = path.rfind('.');
  const std::string number = "." + std::to_string(n);
  std::string out(path);
  // A dot in a folder name does not count as an extension: with n = 2, "logs.d/run" becomes
  // "logs.d/run.2" and "logs/a.csv" becomes "logs/a.2.csv".
  if (dot == std::string_view::npos || dot < name_start) return out + number;
  return out.insert(dot, number);
}

// Checks the form only, so "2024-99-99" passes, and so does longer text that begins like a date.
bool log_date_form(std::string_view text) {
  if (text.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char c = text[i];
    if (i == 4 || i == 7) {
      if (c != '-') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

void prune_old_logs(std::optional<std::string>& pruned_on, std::string_view path_template,
                    const std::string& date, std::int64_t frame_ms, std::int64_t keep,
                    bool numbered) {
  if (pruned_on == date) return;
  // Recorded before the work, so a pass that stops early is not repeated for the same date.
  pruned_on = date;
  const std::optional<LogTemplateParts> parts = log_path_template_parts(path_template);
  if (!parts) return;
  const std::optional<std::string> cut_off = log_date_of_ms(frame_ms - keep * 86'400'000);
  if (!cut_off) return;
  for (const std::string& name : log_list_folder(parts->folder)) {
    if (name.compare(0, parts->prefix.size(), parts->prefix) != 0) continue;
    if (name.size() < parts->prefix.size() + 10) continue;
    const std::string day = name.substr(parts->prefix.size(), 10);
    if (!log_date_form(day)) continue;
    const std::string exact = parts->prefix + day + parts->suffix;
    bool ours = name == exact;
    for (int n = 2; numbered && !ours && n <= 10; ++n) ours = name == numbered_log_path(exact, n);
    // Dates of this fixed form sort as text. For a frame of 2024-06-20 and `keep` at 7 the cut-off
    // is 2024-06-13: that day stays and 2024-06-12 goes.
    if (!ours || !(day < *cut_off)) continue;
    std::error_code ignored;
    os::remove(utf8_path(parts->folder) / utf8_path(name), ignored);
  }
}

}  // namespace velmor::nodes
