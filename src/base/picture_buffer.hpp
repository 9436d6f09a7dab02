// Sizing the buffer of a whole picture. A picture of several megabytes is first touched when it is
// zero-filled or decoded into; on Linux its memory is offered to the kernel as huge pages before
// that, so a fresh buffer costs a few page faults instead of thousands (a cold run decodes one
// picture into fresh memory, and the faults cost as much as the decoding).
#pragma once

#include <cstddef>
#include <vector>

namespace velmor {

// Asks for huge pages over the whole 2 MiB blocks inside [data, data + bytes); small buffers and
// other systems are left as they are. Advice only: nothing fails.
void advise_huge_pages(void* data, std::size_t bytes);

// Resizes `buffer` to `count` zero-filled elements, advising huge pages for the new memory.
template <typename T>
void size_picture_buffer(std::vector<T>& buffer, std::size_t count) {
  if (count > buffer.capacity()) {
    std::vector<T> fresh;
    fresh.reserve(count);
    advise_huge_pages(fresh.data(), count * sizeof(T));
    buffer.swap(fresh);
  }
  buffer.assign(count, T{});
}

}  // namespace velmor
