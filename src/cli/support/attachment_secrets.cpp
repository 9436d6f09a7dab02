#include "cli/support/attachment_secrets.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/zip_read.hpp"
#include "cli/support/support_zip.hpp"
#include "package/private_key_bytes.hpp"

namespace velmor::cli {

namespace {

// Unpacking is judged by how far it expands the attachment only once this much came out of it,
// so that a small file that packs well is never refused for it.
constexpr std::uint64_t kUnpackedBeforeJudged = std::uint64_t{64} << 20;
// More expansion than this, over everything unpacked from the attachment, is a bomb: deflate
// reaches at most about 1030 times (a run of zeros), a log of one line repeated without end stays
// near 520 for lines of 9 to 16 bytes and under 420 for longer ones, and real logs stay far
// below (5 to 20 times).
constexpr std::uint64_t kMostExpansion = 600;
// What a zip archive found inside another file may take in memory to be read by its directory,
// all such archives of one attachment together.
constexpr std::size_t kLargestHeldZips = std::size_t{32} << 20;
constexpr std::size_t kLargestZipDirectory = std::size_t{16} << 20;
// A key's DER document is at most some kilobytes (as holds_private_key reads them).
constexpr std::size_t kLargestDerKey = std::size_t{1} << 16;
// How many archives or compressions inside one another are looked into.
constexpr int kDeepest = 4;
constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kZipEndRecordBytes = 22;
constexpr std::size_t kZipLocalHeaderBytes = 30;
constexpr std::size_t kZipLongestComment = 65535;

constexpr std::string_view kHeldKey = " holds a private key";
constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemKeyEnd = "PRIVATE KEY-----";

struct Magic {
  std::string_view bytes;
  const char* name;
};

// Archives and compressions whose insides are not looked at here.
constexpr std::array<Magic, 4> kUnseenArchives{{
    {std::string_view("\xFD"
                      "7zXZ\x00",
                      6),
     "an xz archive"},
    {std::string_view("BZh", 3), "a bzip2 archive"},
    {std::string_view("\x28\xB5\x2F\xFD", 4), "a zstd archive"},
    {std::string_view("7z\xBC\xAF\x27\x1C", 6), "a 7z archive"},
}};

std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// What one attachment's check has come to, shared by every level inside it.
struct Check {
  std::size_t piece = kCheckPiece;
  std::uint64_t read = 0;      // the attachment's own bytes read so far
  std::uint64_t unpacked = 0;  // bytes unpacked at every level together
  std::size_t held_zips_left = kLargestHeldZips;
  std::optional<std::string> refusal;
  std::optional<Error> failure;  // a read of the file that failed

  bool going() const { return !refusal && !failure; }
  // Always false, so that a refusal ends what is being read.
  bool refuse(std::string why) {
    if (going()) refusal = std::move(why);
    return false;
  }
  // Counts bytes that came out of unpacking `what`; false when that went past any log's expansion.
  bool count_unpacked(std::size_t n, const char* what) {
    unpacked += n;
    if (unpacked > kUnpackedBeforeJudged &&
        unpacked > kMostExpansion * std::max<std::uint64_t>(read, 1)) {
      return refuse(std::string(" is ") + what + " that unpacks to more than " +
                    std::to_string(kMostExpansion) +
                    " times its size, which no log does, so it is not checked for private keys");
    }
    return true;
  }
};

// A PEM key's first line ("-----BEGIN ... PRIVATE KEY-----") found in text that comes in pieces:
// after a "-----BEGIN " the rest of its line is looked through for the key's mark. Between pieces
// it keeps only the bytes that could be the start of a mark cut in two.
class PemWindow {
 public:
  bool found_in(std::string_view piece) {
    window_.append(piece);
    std::size_t at = 0;
    for (;;) {
      if (in_begin_line_) {
        const std::size_t line_end = window_.find('\n', at);
        const std::size_t mark = window_.find(kPemKeyEnd, at);
        if (mark != std::string::npos && (line_end == std::string::npos || mark < line_end)) {
          return true;
        }
        if (line_end == std::string::npos) {
          at = std::max(at, keep_from(kPemKeyEnd));
          break;
        }
        in_begin_line_ = false;
        at = line_end + 1;
      } else {
        const std::size_t begin = window_.find(kPemBegin, at);
        if (begin == std::string::npos) {
          at = std::max(at, keep_from(kPemBegin));
          break;
        }
        in_begin_line_ = true;
        at = begin + kPemBegin.size();
      }
    }
    window_.erase(0, at);
    return false;
  }

