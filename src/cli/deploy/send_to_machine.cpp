#include "base/files.hpp"
#include "cli/deploy/deploy_roads.hpp"
#include "cli/deploy/prepare_send.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"
#include "package/package.hpp"
#include "platform/private_folder.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The package of the inspection as a line runs it (no sources), read back into memory. It is
// written inside a folder of this process's own, so nobody else can plant a file or a link where
// it goes, and that folder is gone once the bytes are read, whatever happened.
Result<std::string> send_package(const fs::path& inspection) {
  VELMOR_TRY_ASSIGN(const platform::PrivateFolder scratch,
                    platform::PrivateFolder::make("velmor-send-"));
  const fs::path package = scratch.path() / "send.velmor";
  VELMOR_CHECK(package_collect_files(inspection, package, false));
  return read_file(package);
}

}  // namespace

Result<int> send_to_machine(const TargetRecord& machine, const std::string& pipeline_argument,
                            DeployMode mode) {
  VELMOR_TRY_ASSIGN(const PreparedSend prepared, prepare_send(pipeline_argument, mode));
  VELMOR_TRY_ASSIGN(const std::string package, send_package(prepared.folder));
  // The agent's push refuses a name it cannot record, so a folder whose name holds a backslash or a
  // control character goes without a name, as it would into a folder target.
  const std::string name = clean_deploy_name(default_deploy_name(pipeline_argument)).value_or("");
  VELMOR_TRY_ASSIGN(const VerbAnswer pushed, push_to_agent(machine, package, name));
  const int pushed_code = relay_verb_answer(pushed);
  if (mode != DeployMode::Deploy || pushed_code != 0) return pushed_code;
  VELMOR_TRY_ASSIGN(const VerbAnswer activated,
                    run_agent_verb(machine, {"activate", "line"}, std::nullopt));
  return relay_verb_answer(activated);
}

}  // namespace velmor::cli
