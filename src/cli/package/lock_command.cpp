#include "cli/package/lock_command.hpp"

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

Result<int> lock_command(std::vector<std::string> words) {
  std::optional<std::string> argument;
  if (!words.empty()) {
    argument = words.front();
    words.erase(words.begin());
  }
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(argument));
  VELMOR_CHECK(reject_extra_args(std::move(words)));
  VELMOR_TRY_ASSIGN(const Lockfile now, lockfile_contents(pipeline));
  const fs::path lock_path = pipeline_folder(pipeline) / utf8_path(kLockFileName);
  // An old lock this engine cannot read is replaced without a word.
  if (Result<Lockfile> old = lockfile_load(lock_path); old.ok()) {
    for (const LockChange& change : lockfile_check(*old, now))
      print_output_line(lock_change_text(change));
  }
  VELMOR_CHECK(lockfile_write(now, lock_path));
  return 0;
}

}  // namespace velmor::cli
