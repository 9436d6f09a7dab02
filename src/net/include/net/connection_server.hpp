// One TCP server for every protocol this program serves: a small fixed set of threads (one per
// core, up to 16) each waits for readiness on its share of the open connections, reads what each
// sent into an input buffer of its own, and hands the bytes to that connection's handler, which
// answers whole requests and leaves a partial one for later. Nothing blocks on one peer, so a
// peer that sends half a request, or nothing at all, holds up no other.
//
// The server is bounded: at most `max_connections` connections are open at once, a connection
// that has sent nothing for `idle_limit` is closed, and when a new connection finds the server
// full the connection that has been quiet longest is closed to make room: the newest connection
// always gets in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor::net {

// The backlog a listener for this server wants: room for a burst of connections between two
// passes of the server's thread, so that a flood does not make the kernel drop a PLC's handshake.
inline constexpr int kServerBacklog = 128;

struct ServerLimits {
  // Connections open at once.
  std::size_t max_connections = 64;
  // How long a connection may send nothing before it is closed.
  std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
  // The most bytes one connection's input buffer holds: a request that does not fit ends its
  // connection.
  std::size_t max_input = std::size_t{64} * 1024;
  // Connections accepted in all; once that many came, the listener is closed.
  std::uint64_t max_accepted = ~std::uint64_t{0};
};

// What one connection does with what its peer sends, and what it sends by itself. One of the
// server's threads at a time calls it; it must not block.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;

  // `input` holds every byte received and not yet taken. Takes each whole request off its front
  // and appends the answer to `output`, leaving a partial request where it is. False ends the
  // connection once what `output` then holds has been offered to the peer.
  virtual bool serve(std::string& input, std::string& output) = 0;

  // When the handler wants `wake` called without anything received; never by default.
  virtual Clock::time_point wake_at() const { return Clock::time_point::max(); }
  // Called once `wake_at` has passed (and at once for a connection whose `wake_at` is already
  // due when it opens). False ends the connection, as for `serve`.
  virtual bool wake(std::string& output) {
    (void)output;
    return true;
  }
};

// For protocols whose frames start with a fixed-size header that gives the frame's size: serves
// each whole frame at the front of `input` in order and takes it off, leaving a partial one.
// `size_of(head)` gives the whole frame's size from its first `header` bytes, none for a header
// that ends the connection; `serve(frame)` answers one whole frame, false to end the connection.
// False once either ended it.
template <typename SizeOf, typename Serve>
bool serve_frames(std::string& input, std::size_t header, SizeOf&& size_of, Serve&& serve) {
  std::size_t at = 0;
  bool keep = true;
  while (keep && input.size() - at >= header) {
    const std::string_view rest = std::string_view(input).substr(at);
    const std::optional<std::size_t> size = size_of(rest.substr(0, header));
    if (!size || *size < header) {
      keep = false;
      break;
    }
    if (rest.size() < *size) break;
    keep = serve(rest.substr(0, *size));
    at += *size;
  }
  input.erase(0, at);
  return keep;
}

// Makes the handler of a connection just accepted from `peer`; none refuses the connection,
// which is closed at once.
using HandlerFactory = std::function<std::unique_ptr<ConnectionHandler>(const SocketAddress& peer)>;

// Told when a full server closes the connection from `dropped` to let in the one from `newer`.
using DropNote = std::function<void(const SocketAddress& dropped, const SocketAddress& newer)>;

class ConnectionServer {
 public:
  // Serves the connections `listener` accepts until the server is stopped or dropped.
  static Result<std::unique_ptr<ConnectionServer>> start(Listener listener, ServerLimits limits,
                                                         HandlerFactory factory,
                                                         DropNote dropped = {});
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // The port the listener is bound to.
  std::uint16_t port() const;
  // How many connections are open now.
  std::size_t open_connections() const;
  // Closes the listener and every connection, and waits for the threads. Stopping twice is
  // harmless.
  void stop();

  struct State;

 private:
  explicit ConnectionServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmor::net
