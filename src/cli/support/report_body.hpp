// A support report's request body made as it is sent: the files' bytes are read from them a piece
// at a time and written into the JSON text on the fly (escaped as a JSON string, or in Base64), so
// a big attachment never stands in memory whole, and the text is the same, byte for byte, as the
// whole body written at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/support/attachment_bytes.hpp"
#include "cli/support/attachment_secrets.hpp"

namespace velmor::cli {

// One file of a report with what one reading of it found.
struct ReportFile {
  std::string name;
  AttachmentBytes bytes;
  std::uint32_t crc = 0;      // the ZIP CRC-32 of the bytes
  bool text = false;          // valid UTF-8: sent as `text`, else as `base64`
  std::uint64_t escaped = 0;  // the size of the bytes written inside a JSON string, when text
};

// Reads the bytes once, a piece at a time, for their CRC-32, whether they are UTF-8 and how long
// they are as JSON text.
Result<ReportFile> report_file(std::string name, AttachmentBytes bytes,
                               std::size_t piece = kCheckPiece);

// The pieces of a file that change while it is sent are refused: what was read again must be what
// was read first (its CRC-32).
class ReportBody {
 public:
  // `without_files` is the pretty body with an empty attachment list, which begins
  // `{\n  "attachments": [],\n`; the files' objects take the place of that `[]`.
  ReportBody(const std::string& without_files, const std::vector<ReportFile>& files,
             std::size_t piece = kCheckPiece);

  // The whole body's size in bytes.
  std::uint64_t size() const { return size_; }
  // Fills `into` with the next bytes; fewer than it has room for only at the end (0 then).
  Result<std::size_t> read(std::span<char> into);

 private:
  struct Part {
    std::string literal;               // bytes as they are, or
    const ReportFile* file = nullptr;  // a file's bytes as its member's value
  };
  Status produce();

  std::vector<Part> parts_;
  std::size_t piece_;
  std::uint64_t size_ = 0;
  std::size_t part_ = 0;        // the part being produced
  std::uint64_t file_at_ = 0;   // how far into that part's file
  std::uint32_t file_crc_ = 0;  // of what was read of it so far
  std::string carry_;           // a file's bytes read but not yet written: a cut character, or
                                // the last one or two bytes of a Base64 group
  std::string pending_;
  std::size_t pending_at_ = 0;
};

}  // namespace velmor::cli
