// What the log nodes share: UTC date and time texts of a frame's time, the split of a path
// template at its "{date}", listing a folder and appending one line to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_ports.hpp"
#include "nodes/node_params.hpp"
#include "records/state_store.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// The frame's time in ms since 1970 as the run's clock gives it; none without a clock or for a
// time past what a signed 64-bit count holds.
std::optional<std::int64_t> log_frame_ms(const StateStore& state);

// "2026-10-27" for a time in ms since 1970 (UTC; earlier times count back); none for none.
std::optional<std::string> log_date_of_ms(std::optional<std::int64_t> ms);
// "2026-10-27T14:03:09.120Z"; none for none.
std::optional<std::string> log_timestamp_of_ms(std::optional<std::int64_t> ms);

struct LogTemplateParts {
  std::string folder;  // "." when the template has no folder
  std::string prefix;
  std::string suffix;
};
// None when the template has no "{date}" or its first one lies in the folder part.
std::optional<LogTemplateParts> log_path_template_parts(std::string_view path_template);

// Creates the parent folders, appends the bytes, closes the file. Fails with "creating the folder
// for {}: {}" or "writing {}: {}".
Status log_append_line(const std::string& path, std::string_view line);

// The names of the folder's regular files, sorted; empty when the folder cannot be listed.
std::vector<std::string> log_list_folder(const std::string& folder);

// The checks and ports every result-log node shares: a non-blank `path` template (`example` is
// shown as the way to write one), `keep` from 0 to 3650 days, an optional `verdict` input and a
// list input `values`, and the outputs `written` and `file`.
Result<NodePorts> result_log_ports(std::string_view path, std::int64_t keep,
                                   std::string_view example);

// The settings every result-log node reads: its `path` template, `when` and `keep`.
struct ResultLogSettings {
  std::string path;
  LogWhen when = LogWhen::always;
  std::int64_t keep = 0;

  friend bool operator==(const ResultLogSettings&, const ResultLogSettings&) = default;
};

// Reads a result-log node's settings (the wiring keys `verdict` and `values` put aside; other
// keys refused) under "parsing {type} params", with `default_path` for a `path` not written.
Result<ResultLogSettings> read_result_log_settings(std::string_view type, const toml::Value& params,
                                                   std::string_view default_path);

struct ResultLogSetup {
  ResultLogSettings settings;
  NodePorts ports;
};

// Reads a result-log node's settings with read_result_log_settings and checks them with
// result_log_ports.
Result<ResultLogSetup> result_log_configure(std::string_view type, const toml::Value& params,
                                            std::string_view default_path);

}  // namespace velmor::nodes
