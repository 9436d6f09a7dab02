// Hostile clients of a server, for the tests that show it stays up for its users: a number of
// connections that each open with some bytes and then trickle one byte of a text now and then (or
// nothing), each opened again as soon as the server closes or answers it, on a thread of the
// flood's own until the flood is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "net/address.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"

namespace velmor::net::test {

// One hostile connection: writes what it is given, and can tell whether the server has sent
// anything or closed.
class HostilePeer {
 public:
  virtual ~HostilePeer() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual int fd() const = 0;
  // Whether the server has sent something or closed: there is something to read now.
  virtual bool readable() const = 0;
};

class PlainHostilePeer final : public HostilePeer {
 public:
  explicit PlainHostilePeer(Socket socket) : socket_(std::move(socket)) {}
  bool write(std::string_view bytes) override { return socket_.write_all(bytes).ok(); }
  int fd() const override { return socket_.fd(); }
  bool readable() const override { return socket_.readable_now(); }

 private:
  Socket socket_;
};

class TlsHostilePeer final : public HostilePeer {
 public:
  explicit TlsHostilePeer(TlsStream stream) : stream_(std::move(stream)) {}
  bool write(std::string_view bytes) override {
    return stream_.write_all(bytes).ok() && stream_.flush().ok();
  }
  int fd() const override { return stream_.socket().fd(); }
  bool readable() const override { return stream_.socket().readable_now(); }

 private:
  TlsStream stream_;
};

// A blocking connection to `address`; none when it cannot connect.
inline std::optional<Socket> connect_blocking(const std::string& address) {
  using namespace std::chrono_literals;
  Result<Socket> socket = connect(parse_socket_address(address).value(), Clock::now() + 5s);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return std::nullopt;
  (void)socket->set_timeouts(5s);
  return std::move(*socket);
}

// `peer` once it has sent `opening`; none when it could not.
inline std::unique_ptr<HostilePeer> opened(std::unique_ptr<HostilePeer> peer,
                                           const std::string& opening) {
  if (!opening.empty() && !peer->write(opening)) return nullptr;
  return peer;
}

// A plain connection to `address` that has sent `opening`; none when it cannot connect.
inline std::unique_ptr<HostilePeer> open_plain(const std::string& address,
                                               const std::string& opening) {
  std::optional<Socket> socket = connect_blocking(address);
  if (!socket) return nullptr;
  return opened(std::make_unique<PlainHostilePeer>(std::move(*socket)), opening);
}

// A TLS connection to the agent at `address`, its certificate taken as it is, that has sent
// `opening`; none when it cannot connect or the handshake fails.
inline std::unique_ptr<HostilePeer> open_tls(const std::string& address,
                                             const std::string& opening) {
  std::optional<Socket> socket = connect_blocking(address);
  if (!socket) return nullptr;
  AgentTlsOutcome outcome = agent_tls_client(std::move(*socket), address, std::nullopt);
  auto* connected = std::get_if<TlsConnected>(&outcome);
  if (connected == nullptr) return nullptr;
  return opened(std::make_unique<TlsHostilePeer>(std::move(connected->stream)), opening);
}

using OpenPeer = std::function<std::unique_ptr<HostilePeer>()>;

class HostileFlood {
 public:
  // `count` connections made by `open`, each sent the next byte of `trickle` every `every`, and
  // each opened again once the server has put it out or answered it, or a write of the trickle
  // fails.
  HostileFlood(std::size_t count, OpenPeer open, std::string trickle = "",
               std::chrono::milliseconds every = std::chrono::milliseconds(200))
      : open_(std::move(open)), trickle_(std::move(trickle)), every_(every), peers_(count) {
    for (auto& peer : peers_) peer = open_();
    thread_ = std::thread([this] { run(); });
  }
  ~HostileFlood() {
    stop_.store(true);
    thread_.join();
  }
  HostileFlood(const HostileFlood&) = delete;
  HostileFlood& operator=(const HostileFlood&) = delete;

  // How many connections were opened again after the server closed or answered them.
  std::size_t reopened() const { return reopened_.load(); }

 private:
  void run() {
    std::size_t at = 0;
    while (!stop_.load()) {
      for (auto& peer : peers_) {
        if (stop_.load()) return;
        if (peer && !peer->readable() &&
            (trickle_.empty() || peer->write(trickle_.substr(at % trickle_.size(), 1)))) {
          continue;
        }
        peer = open_();
        reopened_.fetch_add(1);
      }
      ++at;
      std::this_thread::sleep_for(every_);
    }
  }

  OpenPeer open_;
  std::string trickle_;
  std::chrono::milliseconds every_;
  std::vector<std::unique_ptr<HostilePeer>> peers_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::thread thread_;
};

}  // namespace velmor::net::test
