// The accept loop of a server that gives every connection a thread of its own, with its places
// counted two ways. A connection is a stranger until the server has judged its first request's
// head and trusted it: strangers have places of their own, and when they are all taken a stranger
// is put out to let the newest in (the oldest of those that have sent nothing for longer than a
// peer's first bytes take to come, else the oldest of those that have sent something), so peers
// that connect and send nothing, or send slowly, never keep a trusted client out.
// Trusted connections have the other places; one that finds them all taken waits, as a stranger,
// for one to be given back.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "net/socket.hpp"

namespace velmor::net {

struct PlaceLimits {
  // Connections trusted by the server's judge, open at once.
  std::size_t trusted = 64;
  // Connections not yet trusted, open at once.
  std::size_t strangers = 64;
  // How long a connection may send nothing at all before it is closed unserved.
  std::chrono::nanoseconds first_byte_time = std::chrono::seconds(30);
};

// One connection's place, as its thread sees it.
class ConnectionPlace {
 public:
  ConnectionPlace() = default;
  ConnectionPlace(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(const ConnectionPlace&) = delete;
  virtual ~ConnectionPlace() = default;

  // Moves the connection to a trusted place, waiting while every one is taken. False when the
  // connection was put out meanwhile, to make room for a newer stranger: it is to be closed.
  virtual bool trust() = 0;
};

// The place of a connection served outside any accept loop: always trusted at once.
class UncountedPlace final : public ConnectionPlace {
 public:
  bool trust() override { return true; }
};

// What one connection's thread does with its socket and its place; it must not throw.
using ServePlacedConnection = std::function<void(Socket socket, ConnectionPlace& place)>;

// Accepts connections on `listener` for ever, running `serve` for each on a thread of its own
// within `limits`; a thread whose connection has closed waits a while to serve the next one, as
// many waiting as there are places. A stranger put out has its socket shut down, so that a read
// of its thread ends at once. A failed accept is ignored; a connection no thread can be started
// for is closed unanswered.
[[noreturn]] void accept_on_threads(const Listener& listener, PlaceLimits limits,
                                    const ServePlacedConnection& serve);

}  // namespace velmor::net
