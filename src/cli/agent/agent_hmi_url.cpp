#include "cli/agent/agent_hmi_url.hpp"

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "agent/agent_certificate.hpp"
#include "agent/agent_folder.hpp"
#include "agent/agent_service.hpp"
#include "agent/screen_token.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

Result<int> agent_hmi_url() {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, agent_folder());
  VELMOR_TRY_ASSIGN(const std::string token, issue_screen_token(folder));
  VELMOR_TRY_ASSIGN(const std::string fingerprint, agent_fingerprint(folder));
  // The agent's own port, whatever port this one was started on: whoever shows the address puts
  // the line PC's address in place of the machine.
  print_stdout(fmt::format("https://<this machine>:{}/hmi.html?pipeline={}&token={}\n", kAgentPort,
                           "live", token));
  print_stderr(fmt::format(
      "the floor's token, for the screen only: it shows the live inspection and makes only the "
      "changes the inspection grants. Issuing another withdraws this one. The browser will ask "
      "once to trust this agent's own certificate: {}\n",
      fingerprint));
  return 0;
}

}  // namespace velmor::cli
