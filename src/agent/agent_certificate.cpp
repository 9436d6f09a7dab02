/*
 * Keeps the agent's self-signed certificate and its private key as two files in one folder, and
 * tells the certificate's fingerprint. agent_certificate reads the pair when both files are there
 * and otherwise makes a new one. agent_fingerprint needs only the certificate, and has the pair
 * made when there is none. check_cert_key turns a pair into a TLS server context and fails when
 * the two cannot be used together.
 */
#include "agent/agent_certificate.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& path) {
  std::error_code ignored;
  return os::is_regular_file(path, ignored);
}

// Removes whatever is left at `path`; nothing there is no failure.
Status remove_left_over(const fs::path& path) {
  std::error_code error;
  os::remove(path, error);
  if (error) return os_error(error.value()).context("removing " + path_utf8(path));
  return ok();
}

Result<AgentCertificate> read_pair(const fs::path& certificate_path, const fs::path& key_path) {
  AgentCertificate pair;
  VELMOR_TRY_ASSIGN(pair.certificate, read_file(certificate_path));
  VELMOR_TRY_ASSIGN(pair.key, read_file(key_path));
  pair.fingerprint = net::certificate_fingerprint(pair.certificate);
  return pair;
}

Result<AgentCertificate> make_pair(const fs::path& certificate_path, const fs::path& key_path) {
  Result<net::SelfSigned> made = net::make_self_signed(this_machine_name());
  if (!made.ok()) return std::move(made).error().context("making the agent's certificate");
  // The file left of the old pair goes first: a new key beside the old certificate would make
  // an agent that never starts again.
  VELMOR_CHECK(remove_left_over(certificate_path));
  VELMOR_CHECK(remove_left_over(key_path));
  // The key is written first, with owner-only access, and the certificate last. A stop between the
  // two leaves a key alone, which agent_certificate takes for no pair, so its next call makes both
  // anew.
  VELMOR_CHECK(write_file_atomic(key_path, made->key, 0600));
  VELMOR_CHECK(write_file_atomic(certificate_path, made->certificate));
  AgentCertificate pair;
  // The fingerprint is taken before the next line moves the certificate out of `made`.
  pair.fingerprint = net::certificate_fingerprint(made->certificate);
  pair.certificate = std::move(made->certificate);
  pair.key = std::move(made->key);
  return pair;
}

}  // namespace

Result<AgentCertificate> agent_certificate(const fs::path& folder) {
  const fs::path certificate_path = folder / utf8_path(kAgentCertificateFile);
  const fs::path key_path = folder / utf8_path(kAgentKeyFile);
  // One file of the two is not enough: make_pair then replaces both, and the fingerprint changes
  // with them.
  if (is_regular(certificate_path) && is_regular(key_path)) {
    return read_pair(certificate_path, key_path);
  }
  return make_pair(certificate_path, key_path);
}

Result<std::string> agent_fingerprint(const fs::path& folder) {
  const fs::path certificate_path = folder / utf8_path(kAgentCertificateFile);
  if (!is_regular(certificate_path)) {
    VELMOR_TRY_ASSIGN(const AgentCertificate made, agent_certificate(folder));
    return made.fingerprint;
  }
  VELMOR_TRY_ASSIGN(const std::string certificate, read_file(certificate_path));
  return net::certificate_fingerprint(certificate);
}

Result<std::shared_ptr<const net::TlsServerContext>> check_cert_key(
    const AgentCertificate& certificate) {
  auto context = net::tls_server_context(certificate.certificate, certificate.key);
  if (!context.ok()) {
    return std::move(context).error().context(
        "the agent's certificate and key do not belong together");
  }
  return context;
}

}  // namespace velmor
