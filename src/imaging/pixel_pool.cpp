#include "imaging/pixel_pool.hpp"

#include <malloc.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "base/picture_buffer.hpp"
#include "base/worker_pool.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {
namespace {

struct Pool {
  std::mutex lock;
  std::size_t bytes = 0;
  std::vector<std::vector<std::uint8_t>> kept;
};

Pool& pool() {
  static Pool* const p = new Pool();  // never destroyed: buffers die after static destructors
  return *p;
}

// Picture buffers that end up owned by frames die with them, outside the pool. By default the C
// library gives allocations of this size their own mapping and unmaps them when freed, so each
// frame would touch all its pages afresh; held in the heap instead (up to the trim bound), the
// next frame's buffers reuse pages already mapped.
// The bytes of frames that die come back here too, so the next picture of the size reuses them.
void keep_freed_pictures_in_process() {
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    Frame::set_bytes_return(&recycle_pixel_buffer);
    return true;
  }();
  (void)done;
}

// Fresh memory is mapped page by page as it is first written, and the system clears each page
// then: for a picture of several megabytes that costs more than filling it. The pages are mapped
// ahead on the worker threads, a piece each, so the fill below only writes memory already there.
void map_ahead(std::uint8_t* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kPiece = std::size_t{2} << 20;
  constexpr std::size_t kPage = 4096;
  if (bytes < 2 * kPiece) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  const std::size_t pieces = (end - begin + kPiece - 1) / kPiece;
  run_on_worker_pool(pieces, worker_count(), [&](std::size_t i) {
    const std::uintptr_t from = begin + i * kPiece;
    const std::uintptr_t to = std::min<std::uintptr_t>(from + kPiece, end);
    // Advice only: where the system cannot map ahead, the fill maps the pages as before.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

std::vector<std::uint8_t> take_pixel_buffer(std::size_t bytes) {
  keep_freed_pictures_in_process();
  if (bytes >= kPooledBufferMinBytes) {
    Pool& p = pool();
    const std::lock_guard hold(p.lock);
    if (p.bytes == bytes && !p.kept.empty()) {
      std::vector<std::uint8_t> buffer = std::move(p.kept.back());
      p.kept.pop_back();
      return buffer;
    }
  }
  std::vector<std::uint8_t> fresh;
  fresh.reserve(bytes);
  advise_huge_pages(fresh.data(), bytes);
  map_ahead(fresh.data(), bytes);
  fresh.resize(bytes);
  return fresh;
}

void recycle_pixel_buffer(std::vector<std::uint8_t>&& buffer) {
  if (buffer.size() < kPooledBufferMinBytes) return;
  std::vector<std::uint8_t> dropped;
  std::vector<std::vector<std::uint8_t>> released;
  {
    Pool& p = pool();
    const std::lock_guard hold(p.lock);
    if (p.bytes != buffer.size()) {
      released.swap(p.kept);
      p.bytes = buffer.size();
    }
    if (p.kept.size() < kPooledBufferCount)
      p.kept.push_back(std::move(buffer));
    else
      dropped = std::move(buffer);
  }
  // Freed outside the lock.
}

std::size_t pooled_pixel_buffers() {
  Pool& p = pool();
  const std::lock_guard hold(p.lock);
  return p.kept.size();
}

}  // namespace velmor::imaging
