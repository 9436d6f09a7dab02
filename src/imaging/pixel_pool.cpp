#include "imaging/pixel_pool.hpp"

#include <cstdint>
#include <mutex>

#include "base/picture_buffer.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {
namespace {

struct Pool {
  std::mutex lock;
  std::size_t bytes = 0;
  std::vector<PixelVector> kept;
};

Pool& pool() {
  static Pool* const p = new Pool();  // never destroyed: buffers die after static destructors
  return *p;
}

// Picture buffers that end up owned by frames die with them, outside the pool; held in the heap
// (up to its trim bound), the next frame's buffers reuse pages already mapped. The bytes of
// frames that die come back here too, so the next picture of the size reuses them.
void keep_freed_pictures_in_process() {
  static const bool done = [] {
    keep_picture_blocks_in_heap();
    Frame::set_bytes_return(&recycle_pixel_buffer);
    return true;
  }();
  (void)done;
}

}  // namespace

PixelVector take_pixel_buffer(std::size_t bytes) {
  keep_freed_pictures_in_process();
  if (bytes >= kPooledBufferMinBytes) {
    Pool& p = pool();
    const std::lock_guard hold(p.lock);
    if (p.bytes == bytes && !p.kept.empty()) {
      PixelVector buffer = std::move(p.kept.back());
      p.kept.pop_back();
      return buffer;
    }
  }
  PixelVector fresh;
  size_picture_buffer(fresh, bytes);
  return fresh;
}

void recycle_pixel_buffer(PixelVector&& buffer) {
  if (buffer.size() < kPooledBufferMinBytes) return;
  PixelVector dropped;
  std::vector<PixelVector> released;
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
