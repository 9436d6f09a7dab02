#include "cli/agent/agent_run.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

#include "agent/agent_service.hpp"
#include "agent/line_runtime.hpp"
#include "agent/service_entry.hpp"
#include "base/number_text.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/print_now.hpp"
#include "cli/shell/usage_errors.hpp"
#include "net/address.hpp"
#include "os/file_system.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/event_log.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kDefaultBind = "0.0.0.0";

struct AgentOptions {
  std::optional<std::filesystem::path> line;
  std::uint16_t port = kAgentPort;
  std::string bind = std::string(kDefaultBind);
};

Result<AgentOptions> read_agent_options(const std::vector<std::string>& words) {
  AgentOptions options;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool has_value = at + 1 < words.size();
    if (word == "--line" || word == "--hmi") {
      if (!has_value) return usage_error(word + " needs the deploy target the line runs");
      VELMOR_TRY_ASSIGN(std::filesystem::path line, parse_target_arg(words[++at]));
      // The agent's children run in folders of their own, so a relative line folder is taken
      // from where the agent was started, once.
      std::error_code error;
      std::filesystem::path whole = std::filesystem::absolute(line, error);
      options.line = error ? std::move(line) : std::move(whole);
    } else if (word == "--port") {
      const std::string value = has_value ? words[++at] : std::string();
      const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, 65535);
      if (!port) return usage_error("--port takes a number, not '" + value + "'");
      options.port = static_cast<std::uint16_t>(*port);
    } else if (word == "--bind") {
      // With nothing after it the address goes back to the default.
      options.bind = has_value ? words[++at] : std::string(kDefaultBind);
    } else if (word == "--pair") {
      return usage_error(
          "`--pair` printed a pairing code to type, and pairing no longer takes one. On the "
          "engineering machine: velmor target pair <name> <this machine's address> --user "
          "<account>, with this machine's administrator account");
    } else {
      return usage_error("unexpected argument '" + word + "'");
    }
  }
  return options;
}

}  // namespace

Result<int> agent_run(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(AgentOptions options, read_agent_options(words));
  const std::optional<net::SocketAddress> address =
      net::parse_ip_address(options.bind, options.port);
  if (!address) return usage_error("--bind takes an address, not '" + options.bind + "'");
  // An agent outlives the terminal or the program that started it: once nobody reads its output,
  // a line it prints is lost instead of ending the agent and the line it runs.
  platform::ignore_broken_pipe_signal();
  VELMOR_CHECK(agent_service({*address, options.bind, std::move(options.line)}, print_line_now));
  return 0;
}

Status agent_service_run(const std::vector<std::string>& words) {
  Result<int> served = agent_run(words);
  if (served.ok()) return ok();
  Error failure = std::move(served).error();
  const Result<AgentOptions> options = read_agent_options(words);
  const Result<std::filesystem::path> folder = options.ok() && options->line
                                                   ? Result<std::filesystem::path>(*options->line)
                                                   : default_line_folder();
  const std::string line = "velmor agent: the service stopped: error: " + failure.text();
  if (folder.ok()) {
    std::error_code ignored;
    os::create_directories(*folder, ignored);
    append_line_log(*folder, line);
  }
  // Also where Windows users look for a service's failure; a log that refuses it changes nothing
  // of the service's own handling.
  (void)platform::report_error_event(kServiceName, line);
  return failure;
}

}  // namespace velmor::cli
