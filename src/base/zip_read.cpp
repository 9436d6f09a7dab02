/*
 * Reads zip archives held in memory and inflates packed bytes under a size bound. zip_members
 * finds the end record, walks the central directory from it and returns the entries;
 * zip_member_data takes one entry with the same archive and returns its bytes still packed.
 * unpack_bounded depends on neither: the caller hands it packed bytes and names their compression.
 * Offsets and lengths read from an archive are compared with its size before the bytes they point
 * to are read.
 */
#include "base/zip_read.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

namespace velmor {
namespace {

constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kLongestComment = 65535;
constexpr std::size_t kRoomAtOnce = std::size_t{64} << 20;

// The caller must have checked that four bytes exist at `at`, since indexing the view checks
// nothing. The unsigned char cast keeps a byte such as 0x80 from sign-extending into the higher
// ones.
std::uint32_t le32(std::string_view b, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(b[i])}; };
  return byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16) | (byte(at + 3) << 24);
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The end of central directory record: 22 bytes and a comment of up to 65,535, read from the end.
std::optional<std::size_t> end_record(std::string_view archive) {
  if (archive.size() < kEndRecordBytes) return std::nullopt;
  const std::size_t last = archive.size() - kEndRecordBytes;
  const std::size_t lowest = last > kLongestComment ? last - kLongestComment : 0;
  // The decrement follows the comparison, so both `last` and `lowest` are tried and the body never
  // sees a wrapped index: a 100-byte archive is searched from 78 down to 0.
  for (std::size_t at = last + 1; at-- > lowest;) {
    if (le32(archive, at) == kEndRecord) return at;
  }
  return std::nullopt;
}

// Appends without letting the string's room grow past `limit`, as doubling would.
void append_within(std::string& out, const char* bytes, std::size_t count, std::size_t limit) {
  const std::size_t needed = out.size() + count;
  if (needed > out.capacity()) {
    // With 64 MiB of room, a limit of 100 MiB and one byte more needed, doubling would ask for 128
    // MiB and this reserves 100. The caller must keep `needed` within `limit`, or the append grows
    // the string by itself.
    out.reserve(std::min(limit, std::max(needed, out.capacity() * 2)));
  }
  out.append(bytes, count);
}

}  // namespace

Result<std::vector<ZipMember>> zip_members(std::string_view archive) {
  const std::optional<std::size_t> end = end_record(archive);
  if (!end) return Error("no end of the archive's directory was found");
  const std::uint16_t entries = le16(archive, *end + 10);
  std::size_t at = le32(archive, *end + 16);
  std::vector<ZipMember> members;
  members.reserve(entries);
  for (std::uint16_t i = 0; i < entries; ++i) {
    // The first test keeps the unsigned subtraction in the second from wrapping, and the second
    // makes every fixed field read below lie inside the archive.
    if (at > archive.size() || archive.size() - at < kCentralHeaderBytes ||
        le32(archive, at) != kCentralHeader) {
      return Error("the archive's directory is damaged");
    }
    ZipMember member;
    member.encrypted = (le16(archive, at + 8) & 1U) != 0;
    member.method = le16(archive, at + 10);
    member.packed = le32(archive, at + 20);
    member.unpacked = le32(archive, at + 24);
    member.local = le32(archive, at + 42);
    const std::size_t name_bytes = le16(archive, at + 28);
    // The name, extra field and comment follow the fixed header, and all three must be skipped to
    // reach the next entry.
    const std::size_t rest = name_bytes + le16(archive, at + 30) + le16(archive, at + 32);
    if (archive.size() - at - kCentralHeaderBytes < rest) {
      return Error("the archive's directory is damaged");
    }
    member.name = std::string(archive.substr(at + kCentralHeaderBytes, name_bytes));
    members.push_back(std::move(member));
    at += kCentralHeaderBytes + rest;
  }
  return members;
}

Result<std::string_view> zip_member_data(std::string_view archive, const ZipMember& member) {
  const std::size_t local = member.local;
  if (local > archive.size() || archive.size() - local < kLocalHeaderBytes ||
      le32(archive, local) != kLocalHeader) {
    return Error("the archive's file `" + member.name + "` is damaged");
  }
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the directory's.
  const std::size_t data =
      local + kLocalHeaderBytes + le16(archive, local + 26) + le16(archive, local + 28);
  if (data > archive.size() || archive.size() - data < member.packed) {
    return Error("the archive's file `" + member.name + "` is cut short");
  }
  // A view into the archive, not a copy, so the archive's bytes must outlive it.
  return archive.substr(data, member.packed);
}

Result<Unpacked> unpack_bounded(std::string_view packed, Compression compression,
                                std::size_t limit) {
  z_stream stream{};
  // 32 on top of the window bits reads a gzip header; negative bits read raw deflate.
  const int window = compression == Compression::gzip ? 15 + 32 : -MAX_WBITS;
  if (inflateInit2(&stream, window) != Z_OK) return Error("zlib could not start inflating");
  Unpacked out;
  // Room for the whole bound at once, up to a point: pages not written to are never taken from
  // the system, and no growth copies what was unpacked so far into a second block beside it.
  out.bytes.reserve(std::min(limit, kRoomAtOnce));
  std::array<char, std::size_t{64} * 1024> chunk{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t produced = chunk.size() - stream.avail_out;
    // Tested before appending, so output of exactly `limit` bytes passes. With a limit of 100,000,
    // a chunk of 65,536 and one of 34,464 fit; one byte more discards everything and returns the
    // flagged result, not an error.
    if (out.bytes.size() + produced > limit) {
      inflateEnd(&stream);
      return Unpacked{{}, true};
    }
    append_within(out.bytes, chunk.data(), produced, limit);
    if (status == Z_STREAM_END) {
      // Another gzip member may follow the first.
      if (compression != Compression::gzip || stream.avail_in == 0) break;
      // The reset keeps the unread input in place, so the next member's output is appended to the
      // same bytes under the same limit.
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    // No output and no input left means the stream stopped before its end; status is not
    // Z_STREAM_END here, so this becomes an error below.
    if (produced == 0 && stream.avail_in == 0) break;
  }
  const std::string why = stream.msg != nullptr ? stream.msg : "the compressed data is cut short";
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return Error(why);
  return out;
}

}  // namespace velmor
