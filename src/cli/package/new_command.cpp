#include "cli/package/new_command.hpp"

#include "cli/package/inspection_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/typed_name.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

}  // namespace

Result<int> new_command(std::vector<std::string> words) {
  std::optional<std::string> name;
  std::optional<std::string> at;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--at") {
      if (i + 1 == words.size())
        return usage_error("--at requires a folder: where the inspection's folder is made");
      at = words[++i];
    } else if (word == "--default-location") {
      VELMOR_TRY_ASSIGN(const fs::path folder, projects_folder());
      print_output_line(shown_path(folder, PathForm::slashes));
      return 0;
    } else if (!word.empty() && word.front() == '-') {
      return usage_error(fmt::format(
          "new does not take `{}`: give the inspection a name, such as `velmor new seat-check`",
          word));
    } else if (name) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      name = word;
    }
  }
  if (!name) return usage_error("new needs a name");

  fs::path folder = utf8_path(*name);
  if (at) {
    if (at->empty()) {
      return Error(
          "`--at` is empty. Name the folder the inspection goes in, such as `--at "
          "\"C:/Users/me/Documents/Velmor Projects\"`.");
    }
    std::error_code error;
    if (!os::is_directory(utf8_path(*at), error)) {
      return Error(fmt::format(
          "{} is not a folder that exists. Choose one that does, or make it first (Browse has New "
          "folder): `new` does not make a chain of folders from a typo.",
          *at));
    }
    const std::string trimmed = trim(*name);
    if (!is_one_folder_name(trimmed)) {
      return Error(fmt::format(
          "'{}' is not a folder name: give one name, such as `seat-check`, with no `/`, `\\` or "
          "`:` -- `--at` already says where it goes.",
          *name));
    }
    folder = utf8_path(*at) / utf8_path(trimmed);
  }
  // Line 3 of the starter text carries the name as typed, in a comment.
  VELMOR_CHECK(check_typed_name(*name, "an inspection"));
  VELMOR_CHECK(check_made_path(folder));
  const fs::path pipeline = folder / utf8_path(kPipelineFileName);
  if (anything_at(pipeline)) {
    return Error(fmt::format("{} already exists. Choose another name, or open that one.",
                             path_utf8(pipeline)));
  }
  std::error_code made;
  // An empty name stands for the working folder itself, which is there.
  if (!folder.empty()) os::create_directories(folder, made);
  if (made) {
    return Error(
               fmt::format("could not make {}. Choose a folder this computer's user can write to.",
                           path_utf8(folder)),
               ErrorKind::Io)
        .cause(made.message());
  }
  VELMOR_CHECK(write_file_atomic(pipeline, starter_pipeline_text(*name)));
  print_output_line(
      escape_for_terminal(at ? shown_path(canonical_or_given(pipeline), PathForm::slashes)
                             : shown_path(pipeline, PathForm::system)));
  return 0;
}

}  // namespace velmor::cli
