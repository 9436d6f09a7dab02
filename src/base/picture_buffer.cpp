#include "base/picture_buffer.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/worker_pool.hpp"

namespace velmor {
namespace {

void advise_huge_pages(std::uintptr_t begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

void map_ahead(std::uintptr_t start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kPiece = std::size_t{2} << 20;
  constexpr std::size_t kPage = 4096;
  if (bytes < 2 * kPiece) return;
  const std::uintptr_t begin = start & ~(kPage - 1);
  const std::uintptr_t end = start + bytes;
  const std::size_t pieces = (end - begin + kPiece - 1) / kPiece;
  // Where the system cannot map ahead, or refuses the threads to do it, the fill maps the pages
  // as it writes them.
  (void)run_on_worker_pool(pieces, worker_count(), [&](std::size_t i) {
    const std::uintptr_t from = begin + i * kPiece;
    const std::uintptr_t to = std::min<std::uintptr_t>(from + kPiece, end);
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    return ok();
  });
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace

void prepare_picture_memory(void* data, std::size_t bytes) {
  if (data == nullptr) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  advise_huge_pages(begin, bytes);
  map_ahead(begin, bytes);
}

}  // namespace velmor
