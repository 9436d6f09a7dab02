/*
 * Brings the agent up one fallible step at a time, then hands the calling thread to the accept
 * loop. Each step that fails returns its Status at once, so later steps can rely on what earlier
 * ones produced. The certificate feeds both the banner and the context given to connection
 * threads, and the chosen line folder goes to the supervisor call as well as that context.
 */
#include "agent/agent_service.hpp"

#include <memory>
#include <system_error>

#include "agent/agent_certificate.hpp"
#include "agent/agent_connection.hpp"
#include "agent/agent_folder.hpp"
#include "agent/line_runtime.hpp"
#include "agent/paired_machines.hpp"
#include "base/build_info.hpp"
#include "base/path_text.hpp"
#include "net/socket.hpp"
#include "net/threaded_accept.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"

namespace velmor {

namespace {

namespace fs = std::filesystem;

Status create_folder(const fs::path& folder) {
  std::error_code error;
  os::create_directories(folder, error);
  // Failure arrives through the error code, not an exception, so the Status can name the folder.
  if (error) return os_error(error.value()).context("creating " + path_utf8(folder));
  return ok();
}

Result<fs::path> chosen_line_folder(const AgentServiceOptions& options) {
  if (options.line) return *options.line;
  return default_line_folder();
}

}  // namespace

Status agent_service(const AgentServiceOptions& options, const BannerLine& print) {
  VELMOR_TRY_ASSIGN(const net::Listener listener, with_context(net::listen(options.address), [&] {
                      return "listening on " + options.bind + ":" +
                             std::to_string(options.address.port());
                    }));
  // Asking for port 0 lets the system pick one, so the banner and the pairing hint take the port
  // from the bound socket, not from the options.
  VELMOR_TRY_ASSIGN(const net::SocketAddress local, listener.local_address());

  VELMOR_TRY_ASSIGN(const fs::path folder, agent_folder());
  const fs::path work = folder / "work";
  VELMOR_CHECK(create_folder(work));
  VELMOR_TRY_ASSIGN(const AgentCertificate certificate, agent_certificate(folder));
  // Building the TLS configuration here makes a mismatched pair stop the start-up instead of
  // failing at the first handshake.
  VELMOR_TRY_ASSIGN(std::shared_ptr<const net::TlsServerContext> tls, check_cert_key(certificate));
  VELMOR_TRY_ASSIGN(const fs::path line, chosen_line_folder(options));
  VELMOR_CHECK(create_folder(line));

  print("velmor agent " + std::string(kEngineVersion) + " on " + local.text() + ", as `" +
        this_machine_name() + "`");
  print("build " + version_text(build_info()));
  print("certificate " + certificate.fingerprint);
  print(
      "paired machines reach this agent over TLS, for camera and comms verbs and to deploy to "
      "this line; nothing else on it is reachable");
  // Used only to choose the hint below; agent_check_token calls read_paired itself for each bearer
  // token it checks.
  VELMOR_TRY_ASSIGN(const toml::Table paired, read_paired());
  if (paired.empty()) {
    print(
        "nothing is paired yet. On the engineering machine: Target page, Connect, with this "
        "machine's administrator account; or velmor target pair <name> <this machine's "
        "address>:" +
        std::to_string(local.port()) + " --user <account>");
  }
  print("runs the line in " + path_utf8(line) +
        ", and keeps it running; `velmor agent hmi-url` gives the floor its screen");

  // The line starts only once nothing can keep the agent from serving, so no line run outlives
  // an agent that could not start.
  VELMOR_CHECK(end_line_on_stop_signals());
  end_previous_line(line);

  AgentContext context;
  context.work = work;
  context.tls = std::move(tls);
  context.fingerprint = std::make_shared<const std::string>(certificate.fingerprint);
  context.line = line;
  // The context is captured by value so no thread refers to this frame's copy; its TLS
  // configuration and fingerprint are shared pointers, so the copies share one of each.
  net::accept_on_threads(listener, kAgentPlaces,
                         [context](net::Socket socket, net::ConnectionPlace& place) {
                           agent_connection_thread(std::move(socket), context, place);
                         });
}

}  // namespace velmor
