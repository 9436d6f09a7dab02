#include "cli/package/new_command.hpp"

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
#include "base/unicode.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/home.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

std::string starter_pipeline_text(std::string_view name) {
  return fmt::format(
      "format_version = 2\n"
      "\n"
      "# {}\n"
      "\n"
      "# The node the inspection starts at.\n"
      "[flow]\n"
      "start = \"cam\"\n"
      "\n"
      "[[node]]\n"
      "id = \"cam\"\n"
      "type = \"camera_source\"\n"
      "params = {{ source = \"file\", directory = \".\", frame = \"frame.png\" }}\n",
      name);
}

fs::path canonical_or_given(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

std::string shown_with_forward_slashes(const fs::path& path) {
  std::string shown = display_path(path);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

bool is_one_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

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
      print_line(shown_with_forward_slashes(folder));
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

  fs::path folder = *name;
  if (at) {
    if (at->empty()) {
      return Error(
          "`--at` is empty. Name the folder the inspection goes in, such as `--at "
          "\"C:/Users/me/Documents/Velmor Projects\"`.");
    }
    std::error_code error;
    if (!fs::is_directory(*at, error)) {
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
    folder = fs::path(*at) / trimmed;
  }
  const fs::path pipeline = folder / kPipelineFileName;
  if (anything_at(pipeline)) {
    return Error(fmt::format("{} already exists. Choose another name, or open that one.",
                             pipeline.string()));
  }
  std::error_code made;
  // An empty name stands for the working folder itself, which is there.
  if (!folder.empty()) fs::create_directories(folder, made);
  if (made) {
    return Error(
               fmt::format("could not make {}. Choose a folder this computer's user can write to.",
                           folder.string()),
               ErrorKind::Io)
        .cause(made.message());
  }
  VELMOR_CHECK(write_file_atomic(pipeline, starter_pipeline_text(*name)));
  print_line(at ? shown_with_forward_slashes(canonical_or_given(pipeline)) : pipeline.string());
  return 0;
}

Result<int> lock_command(std::vector<std::string> words) {
  std::optional<std::string> argument;
  if (!words.empty()) {
    argument = words.front();
    words.erase(words.begin());
  }
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(argument));
  VELMOR_CHECK(reject_extra_args(std::move(words)));
  VELMOR_TRY_ASSIGN(const Lockfile now, lockfile_contents(pipeline));
  const fs::path lock_path = pipeline_folder(pipeline) / kLockFileName;
  // An old lock this engine cannot read is replaced without a word.
  if (Result<Lockfile> old = lockfile_load(lock_path); old.ok()) {
    for (const LockChange& change : lockfile_check(*old, now)) print_line(lock_change_text(change));
  }
  VELMOR_CHECK(lockfile_write(now, lock_path));
  return 0;
}

Result<int> pack_command(std::vector<std::string> words) {
  std::optional<std::string> argument;
  std::optional<std::string> output;
  bool with_source = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-o" || word == "--out") {
      if (i + 1 == words.size()) return usage_error("-o requires a path");
      output = words[++i];
    } else if (word == "--with-source") {
      with_source = true;
    } else if (argument) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      argument = word;
    }
  }
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(argument));
  const fs::path folder = pipeline_folder(pipeline);
  if (!output) return usage_error("pack needs -o <file>");

  // A package always carries a lock of what it carries.
  VELMOR_TRY_ASSIGN(const Lockfile lock, lockfile_contents(pipeline));
  VELMOR_CHECK(lockfile_write(lock, folder / kLockFileName));
  VELMOR_TRY_ASSIGN(const std::string digest, package_collect_files(folder, *output, with_source));
  print_line(fmt::format("{}  {}", *output, short_digest(digest)));
  if (!with_source) {
    const GymLeftOut left_out = gym_package_dir(folder);
    if (left_out.files != 0) {
      const std::string note = gym_left_out_note(left_out);
      std::fwrite(note.data(), 1, note.size(), stderr);
    }
  }
  return 0;
}

Result<int> unpack_command(std::vector<std::string> words) {
  std::vector<std::string> positional;
  bool replace = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    if (word == "--replace") {
      replace = true;
      continue;
    }
    if (word == "--into" || word == "-C") {
      if (i + 1 == words.size()) return usage_error("--into needs a directory");
      word = words[++i];
    } else if (word.rfind("--", 0) == 0) {
      return usage_error("unknown option '" + word + "'");
    }
    if (positional.size() == 2) return usage_error("unexpected argument '" + word + "'");
    positional.push_back(std::move(word));
  }
  if (positional.empty()) return usage_error("unpack needs <file> [<dir>]");
  const fs::path file = positional[0];
  std::string target;
  if (positional.size() == 2) {
    target = positional[1];
  } else {
    target = file.stem().string();
    if (target.empty()) return usage_error("that file has no name to unpack into");
  }

  VELMOR_TRY_ASSIGN(const Package package, read_package(file));
  VELMOR_CHECK(check_unpack_target(package, target, replace));
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(target));
  const std::string line =
      fmt::format("{}\t{}\t{} files", target, short_digest(package.digest), package.files.size());

  RunOptions options;
  options.pipeline = pipeline;
  Result<std::size_t> nodes = [&]() -> Result<std::size_t> {
    VELMOR_TRY_ASSIGN(const MachineContext context, open_machine_context(options));
    VELMOR_TRY_ASSIGN(const Pipeline loaded, load_for_run(options, context));
    return loaded.graph.nodes.size();
  }();
  if (!nodes.ok()) {
    print_line(line);
    return Error::caused_by(target + " unpacked, and this engine cannot load it", nodes.error());
  }
  print_line(fmt::format("{}\t{} nodes", line, *nodes));
  return 0;
}

}  // namespace velmor::cli
