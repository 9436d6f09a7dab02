/*
 * Streams a JSON report with its attachments embedded, without holding any encoded attachment
 * whole. Each file is read twice: report_file works out its checksum, whether it can go in as
 * text, and its escaped length, then ReportBody encodes it again while sending. The constructor
 * splits the report into literal and file parts and adds up the total size, and read drains a
 * pending buffer that produce refills part by part.
 */
#include "cli/support/report_body.hpp"

#include <algorithm>
#include <cstring>

#include "base/base64.hpp"
#include "base/json_write.hpp"
#include "base/utf8.hpp"
#include "cli/support/support_json.hpp"
#include "cli/support/support_zip.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kFilesAt = "{\n  \"attachments\": ";

// How much of `bytes` ends where a character ends: a lead byte in the last three whose character
// runs past the end is left out, to be joined by the bytes after it.
std::size_t whole_characters(std::string_view bytes) {
  // A tail of E2 82 stops at back = 2 with length 3, so both bytes are held back. Three
  // continuation bytes in a row end the loop and everything is kept, as after a complete four-byte
  // character.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// `text` escaped as inside a JSON string of the report, appended to `out`.
void append_escaped(std::string& out, std::string_view text) {
  const std::string quoted = support_json_string(text);
  out.append(quoted, 1, quoted.size() - 2);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The checksum covers every byte even after the text proves invalid, since produce compares it for
// base64 files too. Bytes left in `carry` at the end mean a character cut short, so the file is
// not text; an empty file is.
Result<ReportFile> report_file(std::string name, AttachmentBytes bytes, std::size_t piece) {
  ReportFile file{std::move(name), std::move(bytes)};
  std::string carry;
  bool valid = true;
  std::string escaped;
  std::uint32_t crc = 0;
  VELMOR_CHECK(file.bytes.each_piece(0, file.bytes.size(), piece, [&](std::string_view part) {
    crc = zip_crc(part, crc);
    if (!valid) return Status{};
    carry.append(part);
    const std::size_t whole = whole_characters(carry);
    const std::string_view complete = std::string_view(carry).substr(0, whole);
    valid = utf8_valid(complete);
    if (valid) {
      escaped.clear();
      append_escaped(escaped, complete);
      file.escaped += escaped.size();
    }
    carry.erase(0, whole);
    return Status{};
  }));
  file.crc = crc;
  file.text = valid && carry.empty();
  return file;
}

// Parts point into `files`, so that vector must outlive this object and stay unmoved.
// `without_files` must begin with kFilesAt and a two-character empty list, which is cut out here.
// A piece of at least 3 means every read moves forward.
ReportBody::ReportBody(const std::string& without_files, const std::vector<ReportFile>& files,
                       std::size_t piece)
    : piece_(std::max<std::size_t>(piece, 3)) {
  const std::string rest = without_files.substr(kFilesAt.size() + 2);
  if (files.empty()) {
    parts_.push_back({without_files});
  } else {
    std::string literal = std::string(kFilesAt) + "[\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const ReportFile& file = files[i];
      const std::string name = support_json_string(file.name);
      if (i > 0) literal += ",\n";
      literal += "    {\n";
      // Keys stay in alphabetical order, so "base64" goes before "name" and "text" after it.
      if (file.text) {
        literal += "      \"name\": " + name + ",\n      \"text\": \"";
        parts_.push_back({std::move(literal)});
        parts_.push_back({{}, &file});
        literal = "\"\n    }";
      } else {
        literal += "      \"base64\": \"";
        parts_.push_back({std::move(literal)});
        parts_.push_back({{}, &file});
        literal = "\",\n      \"name\": " + name + "\n    }";
      }
    }
    parts_.push_back({literal + "\n  ]" + rest});
  }
  for (const Part& part : parts_) {
    if (part.file == nullptr) {
      size_ += part.literal.size();
    } else {
      // Base64 turns each started group of three bytes into four characters: 4 bytes give (4 + 2)
      // / 3 * 4 = 8.
      size_ += part.file->text ? part.file->escaped : (part.file->bytes.size() + 2) / 3 * 4;
    }
  }
}

// Needs `part_` to be in range, which read checks. May leave `pending_` empty, as for an empty
// file.
Status ReportBody::produce() {
  pending_.clear();
  pending_at_ = 0;
  const Part& part = parts_[part_];
  if (part.file == nullptr) {
    pending_ = part.literal;
    ++part_;
    return {};
  }
  const ReportFile& file = *part.file;
  const std::uint64_t size = file.bytes.size();
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, size - file_at_));
  const std::size_t had = carry_.size();
  carry_.resize(had + n);
  VELMOR_CHECK(file.bytes.read_at(file_at_, std::span<char>(carry_.data() + had, n)));
  // Only the new bytes are summed; the carried ones were counted in the previous call.
  file_crc_ = zip_crc(std::string_view(carry_).substr(had), file_crc_);
  file_at_ += n;
  const bool last = file_at_ == size;
  // Checked before encoding, so a changed file fails before its last piece is handed out, though
  // earlier pieces may already be.
  if (last && file_crc_ != file.crc) {
    return Error(file.name + " changed while it was being sent");
  }
  std::size_t ready = 0;
  if (file.text) {
    ready = last ? carry_.size() : whole_characters(carry_);
    append_escaped(pending_, std::string_view(carry_).substr(0, ready));
  } else {
    // Only whole groups of three are encoded before the end, so padding can't land mid-stream: 5
    // bytes encode 3 and carry 2.
    ready = last ? carry_.size() : carry_.size() / 3 * 3;
    base64_encode_append(pending_, as_bytes(std::string_view(carry_).substr(0, ready)));
  }
  carry_.erase(0, ready);
  if (last) {
    ++part_;
    file_at_ = 0;
    file_crc_ = 0;
  }
  return {};
}

// Returns less than asked for only when the report has ended.
Result<std::size_t> ReportBody::read(std::span<char> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    if (pending_at_ == pending_.size()) {
      if (part_ == parts_.size()) break;
      VELMOR_CHECK(produce());
      continue;
    }
    const std::size_t n = std::min(into.size() - done, pending_.size() - pending_at_);
    std::memcpy(into.data() + done, pending_.data() + pending_at_, n);
    pending_at_ += n;
    done += n;
  }
  return done;
}

}  // namespace velmor::cli
