// Whether an attachment's bytes may go into a support report: a private key is known by its bytes
// in a file as it is, in a tar or zip archive, and inside gzip compression (of any of these, to a
// few levels); an archive whose insides cannot be looked at (xz, bzip2, zstd, 7z, an encrypted or
// damaged zip) is refused rather than sent unseen, and so is compression that unpacks to far more
// than any log does (a bomb).
//
// Everything is read as a stream, a piece at a time: what is unpacked passes through a window that
// keeps only the few bytes a key's first line can span between two pieces, so a big log, plain or
// gzipped, is checked whole within a little memory. A zip archive is read by its directory: from
// the file itself when the attachment is one, held in memory (within a bound) when it lies inside
// another archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cli/support/attachment_bytes.hpp"

namespace velmor::cli {

// The size of the pieces an attachment is read and unpacked in.
inline constexpr std::size_t kCheckPiece = std::size_t{64} * 1024;

// Why the bytes stay out of a report, as the end of a sentence about the file (" holds a private
// key"); none when they may go. A failure is a read of the file that failed. `read_crc`, when
// given, gets the ZIP CRC-32 of the bytes as they were read (of all of them when none is refused),
// so that what is sent can be held to what was checked.
Result<std::optional<std::string>> attachment_refusal(const AttachmentBytes& bytes,
                                                      std::size_t piece = kCheckPiece,
                                                      std::uint32_t* read_crc = nullptr);
// The same for bytes in memory.
std::optional<std::string> attachment_refusal(std::string_view bytes,
                                              std::size_t piece = kCheckPiece);

}  // namespace velmor::cli
