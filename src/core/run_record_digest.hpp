// The digest text of a pipeline file's bytes ("sha256:" and 64 lower-case hex digits), which a
// run record keeps to tell later whether the file has changed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// "sha256:" followed by the SHA-256 digest of the bytes in lower-case hex.
std::string run_record_digest(std::string_view bytes);

// The digest text of a whole file, or the failure to read it.
Result<std::string> run_record_file_digest(const std::filesystem::path& path);

}  // namespace velmor
