// Setting when a file was last read and changed, to the nanosecond where the system keeps that
// much (Windows keeps steps of 100 ns).
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmor::os {

// Sets the file's access and modification times to `ns_since_1970` (nanoseconds since
// 1970-01-01 UTC): 0 or the errno-style number of the refusal.
int set_file_times(const std::filesystem::path& path, std::int64_t ns_since_1970);

}  // namespace velmor::os
