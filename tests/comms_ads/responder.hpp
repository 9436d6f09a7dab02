// A scripted AMS/TCP peer for the client tests: it accepts one connection on loopback and runs
// the test's script with it on a thread of its own, written from the protocol's frame layout.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "comms/ads_link.hpp"
#include "comms_ads/ams.hpp"
#include "comms_ads/client.hpp"
#include "comms_ads/stream.hpp"
#include "net/socket.hpp"

namespace velmor::ads::test {

// One frame a client sent: the first field of its AMS/TCP header, and for an AMS frame its
// header and data.
struct Request {
  std::uint16_t first = 0;
  Bytes body;
  AmsHeader header;
  Bytes data;
};

class PeerConnection {
 public:
  explicit PeerConnection(Socket socket) : socket_(std::move(socket)) {}
  // The next frame, or none when the client closed the connection or sent nothing for 5 s.
  std::optional<Request> next();
  void send(const Bytes& bytes);
  // An answer to `request`: its invoke id unless `invoke` is given, result code first in `data`.
  void answer(const Request& request, const Bytes& data, std::uint32_t error_code = 0,
              std::optional<std::uint32_t> invoke = std::nullopt, std::uint16_t command = 0);
  // Result code 0 followed by `rest`.
  static Bytes ok_data(const Bytes& rest = {});
  // Result 0, a length and the bytes, as Read and ReadWrite answer.
  static Bytes read_data(const Bytes& bytes);

 private:
  Socket socket_;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(PeerConnection&)> script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Client settings toward this peer: a fixed source (10.1.2.3.1.1 port 40000) unless
  // `source_port` is 0, a 2 s time-out unless told.
  AdsSettings settings(std::uint16_t source_port = 40000,
                       std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;

 private:
  net::Listener listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace velmor::ads::test
