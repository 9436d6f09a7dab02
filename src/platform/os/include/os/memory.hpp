// Memory as the system hands it out: wiping a secret, advice on fresh memory about to be filled,
// how the C library's heap keeps large blocks, address space reserved ahead of its use, and
// machine code made at run time.
#pragma once

#include <cstddef>

namespace velmor::os {

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not leave out.
void wipe_secret(void* data, std::size_t size) noexcept;

// Asks the system to back the whole 2 MiB blocks inside [data, data + size) with huge pages.
// Advice only: where the system has no such thing, nothing happens.
void offer_huge_pages(void* data, std::size_t size) noexcept;

// Whether populate_for_writing maps memory ahead here (Linux with MADV_POPULATE_WRITE).
bool can_populate_for_writing() noexcept;
// Maps the pages of [data, data + size) for writing now rather than at the first write to each.
// Advice only: a refusal leaves the pages to be mapped as they are written.
void populate_for_writing(void* data, std::size_t size) noexcept;

// Has the C library's heap serve blocks below `own_mapping_from` bytes from the heap rather than
// from a mapping of their own (unmapped again when freed), and hand freed memory back to the system
// only once more than `trim_from` bytes lie free at its top: blocks of that size that are freed and
// taken again reuse pages already mapped. Where the heap has no such settings nothing changes.
void keep_large_blocks_in_heap(std::size_t own_mapping_from, std::size_t trim_from) noexcept;

// Hands the heap's free memory back to the system, from every thread's part of it, after a
// passing need for much (glibc's malloc_trim); elsewhere nothing happens.
void give_back_free_memory() noexcept;

// Address space for a block that grows in place: reserved whole, nothing in it may be touched, and
// it takes no memory or swap until a part is made accessible (Linux: an anonymous private mapping
// without access and without swap reserved; Windows: VirtualAlloc with MEM_RESERVE). The start, or
// nullptr when the system refuses.
void* reserve_address_space(std::size_t size) noexcept;
// Makes [data, data + size), inside a reservation, readable and writable; its bytes are zero until
// written. Whether it was done (a refusal when memory runs out).
bool make_accessible(void* data, std::size_t size) noexcept;
// Gives back a whole reservation of `size` bytes at `data`, as reserve_address_space made it.
void release_address_space(void* data, std::size_t size) noexcept;

// A copy of `size` bytes of machine code in pages of its own that can be run and never written
// again: written while not executable, then switched to read and execute, so no page is ever
// writable and executable at once. The copy's start, or nullptr when the system refuses.
void* map_executable(const void* code, std::size_t size) noexcept;
// Gives back what map_executable made of `size` bytes at `code`.
void release_executable(void* code, std::size_t size) noexcept;

}  // namespace velmor::os
