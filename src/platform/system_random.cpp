#include "platform/system_random.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <ntsecapi.h>
// clang-format on
#else
#include <sys/random.h>
#endif

namespace velmor {

#ifdef _WIN32

bool fill_system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    if (BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0 &&
        !RtlGenRandom(out.data() + done, chunk)) {
      return false;
    }
    done += chunk;
  }
  return true;
}

#else

namespace {

bool draw(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Small requests are served from a per-thread block drawn from the system at once, since a
// system call costs more than a node asking for a 16-byte nonce should wait. Every byte is handed
// out once and wiped from the block as it goes.
struct RandomBlock {
  std::array<std::uint8_t, 4096> bytes{};
  std::size_t left = 0;
};

constexpr std::size_t kPooledRequest = 256;

}  // namespace

bool fill_system_random(std::span<std::uint8_t> out) {
  // An empty request has no buffer to copy into (its data may be null).
  if (out.empty()) return true;
  if (out.size() > kPooledRequest) return draw(out.data(), out.size());
  thread_local RandomBlock block;
  if (block.left < out.size()) {
    if (!draw(block.bytes.data(), block.bytes.size())) return false;
    block.left = block.bytes.size();
  }
  std::uint8_t* from = block.bytes.data() + block.left - out.size();
  std::memcpy(out.data(), from, out.size());
  std::memset(from, 0, out.size());
  block.left -= out.size();
  return true;
}

#endif

}  // namespace velmor
