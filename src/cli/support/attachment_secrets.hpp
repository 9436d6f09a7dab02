// Whether an attachment's bytes may go into a support report: a private key is known by its bytes
// in a file as it is, in a tar or zip archive, and inside gzip compression (of any of these, to a
// few levels); an archive whose insides cannot be looked at (xz, bzip2, zstd, 7z, an encrypted or
// damaged zip, or compressed files that together unpack past a bound) is refused rather than sent
// unseen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::cli {

// Why the bytes stay out of a report, as the end of a sentence about the file (" holds a private
// key"); none when they may go.
std::optional<std::string> attachment_refusal(std::string_view bytes);

}  // namespace velmor::cli
