// `velmor node check`: every check a deploy needs of one plug-in node, as rows with the status
// pass, fail or note. `node ls --checks` counts the same rows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// How a row came out. A note is advice: it is not a failure.
enum class CheckState { pass, fail, note };

// "pass", "fail" or "note".
std::string_view check_state_word(CheckState state);

// One row of the check, in the order produced.
struct CheckRow {
  std::string message;
  std::string check;  // manifest, types, build, settings, truth, nothing or audit
  CheckState state = CheckState::pass;

  friend bool operator==(const CheckRow&, const CheckRow&) = default;
};

// Appends the `nothing` row with that state and message.
void add_nothing_row(std::vector<CheckRow>& rows, CheckState state, std::string message);

// The rows of the node folder. Only three failures stop the check instead of becoming a row: a
// node.toml that cannot be read, a source fingerprint that cannot be computed, and a node that
// cannot be opened while its settings are tried. Nothing is written.
Result<std::vector<CheckRow>> node_check(const std::filesystem::path& node_folder);

// Whether no row failed.
bool check_ready(const std::vector<CheckRow>& rows);

// The text form: "{status}\t{check}\t{message}\n" per row.
std::string check_rows_text(const std::vector<CheckRow>& rows);

// The JSON form: {"checks":[{"check","message","state"}...],"node":display,"ready":bool} and a
// line end.
std::string check_rows_json_line(const std::vector<CheckRow>& rows,
                                 const std::filesystem::path& node_folder);

}  // namespace velmor::cli
