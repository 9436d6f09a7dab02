// Connections accepted that have not yet sent a byte, held by the accept loop with no place and no
// thread until their first bytes come: peers that connect and stay silent, however many, never
// take a place from one that speaks. The room holds a bounded number; past it, or when the system
// has no descriptor left for a new connection, the one that has waited longest is closed, and one
// silent for longer than a connection may be is closed too.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/socket.hpp"

namespace velmor::net {

// Whether the first bytes of a request wait on a readable `socket`: bytes waiting, or a socket
// that is not at its end.
bool first_bytes_came(const Socket& socket);

class WaitingRoom {
 public:
  WaitingRoom(std::size_t capacity, std::chrono::nanoseconds first_byte_time)
      : capacity_(capacity == 0 ? 1 : capacity), first_byte_time_(first_byte_time) {}

  struct Held {
    Socket socket;
    std::string source;  // the peer's address, as text
    Clock::time_point since;
  };

  // Holds a connection that has sent nothing yet; when the room is full, the one held longest is
  // closed first.
  void hold(Socket socket, std::string source);
  // Closes the connection held longest; false when none is held.
  bool close_longest_waiting();
  std::size_t size() const { return held_.size(); }

  // What one wait saw.
  struct Seen {
    bool incoming = false;    // a connection waits to be accepted on the listener
    std::vector<Held> spoke;  // held ones whose first bytes came, taken out of the room
  };
  // Waits until a connection waits on `listener` (none: -1, the listener is not watched), a held
  // one has sent its first bytes, or the one held longest has been silent too long; at most
  // `limit` (none: no bound but theirs). Held ones that ended or were silent too long are closed.
  Seen wait(int listener, std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  const std::size_t capacity_;
  const std::chrono::nanoseconds first_byte_time_;
  std::deque<Held> held_;  // the one held longest first
};

}  // namespace velmor::net
