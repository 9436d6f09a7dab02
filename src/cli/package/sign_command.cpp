/*
 * Signs the lock of a pipeline folder, but only after working out the lock contents afresh and
 * finding that both give the same signed statement. The desk's identity is loaded or created after
 * that comparison, so a refused signing creates none. The signature is then read back from disk
 * and verified against the same lock before success is printed, as JSON or as a tab-separated
 * line.
 */
#include "cli/package/sign_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

Result<int> sign_command(std::vector<std::string> words) {
  // The words are handed on to `single_argument` after the flag has been looked for, so `--json`
  // must be dealt with first.
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const std::optional<std::string> argument, single_argument(words));
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(argument));
  const fs::path folder = pipeline_folder(pipeline);
  const fs::path lock_path = folder / utf8_path(kLockFileName);
  std::error_code ec;
  // Checked before loading so that a folder never locked gets advice on what to run instead of a
  // load error.
  if (!os::is_regular_file(lock_path, ec)) {
    return Error(
        fmt::format("{0} has no {1}, so there is nothing to sign yet. Lock it first: "
                    "velmor lock {0}",
                    path_utf8(folder), kLockFileName));
  }
  VELMOR_TRY_ASSIGN(const Lockfile lock, lockfile_load(lock_path));
  // Worked out from the pipeline in memory and not written: signing must not quietly renew a stale
  // lock.
  VELMOR_TRY_ASSIGN(const Lockfile now, lockfile_contents(pipeline));
  // The statements without desk and key compare exactly what a signature would cover.
  if (signed_statement(lock, "", "") != signed_statement(now, "", "")) {
    return Error(fmt::format(
        "{} no longer pins the pipeline as it is now (it changed after it was locked), so signing "
        "it would vouch for something nobody locked. Lock it again, then sign: velmor lock {}",
        path_utf8(lock_path), path_utf8(folder)));
  }
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  VELMOR_TRY_ASSIGN(const Desk desk, load_or_create_desk(home));
  VELMOR_TRY_ASSIGN(const fs::path sig_path, write_pipeline_sig(folder, lock, desk));
  // Reading the file back tests what is really on disk, not the value in memory. A missing
  // signature and one that fails to verify end in the same error, and the file is left where it
  // is.
  VELMOR_TRY_ASSIGN(const std::optional<PipelineSig> written, read_pipeline_sig(folder));
  if (!written || !verify_pipeline_sig(*written, lock)) {
    return Error(path_utf8(sig_path) +
                 " was written and does not verify; nothing should be sent "
                 "with it");
  }
  std::string line;
  if (json) {
    line = json_text(nlohmann::json{
        {"desk", desk.name}, {"file", path_utf8(sig_path)}, {"key", desk.public_key}});
  } else {
    // The text line shows just the first 12 characters of the key, while the JSON form carries it
    // whole.
    line = fmt::format("{}\tsigned by `{}` (key {})", path_utf8(sig_path), desk.name,
                       desk.public_key.substr(0, 12));
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
