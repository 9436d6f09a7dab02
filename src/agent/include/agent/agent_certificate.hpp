// The agent's identity on the network: a self-signed certificate and its key, made once and kept
// in the agent's state folder as certificate.der and key.der, and the TLS configuration every
// connection of the agent is accepted with. Desks know the certificate by its fingerprint alone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/tls.hpp"

namespace velmor {

inline constexpr std::string_view kAgentCertificateFile = "certificate.der";
inline constexpr std::string_view kAgentKeyFile = "key.der";

struct AgentCertificate {
  std::string fingerprint;  // "sha256:" and the 64 hex digits of the certificate's digest
  std::string certificate;  // DER
  std::string key;          // unencrypted PKCS#8 DER
};

// The certificate and key kept in `folder`, read as they are when both are regular files.
// Otherwise a new pair for this machine's name: whichever of the old files is left is removed
// first, then the key is written (readable by its owner alone), then the certificate, so that an
// interrupted renewal never leaves a certificate beside a key it was not made with.
Result<AgentCertificate> agent_certificate(const std::filesystem::path& folder);

// The fingerprint of the certificate kept in `folder`, from the certificate file alone: the key
// may be readable by the agent's own account only (on Windows the service's SYSTEM), and those
// who ask for the fingerprint (a pairing code, the line screen's address) are administrators who
// need only what the agent shows anyone it talks to. With no certificate there, the new pair that
// agent_certificate makes.
Result<std::string> agent_fingerprint(const std::filesystem::path& folder);

// The TLS configuration of the agent's certificate: TLS 1.3 only, no client certificates; a
// failure under "the agent's certificate and key do not belong together" when the library
// refuses the pair.
Result<std::shared_ptr<const net::TlsServerContext>> check_cert_key(
    const AgentCertificate& certificate);

}  // namespace velmor
