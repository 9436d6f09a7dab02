/*
 * Lays a package file out into a folder and then loads the pipeline found there, to show that this
 * engine can use it. The package index is read before the layout starts, and the pipeline argument
 * is resolved only once the folder exists. A failed load does not undo the unpacking: the summary
 * line is still printed, and the command returns an error that wraps the cause.
 */
#include "cli/package/unpack_command.hpp"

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

Result<int> unpack_command(std::vector<std::string> words) {
  std::vector<std::string> positional;
  bool replace = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A copy, because it may be replaced by the next word below and is finally moved into
    // `positional`.
    std::string word = words[i];
    if (word == "--replace") {
      replace = true;
      continue;
    }
    if (word == "--into" || word == "-C") {
      if (i + 1 == words.size()) return usage_error("--into needs a directory");
      // The directory joins the list like a bare word, so `a.pkg --into out` and `a.pkg out` both
      // give {a.pkg, out}.
      word = words[++i];
    } else if (word.rfind("--", 0) == 0) {
      return usage_error("unknown option '" + word + "'");
    }
    if (positional.size() == 2) return usage_error("unexpected argument '" + word + "'");
    positional.push_back(std::move(word));
  }
  if (positional.empty()) return usage_error("unpack needs <file> [<dir>]");
  const fs::path file = utf8_path(positional[0]);
  std::string target;
  if (positional.size() == 2) {
    target = positional[1];
  } else {
    // Without a directory the file's stem names it: `in/part.pkg` unpacks into `part` under the
    // working directory. A path ending in a slash has an empty stem and is refused.
    target = path_utf8(file.stem());
    if (target.empty()) return usage_error("that file has no name to unpack into");
  }

  // Checked in one pass and laid out a piece at a time: memory does not grow with the package.
  // Laid out whole or not at all, so that a failure or a kill on the way leaves nothing for the
  // next attempt to trip over.
  VELMOR_CHECK(check_made_path(utf8_path(target)));
  VELMOR_TRY_ASSIGN(const PackageIndex package, read_package_index(file));
  VELMOR_CHECK(unpack_package_whole(package, file, utf8_path(target), replace));
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(target));
  const std::string line =
      fmt::format("{}\t{}\t{} files", target, short_digest(package.digest), package.files.size());

  RunOptions options;
  options.pipeline = pipeline;
  // The lambda gives the two TRY macros their own function to return from. A failure then lands in
  // `nodes` instead of leaving the command, so the summary can be printed before the error.
  Result<std::size_t> nodes = [&]() -> Result<std::size_t> {
    VELMOR_TRY_ASSIGN(const MachineContext context, open_machine_context(options));
    VELMOR_TRY_ASSIGN(const Pipeline loaded, load_for_run(options, context));
    return loaded.graph.nodes.size();
  }();
  if (!nodes.ok()) {
    print_output_line(line);
    return Error::caused_by(target + " unpacked, and this engine cannot load it", nodes.error());
  }
  print_output_line(fmt::format("{}\t{} nodes", line, *nodes));
  return 0;
}

}  // namespace velmor::cli
