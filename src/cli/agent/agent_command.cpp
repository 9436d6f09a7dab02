#include "cli/agent/agent_command.hpp"

#include <algorithm>
#include <utility>

#include "agent/service_entry.hpp"
#include "cli/agent/agent_hmi_url.hpp"
#include "cli/agent/agent_install.hpp"
#include "cli/agent/agent_machines.hpp"
#include "cli/agent/agent_run.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/build_target.hpp"
#include "platform/environment_change.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// Takes the first "--home" and the folder after it out of the words and makes that folder the
// home folder of this process and of every child it starts.
Status take_home(Words& words) {
  const auto at = std::find(words.begin(), words.end(), "--home");
  if (at == words.end()) return ok();
  if (at + 1 == words.end()) {
    return usage_error("--home needs the folder the agent keeps its state in");
  }
  // No thread has been started yet, so changing the environment races with nothing.
  if (const int failed = platform::set_environment_variable("VELMOR_HOME", *(at + 1)); failed != 0)
    return os_error(failed);
  words.erase(at, at + 2);
  return ok();
}

// The words of a subcommand that takes none after its own.
Status alone(const Words& words) {
  return reject_extra_args_from(words, 1);
}

}  // namespace

Result<int> agent_command(Words words) {
  VELMOR_CHECK(take_home(words));
  if (const auto service = std::find(words.begin(), words.end(), "--service");
      service != words.end()) {
    words.erase(service);
    // Windows' control manager started this process: the agent runs as its service. Elsewhere
    // the service manager (systemd) runs the agent like any program in the foreground, so the
    // word the service's command line carries changes nothing.
    if (os::built_for_windows()) {
      VELMOR_CHECK(run_as_service(std::move(words), agent_service_run));
      return 0;
    }
  }
  const std::string first = words.empty() ? std::string() : words.front();
  if (first == "ls") {
    VELMOR_CHECK(alone(words));
    return agent_ls();
  }
  if (first == "code") {
    VELMOR_CHECK(alone(words));
    return agent_code();
  }
  if (first == "forget") {
    if (words.size() < 2) return usage_error("agent forget needs <name>, from `velmor agent ls`");
    return agent_forget(words[1]);
  }
  if (first == "hmi-url") {
    VELMOR_CHECK(alone(words));
    return agent_hmi_url();
  }
  if (first == "install") {
    return agent_install_local(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return agent_run(std::move(words));
}

}  // namespace velmor::cli
