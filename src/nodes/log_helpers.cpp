/*
 * Gives the log nodes their shared steps: turning a frame's clock into UTC texts, splitting a path
 * template, appending to and listing files, and reading and checking settings. The time functions
 * pass an empty optional along, so a caller can chain them and test only the result. Settings go
 * through result_log_configure, which reads them first and then checks them while building the
 * ports. Nothing is kept between calls except a constant settings reader.
 */
#include "nodes/log_helpers.hpp"

#include "base/civil_date.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "os/error_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmor::nodes {
namespace {

// Takes days counted from 1970-01-01, which is day 0. Four-digit padding makes the texts of years
// 0 to 9999 sort in date order.
std::string date_of_days(std::int64_t days) {
  const CivilDate date = civil_from_days(days);
  const std::int64_t y = date.year;
  const unsigned m = date.month;
  const unsigned d = date.day;
  char buffer[40];
  // The sign is written apart because it would count towards the width: year -5 becomes -0005
  // here, where a plain %04lld would give -005.
  if (y < 0) {
    std::snprintf(buffer, sizeof buffer, "-%04lld-%02u-%02u", static_cast<long long>(-y), m, d);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  }
  return buffer;
}

}  // namespace

std::optional<std::int64_t> log_frame_ms(const StateStore& state) {
  // The clock is unsigned; a count above INT64_MAX would turn negative in the cast below.
  if (!state.clock || *state.clock > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*state.clock);
}

std::optional<std::string> log_date_of_ms(std::optional<std::int64_t> ms) {
  if (!ms) return std::nullopt;
  // Rounds down rather than towards zero: -1 ms falls on day -1, 1969-12-31, where plain division
  // would give day 0.
  return date_of_days(floor_div(*ms, 86'400'000));
}

