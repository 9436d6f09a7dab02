// Sizing the buffer of a whole picture. A picture of several megabytes is first touched when it is
// decoded or written into; on Linux its memory is offered to the kernel as huge pages before that,
// so a fresh buffer costs a few page faults instead of thousands (a cold run decodes one picture
// into fresh memory, and the faults cost as much as the decoding).
#pragma once

#include <cstddef>
#include <vector>

namespace velmor {

// Readies fresh memory at [data, data + bytes) for a picture: asks for huge pages over the whole
// 2 MiB blocks inside it, and maps a buffer of several megabytes ahead on the worker threads, a
// piece each (mapped in one call, a page costs less than when the writer faults it in), so that
// the fill or decode that follows only writes memory already there. Small buffers and other
// systems are left as they are. Advice only: nothing fails.
void prepare_picture_memory(void* data, std::size_t bytes);

// Has the C library's heap serve picture-sized blocks (below 32 MiB) from the heap and keep what is
// freed (up to 128 MiB at its top), for the whole process: by default each such block gets a
// mapping of its own, unmapped when freed, so every new picture would fault all its pages in
// afresh. Called by whatever makes pictures, before its first; later calls change nothing.
void keep_picture_blocks_in_heap();

// Resizes `buffer` to `count` elements, readying the new memory first. The elements are made as
// the vector's allocator makes them: zero for a plain vector, left unset by one that leaves them
// uncleared (PixelVector), for a producer that writes every one.
template <typename T, typename Allocator>
void size_picture_buffer(std::vector<T, Allocator>& buffer, std::size_t count) {
  if (count > buffer.capacity()) {
    std::vector<T, Allocator> fresh;
    fresh.reserve(count);
    prepare_picture_memory(fresh.data(), count * sizeof(T));
    buffer.swap(fresh);
  }
  buffer.clear();
  buffer.resize(count);
}

}  // namespace velmor
