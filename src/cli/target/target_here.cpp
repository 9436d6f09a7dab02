// `target here [<name>]`: a folder target for this computer, in the per-user folder, that trusts
// this desk's signed slots.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/trust_desk.hpp"
#include "base/path_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/target_subcommands.hpp"
#include "deploy/registries.hpp"
#include "graph/node_id.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

// Works in a fixed order: check the name, make the folder, record it, then add this desk's key.
// The first failure returns at once, and nothing here takes back the steps before it.
Result<int> target_here(const std::vector<std::string>& words) {
  std::string name = "this_machine";
  if (!words.empty()) {
    // Tested ahead of the name check so that a mistyped option gets a message of its own.
    if (words.front().starts_with('-')) {
      return usage_error(
          fmt::format("`{}` is not an option `velmor target here` takes", words.front()));
    }
    name = words.front();
  }
  VELMOR_CHECK(reject_extra_args_from(words, 1));
  // The name becomes a folder name under `targets` just below, so it has to pass before a path is
  // built from it.
  VELMOR_CHECK(valid_node_id(name));

  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  const fs::path folder = home / "targets" / utf8_path(name);
  std::error_code ec;
  os::create_directories(folder, ec);
  if (ec) return Error(ec.message(), ErrorKind::Io).context("creating " + display_path(folder));
  VELMOR_TRY_ASSIGN(const fs::path recorded, record_target(name, folder));

  VELMOR_TRY_ASSIGN(const Desk desk, load_or_create_desk(home));
  // Uses the path `record_target` gave back, the same one printed below, and not `folder`.
  VELMOR_CHECK(trust_desk(recorded, desk.name, desk.public_key));
  print_stdout(name + "\t" + path_utf8(recorded) + "\n");
  return 0;
}

}  // namespace velmor::cli
