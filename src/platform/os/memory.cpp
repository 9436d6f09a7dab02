/*
 * Wraps the system's memory calls twice, once for Windows and once for the rest, behind the same
 * functions. Address space is used in order: reserve_address_space takes a range that cannot be
 * touched, make_accessible opens pieces of it for reading and writing, and release_address_space
 * gives the range back. Code goes through map_executable and is freed by release_executable. Calls
 * that only tune or advise drop the system's answer, while those that hand out memory report
 * failure as null or false.
 */
#include "os/memory.hpp"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <malloc.h>
#include <string.h>  // NOLINT(modernize-deprecated-headers): explicit_bzero is glibc's
#include <sys/mman.h>
#endif

namespace velmor::os {

#ifdef _WIN32

void wipe_secret(void* data, std::size_t size) noexcept {
  // Unlike a plain memset, this is not dropped by the compiler when the memory is not read again.
  SecureZeroMemory(data, size);
}

// Large pages on Windows need a privilege and memory of their own (VirtualAlloc with
// MEM_LARGE_PAGES), not advice on memory already handed out: nothing is asked.
void offer_huge_pages(void* /*data*/, std::size_t /*size*/) noexcept {}

bool can_populate_for_writing() noexcept {
  return false;
}

void populate_for_writing(void* /*data*/, std::size_t /*size*/) noexcept {}

// The C runtime's heap (the system's heap) has no thresholds to set: large blocks already come
// from its own reserved regions, so there is nothing to tune.
void keep_large_blocks_in_heap(std::size_t /*own_mapping_from*/,
                               std::size_t /*trim_from*/) noexcept {}

void give_back_free_memory() noexcept {}

void* reserve_address_space(std::size_t size) noexcept {
  // Only addresses are taken: no storage is committed, and a touch faults until make_accessible
  // has covered the page.
  return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}

bool make_accessible(void* data, std::size_t size) noexcept {
  return VirtualAlloc(data, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// MEM_RELEASE demands a size of 0 and the address the reservation began at, so the range goes as a
// whole.
void release_address_space(void* data, std::size_t /*size*/) noexcept {
  (void)VirtualFree(data, 0, MEM_RELEASE);
}

void* map_executable(const void* code, std::size_t size) noexcept {
  // The pages are writable while the code is copied in and executable only afterwards, so they are
  // not both at once. A size of 0 makes the allocation fail and gives null.
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return nullptr;
  std::memcpy(p, code, size);
  DWORD old = 0;
  if (!VirtualProtect(p, size, PAGE_EXECUTE_READ, &old)) {
    (void)VirtualFree(p, 0, MEM_RELEASE);
    return nullptr;
  }
  (void)FlushInstructionCache(GetCurrentProcess(), p, size);
  return p;
}

void release_executable(void* code, std::size_t /*size*/) noexcept {
  (void)VirtualFree(code, 0, MEM_RELEASE);
}

#else

void wipe_secret(void* data, std::size_t size) noexcept {
  ::explicit_bzero(data, size);
}

void offer_huge_pages(void* data, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // Advice counts for whole 2 MiB pages, so the start is rounded up and the end down. From 4 MiB
  // on, at least one aligned page lies inside: a block of 4 MiB starting at 3 MiB ends at 7 MiB,
  // and 4 to 6 MiB is advised.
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
  // Settled when compiling, from the headers; a running kernel may still refuse the advice, and
  // then pages arrive on first write as usual.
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

// mallopt takes an int, so both sizes must fit one. Setting either also stops glibc from moving
// its mapping threshold by itself.
void keep_large_blocks_in_heap(std::size_t own_mapping_from, std::size_t trim_from) noexcept {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping_from));
  (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_from));
#else
  (void)own_mapping_from;
  (void)trim_from;
#endif
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

void* reserve_address_space(std::size_t size) noexcept {
  void* start =
      ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // MAP_FAILED is not null, so it is turned into the null that the Windows body gives too.
  return start == MAP_FAILED ? nullptr : start;
}

bool make_accessible(void* data, std::size_t size) noexcept {
  // mprotect wants `data` on a page boundary.
  return ::mprotect(data, size, PROT_READ | PROT_WRITE) == 0;
}

void release_address_space(void* data, std::size_t size) noexcept {
  (void)::munmap(data, size);
}

void* map_executable(const void* code, std::size_t size) noexcept {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::memcpy(p, code, size);
  if (::mprotect(p, size, PROT_READ | PROT_EXEC) != 0) {
    (void)::munmap(p, size);
    return nullptr;
  }
  return p;
}

void release_executable(void* code, std::size_t size) noexcept {
  (void)::munmap(code, size);
}

#endif

}  // namespace velmor::os
