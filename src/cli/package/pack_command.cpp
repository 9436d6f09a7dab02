/*
 * Turns the command's words into one package file at the `-o` path, refreshing the lock in the
 * pipeline's folder on the way. The order matters: the arguments and the output path are checked
 * first, then the lock is written, and only then are the folder's files collected. The digest line
 * goes to stdout before the warnings, which go to stderr and leave the exit code at 0.
 */
#include "cli/package/pack_command.hpp"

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
#include "cli/package/lock_contents.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

}  // namespace

Result<int> pack_command(std::vector<std::string> words) {
  std::optional<std::string> argument;
  std::optional<std::string> output;
  bool with_source = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-o" || word == "--out") {
      // The next word is taken whatever it looks like, so `-o --with-source` names a file. A
      // repeated `-o` replaces the earlier path.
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
  VELMOR_CHECK(check_made_path(utf8_path(*output)));

  // A package always carries a lock of what it carries.
  VELMOR_TRY_ASSIGN(const Lockfile lock, lockfile_contents(pipeline));
  // The lock lands in the folder itself, so it stays there even when collecting the files fails
  // afterwards.
  VELMOR_CHECK(lockfile_write(lock, folder / utf8_path(kLockFileName)));
  std::vector<std::string> packed;
  VELMOR_TRY_ASSIGN(const std::string digest,
                    package_collect_files(folder, utf8_path(*output), with_source, &packed));
  print_output_line(fmt::format("{}  {}", *output, short_digest(digest)));
  // A package is one format for every desk: what a Windows desk will not lay out is told here.
  std::sort(packed.begin(), packed.end());
  // These views point into the strings of `packed`, so they are built after the sort; reordering
  // or changing `packed` later would leave them wrong.
  const std::vector<std::string_view> paths(packed.begin(), packed.end());
  for (const std::string& refusal : windows_entry_refusals(paths)) {
    print_stderr("warning: a Windows desk will refuse this package: " + refusal + "\n");
  }
  // With the source asked for there is no left-out note to give.
  if (!with_source) {
    const GymLeftOut left_out = gym_package_dir(folder);
    if (left_out.files != 0) {
      const std::string note = gym_left_out_note(left_out);
      std::fwrite(note.data(), 1, note.size(), stderr);
    }
  }
  return 0;
}

}  // namespace velmor::cli
