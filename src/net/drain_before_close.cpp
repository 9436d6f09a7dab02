#include "net/drain_before_close.hpp"

#include <array>
#include <chrono>

namespace velmor::net {

namespace {

// What a peer that is refused may still send after the answer, read and dropped, at most.
constexpr std::size_t kDrainBytes = std::size_t{64} * 1024;
constexpr std::chrono::seconds kDrainTime{1};

}  // namespace

void drain_before_close(const Socket& socket) {
  socket.shutdown(ShutdownSide::sending);
  const Clock::time_point until = Clock::now() + kDrainTime;
  std::array<char, 4096> sink{};
  std::size_t dropped = 0;
  while (dropped < kDrainBytes) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    const Result<std::size_t> got = socket.read_within(sink.data(), sink.size(), until - now);
    if (!got.ok() || *got == 0) return;
    dropped += *got;
  }
}

}  // namespace velmor::net
