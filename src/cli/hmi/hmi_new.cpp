// `velmor hmi new`: an empty screen, written as the seven lines every new view file starts from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/outside_names.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/decimal_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace {

constexpr std::int64_t kMaxRows = 96;

struct NewViewOptions {
  std::string title;
  std::int64_t rows = 12;
  std::string theme = "dark";
};

// What each option's value is called when it is missing.
std::optional<std::string_view> value_wanted(std::string_view option) {
  if (option == "--rows") return "a number of rows";
  if (option == "--title") return "a title";
  if (option == "--theme") return "dark or light";
  return std::nullopt;
}

// The options after the name, read in pairs; a later one replaces an earlier one.
Result<NewViewOptions> read_options(const HmiWords& words, const std::string& name) {
  NewViewOptions options{.title = name};
  for (std::size_t i = 2; i < words.size(); i += 2) {
    const std::string& option = words[i];
    const std::optional<std::string_view> wanted = value_wanted(option);
    if (!wanted) return hmi_usage_error(fmt::format("unknown option '{}'", option));
    if (i + 1 == words.size()) return hmi_usage_error(fmt::format("{} needs {}", option, *wanted));
    const std::string& value = words[i + 1];
    if (option == "--rows") {
      const std::optional<std::int64_t> rows = signed_decimal<std::int64_t>(value);
      if (!rows || *rows < 1 || *rows > kMaxRows) {
        return hmi_usage_error(fmt::format("--rows is 1 to {}, not `{}`", kMaxRows, value));
      }
      options.rows = *rows;
    } else if (option == "--title") {
      options.title = value;
    } else if (value == "dark" || value == "light") {
      options.theme = value;
    } else {
      return hmi_usage_error("--theme is one of: dark, light");
    }
  }
  return options;
}

std::string new_view_text(const NewViewOptions& options) {
  return fmt::format(
      "view_version = 1\n"
      "\n"
      "[view]\n"
      "title = {}\n"
      "columns = 24\n"
      "rows = {}\n"
      "theme = \"{}\"\n",
      toml::quote_string(options.title), options.rows, options.theme);
}

}  // namespace

Result<int> hmi_new(const HmiWords& words) {
  const std::string& name = words[1];
  // The rule keeps every separator and dot out, so the name is safe to join onto the folder.
  if (!follows_view_name_rule(name)) {
    return hmi_usage_error(fmt::format(
        "`{}` cannot name a view: use lower-case letters, digits, `_` and `-`, starting with a "
        "letter or digit, such as `line3` or `supervisor`",
        name));
  }
  VELMOR_CHECK(check_made_path(utf8_path(name)));
  VELMOR_TRY_ASSIGN(const NewViewOptions options, read_options(words, name));
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(words[0]));
  // The name is checked free and taken under one lock, so two new screens never share one.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_hmi_inspection(inspection));
  const std::filesystem::path path = view_file_path(inspection.folder, name);
  const std::optional<std::filesystem::path> current =
      working_copy_path(path, inspection.through_draft);
  std::error_code error;
  if (current && os::exists(*current, error)) {
    return Error(
        fmt::format("there is already a view `{0}` ({1}/{0}{2}). Pick another name, or "
                    "change that one with `velmor hmi add | move | set`",
                    name, "hmi", kViewFileSuffix));
  }
  VELMOR_CHECK(write_working_copy(path, inspection.through_draft, new_view_text(options)));
  const std::string line = fmt::format("{}\t{}\n", name, view_display_text(name));
  print_stdout(line);
  return 0;
}

}  // namespace velmor::cli
