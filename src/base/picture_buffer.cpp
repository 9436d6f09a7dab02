#include "base/picture_buffer.hpp"

#include <algorithm>
#include <cstdint>

#include "base/worker_pool.hpp"
#include "os/memory.hpp"

namespace velmor {
namespace {

void map_ahead(std::uintptr_t start, std::size_t bytes) {
  if (!os::can_populate_for_writing()) return;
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
    os::populate_for_writing(reinterpret_cast<void*>(from), to - from);
    return ok();
  });
}

}  // namespace

void keep_picture_blocks_in_heap() {
  static const bool done = [] {
    os::keep_large_blocks_in_heap(std::size_t{32} << 20, std::size_t{128} << 20);
    return true;
  }();
  (void)done;
}

void prepare_picture_memory(void* data, std::size_t bytes) {
  if (data == nullptr) return;
  os::offer_huge_pages(data, bytes);
  map_ahead(reinterpret_cast<std::uintptr_t>(data), bytes);
}

}  // namespace velmor
