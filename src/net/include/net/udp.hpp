// One UDP socket type for every datagram protocol: binding, connecting to one peer, sending to an
// address (broadcasts included), receiving with a time-out in microseconds, and draining what
// waits. Interruptions are handled here once; a datagram goes out whole or not at all.
//
// Failures are of kind Io with a `SocketFailure` detail (see socket.hpp): TimedOut when a
// receive's time-out passed, Other with the system's error number otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor::net {

// What one receive gave: the datagram's size (cut to the buffer) and its sender.
struct Datagram {
  std::size_t size = 0;
  SocketAddress from;
};

// An owned UDP socket, closed when dropped.
class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(Socket socket) : socket_(std::move(socket)) {}

  int fd() const { return socket_.fd(); }
  bool is_open() const { return socket_.is_open(); }
  void close() { socket_.close(); }

  // Binds the socket to `address` (port 0 for one the system chooses). No other socket can then
  // take the same address and port, on Windows too (where a socket asking to share it could).
  Status bind(const SocketAddress& address) const;
  // Binds the socket to `address`, sharing it with other sockets bound this way (SO_REUSEADDR);
  // never with one bound by `bind`.
  Status bind_shared(const SocketAddress& address) const;
  // From now on sends go to `peer` and only its datagrams are received. The system chooses the
  // route, and with it the local address, at once; nothing is sent.
  Status connect(const SocketAddress& peer) const;
  // Allows sending to broadcast addresses.
  Status set_broadcast(bool on) const;
  // Asks for a receive buffer of `bytes`, past the system's cap where this process may; the size
  // the system granted, as it reports it (0 when it does not say).
  int set_receive_buffer(int bytes) const;
  // The time-out of each later receive: at least 1 us, since zero would mean none at all.
  Status set_receive_timeout(std::chrono::microseconds limit) const;

  // One datagram to the connected peer; to `to`.
  Status send(std::span<const std::uint8_t> bytes) const;
  Status send_to(const SocketAddress& to, std::span<const std::uint8_t> bytes) const;
  // Each of `datagrams` to `to` in order, handed to the system in as few calls as it allows
  // (sendmmsg where the system has it, one send each elsewhere).
  Status send_each_to(const SocketAddress& to,
                      std::span<const std::span<const std::uint8_t>> datagrams) const;

  // One datagram into `buffer`, waiting at most the receive time-out (then TimedOut).
  Result<Datagram> receive(std::span<std::uint8_t> buffer) const;
  // The same, waiting at most `limit` (then TimedOut); this sets the receive time-out.
  Result<Datagram> receive_within(std::span<std::uint8_t> buffer,
                                  std::chrono::microseconds limit) const;
  // Receives and discards every datagram waiting, without waiting for more.
  void drain() const;

  // A second handle on the same socket, for a thread that receives while this one sends.
  Result<UdpSocket> duplicate() const;
  // The address the socket is bound to (after connect, the one the route chose).
  Result<SocketAddress> local_address() const { return socket_.local_address(); }

 private:
  Socket socket_;
};

// An unbound IPv4 UDP socket; one of the address family `family` (AF_INET or AF_INET6).
Result<UdpSocket> open_udp();
Result<UdpSocket> open_udp(int family);
// A UDP socket bound to `address` (port 0 for one the system chooses).
Result<UdpSocket> bind_udp(const SocketAddress& address);

}  // namespace velmor::net
