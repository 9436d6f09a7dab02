#include "net/waiting_room.hpp"

#include <algorithm>
#include <utility>

#include "net/socket_system.hpp"

namespace velmor::net {

bool first_bytes_came(const Socket& socket) {
  // Bytes waiting are the request's; only a readable socket with none can be at its end.
  if (socket.bytes_waiting() > 0) return true;
  char first = 0;
  const Result<std::size_t> peeked = peek_some(socket.fd(), &first, 1);
  return peeked.ok() && *peeked > 0;
}

namespace {

// Whole milliseconds from now until `at`, rounded up so a wait never ends before it; 0 when past.
int milliseconds_until(Clock::time_point at) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

}  // namespace

void WaitingRoom::hold(Socket socket, std::string source) {
  while (held_.size() >= capacity_) close_longest_waiting();
  held_.push_back(Held{std::move(socket), std::move(source), Clock::now()});
}

bool WaitingRoom::close_longest_waiting() {
  if (held_.empty()) return false;
  held_.pop_front();
  return true;
}

WaitingRoom::Seen WaitingRoom::wait(int listener, std::optional<std::chrono::milliseconds> limit) {
  const std::size_t first_held = listener >= 0 ? 1 : 0;
  std::vector<PolledSocket> polled;
  polled.reserve(held_.size() + first_held);
  if (listener >= 0) polled.push_back(PolledSocket{listener, POLLIN});
  for (const Held& held : held_) polled.push_back(PolledSocket{held.socket.fd(), POLLIN});
  int ms = limit ? static_cast<int>(std::min<long long>(limit->count(), 1 << 30)) : -1;
  if (!held_.empty()) {
    const int longest = milliseconds_until(held_.front().since + first_byte_time_);
    ms = ms < 0 ? longest : std::min(ms, longest);
  }
  const int ready = poll_sockets(polled, ms);
  Seen seen;
  if (ready < 0) return seen;
  seen.incoming = listener >= 0 && polled[0].came != 0;
  const Clock::time_point silent_since =
      Clock::now() - std::chrono::duration_cast<Clock::duration>(first_byte_time_);
  std::deque<Held> still;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Held& held = held_[i];
    if (polled[first_held + i].came != 0) {
      // Readable: its first bytes, or its end (closed by the peer, failed), which closes it.
      if (first_bytes_came(held.socket)) seen.spoke.push_back(std::move(held));
      continue;
    }
    if (held.since > silent_since) still.push_back(std::move(held));
  }
  held_ = std::move(still);
  return seen;
}

}  // namespace velmor::net
