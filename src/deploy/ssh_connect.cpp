// Opening a connection to a line PC: the handshake within 15 s, the host key checked against its
// pin before anything of the sign-in is sent, the user's keys, then a password.
#include <filesystem>
#include <string>
#include <utility>

#include "base/path_text.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_host_pins.hpp"
#include "deploy/ssh_session.hpp"
#include "platform/home.hpp"
#include "platform/terminal_password.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 15s;
constexpr long kIdleLimitSeconds = 120;

Error changed_key_error(const std::string& entry, const std::string& pinned,
                        const std::string& seen) {
  return Error(
      entry + " answered with a different host key than the last time.\n  pinned: " + pinned +
      "\n  now: " + seen + "\nIf the machine was reinstalled, remove its line from ~/.velmor/" +
      std::string(kSshHostsFile) +
      " and install again; otherwise something between here and there is answering in "
      "its place, and nothing was sent.");
}

// Every pass phrase libssh would ask for is refused, so a protected key is skipped, never asked.
int refuse_pass_phrase(const char* /*prompt*/, char* /*buffer*/, std::size_t /*length*/,
                       int /*echo*/, int /*verify*/, void* /*data*/) {
  return -1;
}

// The user's home for SSH keys: USERPROFILE, else HOME.
std::optional<std::filesystem::path> key_home() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (std::optional<std::string> value = env_text(name); value && !value->empty()) return *value;
  }
  return std::nullopt;
}

// Tries id_ed25519, id_ecdsa and id_rsa in turn; true when one signed in. Keys that cannot be
// read and keys the server refuses are passed over without a word.
bool sign_in_with_keys(ssh_session session) {
  const std::optional<std::filesystem::path> home = key_home();
  if (!home) return false;
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    const std::string path = path_utf8(*home / ".ssh" / utf8_path(name));
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, refuse_pass_phrase, nullptr, &key) !=
        SSH_OK) {
      continue;
    }
    // libssh picks the RSA signature hash from the server's server-sig-algs by itself.
    const int answer = ssh_userauth_publickey(session, nullptr, key);
    ssh_key_free(key);
    if (answer == SSH_AUTH_SUCCESS) return true;
  }
  return false;
}

}  // namespace

Result<SshConnection> ssh_connect(std::string_view host, std::uint16_t port, std::string_view user,
                                  std::optional<SecretText> password) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  const std::string entry = std::string(host) + ":" + std::to_string(port);
  VELMOR_TRY_ASSIGN(toml::Table pins, read_host_pins());
  const std::optional<std::string> pinned = pinned_fingerprint(pins, entry);

  VELMOR_TRY_ASSIGN(SshSessionHandle session, new_ssh_session(host, port));
  const std::string user_text(user);
  if (ssh_options_set(session.get(), SSH_OPTIONS_USER, user_text.c_str()) != SSH_OK) {
    return ssh_client_error(session.get()).context("connecting to " + entry + " over SSH");
  }
  Handshake handshake = handshake_by(session.get(), host, port, deadline);
  if (handshake.unreached) {
    return std::move(*handshake.unreached).context("connecting to " + entry + " over SSH");
  }
  switch (handshake.end) {
    case HandshakeEnd::TimedOut:
      return Error(entry +
                   " did not answer SSH within 15 s. Is OpenSSH Server running there, and "
                   "port " +
                   std::to_string(port) + " open?");
    case HandshakeEnd::Failed:
      return ssh_client_error(session.get()).context("connecting to " + entry + " over SSH");
    case HandshakeEnd::Done:
      break;
  }
  const std::string seen = server_key_fingerprint(session.get());
  if (seen.empty()) {
    return Error("the server presented no host key")
        .context("connecting to " + entry + " over SSH");
  }
  if (pinned && *pinned != seen) {
    // Abandoned before anything of the sign-in goes out.
    ssh_silent_disconnect(session.get());
    return changed_key_error(entry, *pinned, seen);
  }
  // From here on, a blocking call gives up after 120 s without an answer.
  const long idle = kIdleLimitSeconds;
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &idle);

  std::optional<SecretText> signed_in_with;
  if (!sign_in_with_keys(session.get())) {
    SecretText typed;
    if (password) {
      typed = std::move(*password);
    } else {
      Result<SecretText> asked =
          read_terminal_password(user_text + "@" + std::string(host) + "'s password: ");
      if (!asked.ok()) return std::move(asked).error().context("reading the password");
      typed = std::move(*asked);
    }
    const int answer = ssh_userauth_password(session.get(), nullptr, typed.c_str());
    if (answer == SSH_AUTH_ERROR) return ssh_client_error(session.get());
    if (answer != SSH_AUTH_SUCCESS) {
      return Error(entry + " refused " + user_text +
                   "'s sign-in: the password is wrong, or the account may not sign in over SSH");
    }
    signed_in_with = std::move(typed);
  }
  if (!pinned) VELMOR_CHECK(pin_host_key(entry, seen));
  auto state = std::make_unique<SshConnection::Session>();
  state->handle = std::move(session);
  state->fingerprint = seen;
  state->password = std::move(signed_in_with);
  return SshConnection(std::move(state));
}

}  // namespace velmor