 private:
  // Where a mark that the window's end cuts short could begin.
  std::size_t keep_from(std::string_view mark) const {
    return window_.size() >= mark.size() ? window_.size() - (mark.size() - 1) : 0;
  }

  std::string window_;
  bool in_begin_line_ = false;
};

// What a stream holds, once its first bytes have told: an archive or compression to look into.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual bool take(std::string_view bytes) = 0;
  virtual bool end() = 0;
};

// One stream of bytes at one level: the attachment itself, what a compression unpacks to, or one
// file of an archive. Looked through for keys as it comes, and into when its first bytes show an
// archive or a compression.
class Stream {
 public:
  // `whole` is the attachment when this stream is all of it, so a zip is read from it directly.
  Stream(Check& check, int depth, const AttachmentBytes* whole = nullptr)
      : check_(check), depth_(depth), whole_(whole) {}

  bool take(std::string_view bytes);
  bool end();

 private:
  std::unique_ptr<Decoder> decoder_for(std::string_view first);

  Check& check_;
  int depth_;
  const AttachmentBytes* whole_;
  PemWindow pem_;
  std::string head_;  // the first bytes, for telling what the stream is and for a DER key
  std::uint64_t seen_ = 0;
  bool told_ = false;
  std::unique_ptr<Decoder> decoder_;
};

Status stop_reading() {
  return Error("refused");
}

// Feeds `count` bytes of `bytes` from `offset` to `stream`; a refusal stops it quietly, a failed
// read is kept in the check.
bool feed(Check& check, Stream& stream, const AttachmentBytes& bytes, std::uint64_t offset,
          std::uint64_t count) {
  Status read = bytes.each_piece(offset, count, check.piece, [&](std::string_view piece) {
    return stream.take(piece) ? Status{} : stop_reading();
  });
  if (!read.ok() && check.going()) check.failure = std::move(read).error();
  return check.going() && stream.end();
}

// A gzip file (its members one after another) or a zip file's deflated bytes, unpacked a piece at
// a time into the stream of what they hold.
class Inflating final : public Decoder {
 public:
  Inflating(Check& check, int depth, bool gzip)
      : check_(check),
        gzip_(gzip),
        what_(gzip ? "a gzip file" : "a zip archive"),
        inner_(check, depth + 1),
        out_(check.piece, '\0') {
    // 16 on top of the window bits reads a gzip header; negative bits read raw deflate.
    started_ = inflateInit2(&stream_, gzip ? 15 + 16 : -MAX_WBITS) == Z_OK;
  }
  ~Inflating() override {
    if (started_) inflateEnd(&stream_);
  }

