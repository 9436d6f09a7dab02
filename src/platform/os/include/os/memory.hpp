// Memory as the system hands it out: wiping a secret, and advice on fresh memory about to be
// filled.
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

}  // namespace velmor::os
