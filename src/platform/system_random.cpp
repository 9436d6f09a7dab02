#include "platform/system_random.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>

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

bool fill_system_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

#endif

}  // namespace velmor
