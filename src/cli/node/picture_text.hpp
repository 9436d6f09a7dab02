// How the node commands write a picture's path: forward slashes, the canonical form when the file
// exists, and relative to the inspection folder when the picture lies inside it.
#pragma once

#include <filesystem>
#include <string>

namespace velmor::cli {

// The path made absolute and canonical when it exists (the path unchanged otherwise), without the
// `\\?\` prefix, every `\` written as `/`.
std::string path_text(const std::filesystem::path& path);

// path_text of the path, with path_text of `base` and the "/" after it cut off its beginning when
// the path lies inside `base`.
std::string picture_text_in_project(const std::filesystem::path& base,
                                    const std::filesystem::path& path);

}  // namespace velmor::cli
