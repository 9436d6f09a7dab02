/*
 * Gets an inspection ready to leave. prepare_send resolves the argument, computes a fresh lock,
 * writes it into the folder, and then either signs that same lock or holds it against the
 * signature already there. default_deploy_name stands apart from this path and writes nothing.
 */
#include "cli/deploy/prepare_send.hpp"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// A failure at any step here ends the deploy before a slot is touched, but the lock already
// written stays in the folder.
Status sign_for_deploy(const PreparedSend& prepared) {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  VELMOR_TRY_ASSIGN(const Desk desk, load_or_create_desk(home));
  VELMOR_CHECK(write_pipeline_sig(prepared.folder, prepared.lock, desk));
  print_to(stdout, fmt::format("signed by the desk `{}`\n", desk.name));
  return ok();
}

// A signature that no longer holds over the fresh lock is only warned of: pushing is still
// allowed, but a line that asks for signed slots will refuse the slot.
void warn_on_stale_signature(const PreparedSend& prepared) {
  Result<std::optional<PipelineSig>> sig = read_pipeline_sig(prepared.folder);
  // Silent in three cases: the signature cannot be read, there is none, or it still verifies
  // against the new lock.
  if (!sig.ok() || !sig->has_value() || verify_pipeline_sig(**sig, prepared.lock)) return;
  print_to(stderr,
           fmt::format("warning: {} was signed for the pipeline as it was before it changed, so a "
                       "line that asks for signed slots will refuse this one. Sign it again: "
                       "velmor sign {}\n",
                       kPipelineSigFileName, display_path(prepared.folder)));
}

}  // namespace

Result<PreparedSend> prepare_send(const std::string& pipeline_argument, DeployMode mode) {
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(pipeline_argument));
  PreparedSend prepared{pipeline_folder(pipeline), {}};
  VELMOR_TRY_ASSIGN(prepared.lock, lockfile_contents(pipeline));
  // Written in both modes and before signing, so a failed write cannot leave a new signature
  // beside an old lock.
  VELMOR_CHECK(lockfile_write(prepared.lock, prepared.folder / utf8_path(kLockFileName)));
  if (mode == DeployMode::Deploy) {
    VELMOR_CHECK(sign_for_deploy(prepared));
  } else {
    warn_on_stale_signature(prepared);
  }
  return prepared;
}

std::string default_deploy_name(const std::string& pipeline_argument) {
  fs::path path = try_resolve_pipeline(pipeline_argument).value_or(utf8_path(pipeline_argument));
  std::error_code ec;
  // Makes a bare `pipeline.toml` typed inside folder `cap` yield `cap`. If it fails, the path
  // stays as it was; with no parent folder to name, the stem `pipeline` is used.
  if (fs::path canonical = os::canonical(path, ec); !ec) path = std::move(canonical);
  if (path.filename() == "pipeline.toml" && !path.parent_path().filename().empty())
    return utf8_lossy(path_utf8(path.parent_path().filename()));
  if (!path.stem().empty()) return utf8_lossy(path_utf8(path.stem()));
  return pipeline_argument;
}

}  // namespace velmor::cli