std::optional<std::string> log_timestamp_of_ms(std::optional<std::int64_t> ms) {
  if (!ms) return std::nullopt;
  const std::int64_t days = floor_div(*ms, 86'400'000);
  // Since `days` was rounded down, this lies from 0 to 86,399,999 even before 1970: -1 ms gives
  // 86,399,999, printed as 23:59:59.999.
  const std::int64_t in_day = *ms - days * 86'400'000;
  char buffer[32];
  // For example, 50,589,120 ms into the day prints as T14:03:09.120Z.
  std::snprintf(buffer, sizeof buffer, "T%02d:%02d:%02d.%03dZ",
                static_cast<int>(in_day / 3'600'000), static_cast<int>(in_day / 60'000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return date_of_days(days) + buffer;
}

// Splits `logs/run_{date}.csv` into folder `logs`, prefix `run_` and suffix `.csv`.
std::optional<LogTemplateParts> log_path_template_parts(std::string_view path_template) {
  const std::size_t date = path_template.find("{date}");
  if (date == std::string_view::npos) return std::nullopt;
  const std::size_t sep = path_template.find_last_of("/\\");
  LogTemplateParts parts;
  std::size_t name_start = 0;
  if (sep != std::string_view::npos) {
    // In `{date}/log.csv` the date is at 0 and the separator at 6, so the date would name a
    // folder, not a file.
    if (date < sep) return std::nullopt;
    parts.folder = std::string(path_template.substr(0, sep));
    name_start = sep + 1;
  } else {
    parts.folder = ".";
  }
  parts.prefix = std::string(path_template.substr(name_start, date - name_start));
  // Skips the six characters of `{date}`; a second `{date}` stays in the suffix as plain text.
  parts.suffix = std::string(path_template.substr(date + 6));
  return parts;
}

Status log_append_line(const std::string& path, std::string_view line) {
  const std::filesystem::path parent = utf8_path(path).parent_path();
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code error;
    os::create_directories(parent, error);
    if (error) return Error("creating the folder for " + path + ": " + error.message());
  }
  // One write on a file opened for appending, so that a line from another writer of the same file
  // never lands inside this one; a short write (a full disk) goes on from where it stopped.
  const os::Opened opened = os::open_file(
      utf8_path(path), os::OpenFlags::write | os::OpenFlags::append | os::OpenFlags::create, 0644);
  if (opened.fd < 0) return Error("writing " + path + ": " + os::error_text(opened.error));
  const int fd = opened.fd;
  std::size_t done = 0;
  while (done < line.size()) {
    const std::ptrdiff_t n = os::write(fd, line.data() + done, line.size() - done);
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error number is saved before close can overwrite it. A write of zero bytes sets none,
      // so it is reported as EIO; treating it as a failure also keeps the loop from spinning.
      const int write_errno = n < 0 ? errno : EIO;
      (void)os::close(fd);
      return Error("writing " + path + ": " + os::error_text(write_errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the line counts as written only
  // after this succeeds.
  if (const int error = os::close(fd); error != 0) {
    return Error("writing " + path + ": " + os::error_text(error));
  }
  return ok();
}

std::vector<std::string> log_list_folder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  os::FolderIterator it(utf8_path(folder), error);
  if (error) return names;
  for (; it != os::FolderIterator(); it.increment(error)) {
    // An error partway ends the walk, and the names found so far are still returned.
    if (error) break;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;  // a folder named like a log is not a log
    names.push_back(path_utf8(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<NodePorts> result_log_ports(std::string_view path, std::int64_t keep,
                                   std::string_view example) {
  // Trimming serves the test alone; a path with spaces around it is kept as written.
  if (trim(path).empty()) {
    return Error("`path` is empty. Write the file's name in the inspection's folder, such as `" +
                 std::string(example) + "`.");
  }
  if (keep < 0 || keep > 3650) {
    return Error("keep is a number of days from 0 to 3650, or 0 to keep every file; " +
                 std::to_string(keep) + " is not");
  }
  return node_check_ports({input_port("verdict", ValueType::of(ValueTypeKind::Status), false),
                           list_input_port("values", ValueType::any())},
                          {output_port("written", ValueType::of(ValueTypeKind::Bool)),
                           output_port("file", ValueType::of(ValueTypeKind::String))});
}

namespace {

// The settings as found in the table. `path` stays optional because its default differs from node
// to node; the other two start at the values that hold when their key is left out.
struct WrittenLogSettings {
  std::optional<std::string> path;
  LogWhen when = LogWhen::always;
  std::int64_t keep = 0;
};

const auto& result_log_settings_reader() {
  using S = WrittenLogSettings;
  // Built on the first call and shared by every later one. Unknown keys are refused, so a misspelt
  // setting is an error, not silently ignored.
  static const auto reader = toml::RecordReader<S>("Params")
                                 .optional("path", &S::path, present(toml::read_string))
                                 .optional("when", &S::when, read_log_when)
                                 .optional("keep", &S::keep, toml::read_integer<std::int64_t>)
                                 .refuse_unknown_fields();
  return reader;
}

}  // namespace

Result<ResultLogSettings> read_result_log_settings(std::string_view type, const toml::Value& params,
                                                   std::string_view default_path) {
  // The wiring keys have to be taken out first, or the reader would refuse them as unknown.
  VELMOR_TRY_ASSIGN(WrittenLogSettings written,
                    read_node_params(type, params_without_inputs(params, {"verdict", "values"}),
                                     result_log_settings_reader()));
  // The default replaces only a missing `path`; one written as blank is kept and then refused by
  // result_log_ports.
  return ResultLogSettings{written.path.value_or(std::string(default_path)), written.when,
                           written.keep};
}

Result<ResultLogSetup> result_log_configure(std::string_view type, const toml::Value& params,
                                            std::string_view default_path) {
  VELMOR_TRY_ASSIGN(ResultLogSettings settings,
                    read_result_log_settings(type, params, default_path));
  // `default_path` serves here as the example in the error message. The settings are still read at
  // this point, so they are moved only afterwards.
  VELMOR_TRY_ASSIGN(NodePorts ports, result_log_ports(settings.path, settings.keep, default_path));
  return ResultLogSetup{std::move(settings), std::move(ports)};
}

}  // namespace velmor::nodes
