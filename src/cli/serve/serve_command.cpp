#include "cli/serve/serve_command.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/build_info.hpp"
#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/deploy/local_line.hpp"
#include "cli/mcp/mcp_server.hpp"
#include "cli/shell/print_now.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/support/update_check.hpp"
#include "net/address.hpp"
#include "net/http_token.hpp"
#include "net/socket.hpp"
#include "os/file_system.hpp"
#include "pipeline/lockfile.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/desktop/serve_tray.hpp"
#include "platform/environment_change.hpp"
#include "platform/stop_action.hpp"
#include "server/asset_table.hpp"
#include "server/serve_loop.hpp"
#include "server/serve_state.hpp"
#include "server/token_check.hpp"
#include "server/upload_route.hpp"

namespace velmor::cli {

namespace {

struct ServeOptions {
  std::uint16_t port = server::kDefaultServePort;
  std::string bind = "127.0.0.1";
  bool allow_remote = false;
  std::optional<std::string> token;
  std::optional<std::filesystem::path> token_file;
  std::optional<std::filesystem::path> dir;
  bool tray = false;  // Windows: the editor window and the notification-area icon
};

Result<ServeOptions> read_serve_options(const std::vector<std::string>& words) {
  ServeOptions options;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool has_value = at + 1 < words.size();
    if (word == "--port") {
      const std::string value = has_value ? words[++at] : std::string();
      const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, 65535);
      if (!port) return usage_error("--port takes a number, not '" + value + "'");
      options.port = static_cast<std::uint16_t>(*port);
    } else if (word == "--bind" || word == "--token" || word == "--token-file" || word == "--dir") {
      // With nothing after it the option is ignored.
      if (!has_value) continue;
      const std::string& value = words[++at];
      if (word == "--bind") {
        options.bind = value;
      } else if (word == "--token") {
        options.token = value;
      } else if (word == "--token-file") {
        options.token_file = value;
      } else {
        options.dir = value;
      }
    } else if (word == "--allow-remote") {
      options.allow_remote = true;
    } else if (word == "--tray") {
      if (!desktop::serve_tray_built()) {
        return usage_error(
            "--tray puts an icon in the Windows notification area, and this is not Windows. Run "
            "`velmor serve` and stop it with Ctrl+C.");
      }
      options.tray = true;
    } else {
      return usage_error("unexpected argument '" + word + "'");
    }
  }
  return options;
}

// The environment variable a token may come in, so that it shows in no process list.
constexpr const char* kTokenVariable = "VELMOR_SERVE_TOKEN";
// More than any token anyone types or generates; a larger file is no token file.
constexpr std::size_t kLargestTokenFile = 4096;

Result<std::string> token_from_file(const std::filesystem::path& file) {
  Result<std::string> text = read_text_file(file, kLargestTokenFile);
  if (!text.ok()) return std::move(text).error().context("reading the token of --token-file");
  return std::string(trim_ascii_space(*text));
}

// The access token: --token, else the text of --token-file without the white space around it,
// else the variable (taken out of the environment again, so that no child inherits it), else a
// new one. An empty token would let anyone in, and is refused.
Result<std::string> access_token(const ServeOptions& options) {
  std::string token;
  const char* variable = std::getenv(kTokenVariable);  // NOLINT(concurrency-mt-unsafe)
  if (options.token) {
    token = *options.token;
  } else if (options.token_file) {
    VELMOR_TRY_ASSIGN(token, token_from_file(*options.token_file));
  } else if (variable != nullptr) {
    token = variable;
  } else {
    return net::new_access_token();
  }
  if (variable != nullptr) (void)platform::unset_environment_variable(kTokenVariable);
  if (token.empty()) {
    return usage_error(
        "the access token is empty, which would let anyone in. Leave --token, --token-file and " +
        std::string(kTokenVariable) + " out for a new one.");
  }
  return token;
}

