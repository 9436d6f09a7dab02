// A picture attached to an assistant's prompt, read from the file `--image` names.
#pragma once

#include <string>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// The file's bytes in Base64 with the media type its extension names (png, jpg/jpeg, gif, webp,
// in any case). The file is read first, so a missing file is reported as missing whatever its
// name; the usage error of an unreadable file or of any other kind of file.
Result<AssistImage> read_assist_image(const std::string& path);

}  // namespace velmor::cli
