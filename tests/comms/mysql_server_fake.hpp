// A scripted MySQL server on loopback for the login paths MariaDB has not (caching_sha2_password)
// and for answers no real server gives. Each accepted connection runs the test's script on the
// server's thread; the script speaks raw packets through FakePeer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "net/socket.hpp"

namespace velmor::comms::testing {

// One accepted connection, as the script sees it. Reads wait at most 5 s.
class FakePeer {
 public:
  explicit FakePeer(net::Socket socket) : socket_(std::move(socket)) {}
  // The payload of the next packet, its sequence id in `sequence`; empty with ok() false on EOF.
  std::string read(std::uint8_t* sequence = nullptr);
  void write(std::uint8_t sequence, const std::string& payload);
  bool ok() const { return ok_; }

 private:
  net::Socket socket_;
  bool ok_ = true;
};

class FakeMysqlServer {
 public:
  using Script = std::function<void(FakePeer&, int connection_index)>;
  explicit FakeMysqlServer(Script script);
  ~FakeMysqlServer();
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void serve();
  Script script_;
  net::Listener listener_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A protocol-10 greeting: capabilities (bits 0 to 23), a 20-byte nonce, the plugin name.
std::string fake_greeting(std::uint32_t capabilities, const std::string& nonce,
                          const std::string& plugin);
inline constexpr std::uint32_t kFakeAllCapabilities = 0xFFFFFF;

// An OK packet with this last insert id; an ERR packet.
std::string fake_ok(std::uint64_t insert_id = 0);
std::string fake_err(std::uint16_t code, const std::string& message);
// The answer to a COM_STMT_PREPARE with `parameters` definitions and their EOF.
void fake_answer_prepare(FakePeer& peer, std::uint32_t id, std::uint16_t parameters);

// What a caching_sha2 server keeps of a password, and its check of a fast-login response.
bool fake_sha2_response_matches(const std::string& password, const std::string& nonce,
                                const std::string& response);

// A fresh 2048-bit RSA key pair for the full login; public key as PEM in either form.
class FakeRsaKey {
 public:
  FakeRsaKey();
  ~FakeRsaKey();
  std::string public_pem_spki() const;
  std::string public_pem_pkcs1() const;
  // OAEP (SHA-1) decryption; empty on failure.
  std::string decrypt(const std::string& cipher) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

}  // namespace velmor::comms::testing
