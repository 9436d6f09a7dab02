#include "support/fuzz_peer.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace velmor::test {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

template <typename T>
T or_abort(Result<T> result) {
  if (!result.ok()) std::abort();
  return std::move(result).value();
}

void or_abort(const Status& status) {
  if (!status.ok()) std::abort();
}

}  // namespace

FedConnection fed_connection(std::string_view bytes) {
  // One listener serves every input of a run.
  static const net::Listener listener = or_abort(net::listen(net::ipv4_address(kLoopback, 0)));
  FedConnection connection;
  connection.ours = or_abort(
      net::connect(net::ipv4_address(kLoopback, listener.port()), net::Clock::now() + 10s));
  or_abort(connection.ours.set_blocking(true));
  std::optional<net::Listener::Accepted> accepted = or_abort(listener.accept_within(10s));
  if (!accepted) std::abort();
  connection.peer = std::move(accepted->socket);
  or_abort(connection.peer.set_blocking(true));
  or_abort(connection.peer.write_all(bytes));
  connection.peer.shutdown(net::ShutdownSide::sending);
  return connection;
}

std::string answers_of(std::uint16_t port, std::string_view bytes) {
  net::Socket socket =
      or_abort(net::connect(net::ipv4_address(kLoopback, port), net::Clock::now() + 10s));
  or_abort(socket.set_blocking(true));
  or_abort(socket.set_timeouts(60s));
  // The server may answer before it has read everything; a refused write means it closed.
  if (socket.write_all(bytes).ok()) socket.shutdown(net::ShutdownSide::sending);
  std::string answers;
  char chunk[16384];
  for (;;) {
    const Result<std::size_t> got = socket.read_some(chunk, sizeof chunk);
    if (!got.ok()) {
      if (net::failure_of(got.error()) == net::IoFailure::TimedOut) std::abort();
      break;
    }
    if (*got == 0) break;
    answers.append(chunk, *got);
  }
  return answers;
}

UdpPair udp_pair() {
  UdpPair pair;
  pair.ours = or_abort(net::bind_udp(net::ipv4_address(kLoopback, 0)));
  pair.peer = or_abort(net::bind_udp(net::ipv4_address(kLoopback, 0)));
  or_abort(pair.ours.connect(or_abort(pair.peer.local_address())));
  or_abort(pair.peer.connect(or_abort(pair.ours.local_address())));
  return pair;
}

}  // namespace velmor::test
