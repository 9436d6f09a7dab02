#include "os/memory.hpp"

#include <cstdint>

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <string.h>  // NOLINT(modernize-deprecated-headers): explicit_bzero is glibc's
#include <sys/mman.h>
#endif

namespace velmor::os {

#ifdef _WIN32

void wipe_secret(void* data, std::size_t size) noexcept {
  SecureZeroMemory(data, size);
}

// Large pages on Windows need a privilege and memory of their own (VirtualAlloc with
// MEM_LARGE_PAGES), not advice on memory already handed out: nothing is asked.
void offer_huge_pages(void* /*data*/, std::size_t /*size*/) noexcept {}

bool can_populate_for_writing() noexcept {
  return false;
}

void populate_for_writing(void* /*data*/, std::size_t /*size*/) noexcept {}

#else

void wipe_secret(void* data, std::size_t size) noexcept {
  ::explicit_bzero(data, size);
}

void offer_huge_pages(void* data, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

bool can_populate_for_writing() noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  return true;
#else
  return false;
#endif
}

void populate_for_writing(void* data, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  (void)::madvise(data, size, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

#endif

}  // namespace velmor::os