  bool take(std::string_view bytes) override {
    if (!started_) return broken("zlib could not start inflating");
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    while (stream_.avail_in > 0 || produced_all_room_) {
      if (ended_) {
        // Another gzip member may follow; a deflate stream's own end is the end of it.
        if (!gzip_) return true;
        if (inflateReset(&stream_) != Z_OK) return broken("zlib could not go on");
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = out_.size() - stream_.avail_out;
      produced_all_room_ = stream_.avail_out == 0;
      if (produced > 0 && (!check_.count_unpacked(produced, what_) ||
                           !inner_.take(std::string_view(out_.data(), produced)))) {
        return false;
      }
      if (status == Z_STREAM_END) {
        ended_ = true;
        produced_all_room_ = false;
      } else if (status == Z_BUF_ERROR && stream_.avail_in == 0) {
        break;
      } else if (status != Z_OK) {
        return broken(stream_.msg != nullptr ? stream_.msg : "its compressed data is damaged");
      }
    }
    return true;
  }

  bool end() override {
    if (!ended_) return broken("its compressed data is cut short");
    return inner_.end();
  }

 private:
  bool broken(const char* why) {
    return check_.refuse(std::string(" is ") + what_ +
                         " that cannot be unpacked to be checked for private keys (" + why + ")");
  }

  Check& check_;
  bool gzip_;
  const char* what_;
  Stream inner_;
  std::string out_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  bool produced_all_room_ = false;  // the last call filled its room, so more may be waiting
};

// The size a tar header gives in octal; none when it is not a number.
std::optional<std::uint64_t> tar_size(std::string_view header) {
  const std::string_view field = header.substr(124, 12);
  std::uint64_t size = 0;
  bool digits = false;
  for (const char c : field) {
    if (c == ' ' || c == '\0') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    size = size * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  return size;
}

// A tar archive: each entry's bytes are a stream of their own. A broken archive is looked at as
// far as it goes, and one cut short gives its last entry as far as it came.
class TarEntries final : public Decoder {
 public:
  TarEntries(Check& check, int depth) : check_(check), depth_(depth) {}

  bool take(std::string_view bytes) override {
    while (!bytes.empty() && !finished_) {
      if (entry_ != nullptr && left_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
        if (!entry_->take(bytes.substr(0, n))) return false;
        bytes.remove_prefix(n);
        left_ -= n;
        if (left_ == 0 && !close_entry()) return false;
      } else if (padding_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(padding_, bytes.size()));
        bytes.remove_prefix(n);
        padding_ -= n;
      } else {
        const std::size_t n = std::min(kTarBlock - header_.size(), bytes.size());
        header_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (header_.size() == kTarBlock && !open_entry()) return false;
      }
    }
    return true;
  }

  bool end() override { return entry_ == nullptr || close_entry(); }

 private:
  bool open_entry() {
    const std::optional<std::uint64_t> size = tar_size(header_);
    if (header_.find_first_not_of('\0') == std::string::npos || !size) {
      finished_ = true;
      return true;
    }
    header_.clear();
    entry_ = std::make_unique<Stream>(check_, depth_ + 1);
    left_ = *size;
    padding_ = (kTarBlock - *size % kTarBlock) % kTarBlock;
    return left_ > 0 || close_entry();
  }

  bool close_entry() {
    const bool ok = entry_->end();
    entry_.reset();
    return ok;
  }

  Check& check_;
  int depth_;
  std::string header_;
  std::unique_ptr<Stream> entry_;
  std::uint64_t left_ = 0;
  std::uint64_t padding_ = 0;
  bool finished_ = false;
};

// Each file of a zip archive, found by its directory and read from `zip` as a stream of its own.
bool zip_files_pass(Check& check, int depth, const AttachmentBytes& zip) {
  const std::string unseen = " is a zip archive whose files cannot be checked for private keys";
  const auto unseen_because = [&](const std::string& why) {
    return check.refuse(unseen + " (" + why + ")");
  };
  const auto read = [&](std::uint64_t offset, std::size_t size, std::string& into) {
    into.assign(size, '\0');
    Status done = zip.read_at(offset, into);
    if (done.ok()) return true;
    check.failure = std::move(done).error();
    return false;
  };
  const std::uint64_t size = zip.size();
  const std::size_t tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(size, kZipEndRecordBytes + kZipLongestComment));
  std::string tail;
  if (!read(size - tail_size, tail_size, tail)) return false;
  std::optional<std::size_t> end;
  for (std::size_t at = tail_size >= kZipEndRecordBytes ? tail_size - kZipEndRecordBytes + 1 : 0;
       at-- > 0;) {
    if (le32(tail, at) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (!end) return unseen_because("no end of the archive's directory was found");
  const std::uint32_t directory_size = le32(tail, *end + 12);
  const std::uint32_t directory_at = le32(tail, *end + 16);
  if (directory_size > kLargestZipDirectory) return unseen_because("its directory is too large");
  if (directory_at > size || size - directory_at < directory_size) {
    return unseen_because("the archive's directory is damaged");
  }
  // The directory alone, followed by its end record with the directory at offset 0 and no
  // comment, reads as the archive's directory does: the files' offsets stay the archive's own.
  std::string directory;
  if (!read(directory_at, directory_size, directory)) return false;
  std::string record = tail.substr(*end, kZipEndRecordBytes);
  record.replace(16, 4, std::string(4, '\0'));
  record.replace(20, 2, std::string(2, '\0'));
  Result<std::vector<ZipMember>> members = zip_members(directory + record);
  if (!members.ok()) return unseen_because(members.error().text());
  for (const ZipMember& member : *members) {
    if (member.encrypted) return unseen_because("`" + member.name + "` is encrypted");
    std::string local;
    if (member.local > size || size - member.local < kZipLocalHeaderBytes) {
      return unseen_because("the archive's file `" + member.name + "` is damaged");
    }
    if (!read(member.local, kZipLocalHeaderBytes, local)) return false;
    if (le32(local, 0) != 0x04034b50) {
      return unseen_because("the archive's file `" + member.name + "` is damaged");
    }
    const std::uint64_t data =
        std::uint64_t{member.local} + kZipLocalHeaderBytes + le16(local, 26) + le16(local, 28);
    if (data > size || size - data < member.packed) {
      return unseen_because("the archive's file `" + member.name + "` is cut short");
    }
    if (member.method != 0 && member.method != 8) {
      return unseen_because("`" + member.name + "` is packed by compression method " +
                            std::to_string(member.method));
    }
    if (member.method == 0) {
      Stream file(check, depth + 1);
      if (!feed(check, file, zip, data, member.packed)) return false;
      continue;
    }
    // Deflated: unpacked into the file's stream as it is read.
    Inflating unpacking(check, depth, false);
    Status read_all = zip.each_piece(data, member.packed, check.piece, [&](std::string_view piece) {
      return unpacking.take(piece) ? Status{} : stop_reading();
    });
    if (!read_all.ok() && check.going()) check.failure = std::move(read_all).error();
    if (!check.going() || !unpacking.end()) return false;
  }
  return true;
}

// A zip archive that is the whole attachment: read from the file once the stream has passed.
class ZipOfTheFile final : public Decoder {
 public:
  ZipOfTheFile(Check& check, int depth, const AttachmentBytes& zip)
      : check_(check), depth_(depth), zip_(zip) {}
  bool take(std::string_view) override { return true; }
  bool end() override { return zip_files_pass(check_, depth_, zip_); }

 private:
  Check& check_;
  int depth_;
  const AttachmentBytes& zip_;
};

// A zip archive inside another file: held in memory, within what the attachment may hold, to be
// read by its directory at its end.
class ZipHeld final : public Decoder {
 public:
  ZipHeld(Check& check, int depth) : check_(check), depth_(depth) {}
  bool take(std::string_view bytes) override {
    if (bytes.size() > check_.held_zips_left) {
      return check_.refuse(" holds a zip archive too large to be checked for private keys inside " +
                           std::string("another archive (all such together may take ") +
                           std::to_string(kLargestHeldZips >> 20) + " MiB)");
    }
    check_.held_zips_left -= bytes.size();
    bytes_.append(bytes);
    return true;
  }
  bool end() override {
    const AttachmentBytes zip = AttachmentBytes::held(std::move(bytes_));
    return zip_files_pass(check_, depth_, zip);
  }

 private:
  Check& check_;
  int depth_;
  std::string bytes_;
};

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

bool is_zip(std::string_view bytes) {
  return bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
         bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

// A tar archive's header block: "ustar" at offset 257.
bool is_tar(std::string_view bytes) {
  return bytes.size() >= kTarBlock && bytes.substr(257, 5) == "ustar";
}

std::unique_ptr<Decoder> Stream::decoder_for(std::string_view first) {
  for (const Magic& magic : kUnseenArchives) {
    if (first.starts_with(magic.bytes)) {
      check_.refuse(std::string(" is ") + magic.name +
                    ", whose files cannot be checked for private keys here");
      return nullptr;
    }
  }
  const bool gzip = is_gzip(first);
  const bool zip = is_zip(first);
  if (!gzip && !zip && !is_tar(first)) return nullptr;
  if (depth_ >= kDeepest) {
    check_.refuse(" holds archives too deep inside one another to be checked for private keys");
    return nullptr;
  }
  if (gzip) return std::make_unique<Inflating>(check_, depth_, true);
  if (!zip) return std::make_unique<TarEntries>(check_, depth_);
  if (whole_ != nullptr) return std::make_unique<ZipOfTheFile>(check_, depth_, *whole_);
  return std::make_unique<ZipHeld>(check_, depth_);
}

bool Stream::take(std::string_view bytes) {
  if (pem_.found_in(bytes)) return check_.refuse(std::string(kHeldKey));
  const std::uint64_t before = seen_;
  seen_ += bytes.size();
  if (head_.size() <= kLargestDerKey) {
    head_.append(bytes.substr(0, std::min(bytes.size(), kLargestDerKey + 1 - head_.size())));
  }
  if (told_) return decoder_ == nullptr || decoder_->take(bytes);
  if (seen_ < kTarBlock) return true;
  // Enough has come to tell what the stream is: what came before this piece is all in the head.
  told_ = true;
  decoder_ = decoder_for(head_);
  if (!check_.going()) return false;
  if (decoder_ == nullptr) return true;
  return decoder_->take(std::string_view(head_).substr(0, static_cast<std::size_t>(before))) &&
         decoder_->take(bytes);
}

bool Stream::end() {
  if (!told_) {
    told_ = true;
    decoder_ = decoder_for(head_);
    if (!check_.going()) return false;
    if (decoder_ != nullptr && !decoder_->take(head_)) return false;
  }
  // A key's DER document, a SEQUENCE, is the whole stream (its PEM form was looked for as it came).
  if (seen_ <= kLargestDerKey && !head_.empty() && static_cast<unsigned char>(head_[0]) == 0x30 &&
      holds_private_key(head_)) {
    return check_.refuse(std::string(kHeldKey));
  }
  return decoder_ == nullptr || decoder_->end();
}

}  // namespace

Result<std::optional<std::string>> attachment_refusal(const AttachmentBytes& bytes,
                                                      std::size_t piece, std::uint32_t* read_crc) {
  Check check;
  check.piece = std::max<std::size_t>(piece, 1);
  Stream whole(check, 0, &bytes);
  std::uint32_t crc = 0;
  Status read = bytes.each_piece(0, bytes.size(), check.piece, [&](std::string_view part) {
    check.read += part.size();
    if (read_crc != nullptr) crc = zip_crc(part, crc);
    return whole.take(part) ? Status{} : stop_reading();
  });
  if (!read.ok() && check.going()) return std::move(read).error();
  if (read_crc != nullptr) *read_crc = crc;
  if (check.going()) whole.end();
  if (check.failure) return *std::move(check.failure);
  return check.refusal;
}

std::optional<std::string> attachment_refusal(std::string_view bytes, std::size_t piece) {
  const AttachmentBytes held = AttachmentBytes::held(std::string(bytes));
  Result<std::optional<std::string>> refused = attachment_refusal(held, piece);
  return refused.ok() ? *refused : std::optional<std::string>(refused.error().text());
}

}  // namespace velmor::cli