// The uploads of this editor go with it when it is stopped (Ctrl-C, or the service manager's or
// the console's stop); an editor that ends otherwise leaves them to the next one's clean-up.
[[noreturn]] void remove_uploads_and_exit() {
  std::error_code failed;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
  if (!failed) server::remove_own_uploads(temp);
  std::_Exit(0);
}

void clean_up_uploads() {
  std::error_code failed;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
  if (!failed) server::remove_stale_uploads(temp);
  (void)platform::run_on_stop_signals(remove_uploads_and_exit, "removes the editor's uploads");
}

}  // namespace

Result<int> serve_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const ServeOptions options, read_serve_options(words));
  const std::optional<net::SocketAddress> address =
      net::parse_ip_address(options.bind, options.port);
  if (!address) return usage_error("--bind takes an address, not '" + options.bind + "'");
  const bool loopback = server::is_loopback(*address);
  if (!loopback && !options.allow_remote) {
    return usage_error("refusing to listen on " + options.bind +
                       ": that is reachable from the network, and an engine other machines can "
                       "reach is turned on on purpose, not by an address. `--bind " +
                       options.bind + " --allow-remote` if that is what you mean.");
  }
  std::filesystem::path root;
  if (options.dir) {
    root = *options.dir;
    std::error_code error;
    if (!os::is_directory(root, error)) {
      return usage_error("--dir " + path_utf8(root) +
                         " is not a folder that exists. Give the folder the inspections are in.");
    }
  } else {
    std::error_code error;
    root = std::filesystem::current_path(error);
    if (error) return Error("reading the current directory: " + error.message(), ErrorKind::Io);
  }
  // Before the token is taken out of the environment: the copy that serves reads it there.
  if (options.tray) {
    if (std::optional<Result<int>> handed = desktop::hand_over_to_copy_without_console()) {
      return std::move(*handed);
    }
  }
  VELMOR_TRY_ASSIGN(std::string token, access_token(options));

  Result<net::Listener> listening = net::listen(*address, 1024);
  if (!listening.ok() && options.tray) {
    // The port is taken: an editor of ours already running there comes forward instead.
    return desktop::hand_over_on_this_desktop(options.bind, options.port, listening.error().root());
  }
  VELMOR_TRY_ASSIGN(const net::Listener listener, with_context(std::move(listening), [&] {
                      return "listening on " + options.bind + ":" + std::to_string(options.port);
                    }));
  VELMOR_TRY_ASSIGN(const net::SocketAddress local, listener.local_address());
  const std::string editor_url = "http://" + local.text() + "/?token=" + token;
  // The editor outlives the terminal or the program that started it: once nobody reads its
  // output, the address it prints is lost instead of ending the editor.
  platform::ignore_broken_pipe_signal();
  print_line_now(editor_url);
  if (!loopback)
    print_line_now(
        "reachable from the network — the token is the only thing between it and anyone");
  if (options.tray) desktop::start_tray_on_this_desktop(editor_url, local.port(), local.text());

  clean_up_uploads();
  const auto state = std::make_shared<const server::ServeState>(
      server::ServeState{std::move(token), std::move(root), loopback, local.host_text(),
                         server::token_cookie_name(local.port())});
  auto services = std::make_shared<server::ServeServices>();
  services->assets = server::program_assets();
  services->engine = std::string(kEngineVersion);
  services->release = std::string(kReleaseVersion);
  // Asked on every health request: read again once a second, not on each.
  services->latest = update_check_kept(std::string(kReleaseVersion), std::chrono::seconds(1));
  services->verbs.local_stop_start = local_stop_start;
  // The tools' children run through the route's runner, which ends them when the client goes.
  services->mcp = [](std::string_view message, const std::filesystem::path& folder,
                     const server::VerbChildRunner& run) {
    return mcp_handle_message(message, folder, ToolChildren{run});
  };
  server::serve_connections(listener, state, services);
}

}  // namespace velmor::cli
