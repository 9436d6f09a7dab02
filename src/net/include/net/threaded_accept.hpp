// The accept loop of a server that gives every connection a thread of its own, with its places
// counted two ways. A connection is a stranger until the server has judged its first request's
// head and trusted it: strangers have places of their own, and when they are all taken a stranger
// is put out to let the newest in (the oldest of those that have sent nothing for longer than a
// peer's first bytes take to come, else the oldest of those that have sent something), so peers
// that connect and send nothing, or send slowly, never keep a trusted client out.
// Trusted connections have the other places; one that finds them all taken waits, as a stranger,
// for one to be given back. A connection kept open for its client's next request gives its
// trusted place back while it waits, and waits in a stranger's place as one that has sent
// nothing, so an idle kept-alive connection is put out like any silent one when places run out.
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

  // Waits, after an answer, for the first bytes of the connection's next request on `socket`,
  // for no longer than a new connection is given to send its first ones. True when they came;
  // false when nothing came in that time, the peer closed its side, or the connection was put
  // out meanwhile: it is to be closed. The next request is trusted again like the first.
  virtual bool await_next_request(const Socket& socket) = 0;
};

// The place of a connection served outside any accept loop: always trusted at once, and waiting
// for a next request as long as the accept loop's default lets a connection be silent.
class UncountedPlace final : public ConnectionPlace {
 public:
  bool trust() override { return true; }
  bool await_next_request(const Socket& socket) override;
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
