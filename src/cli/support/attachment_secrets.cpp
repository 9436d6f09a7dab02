#include "cli/support/attachment_secrets.hpp"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "package/private_key_bytes.hpp"

namespace velmor::cli {

namespace {

// The most bytes a compressed attachment may unpack to before it counts as one that cannot be
// looked into.
constexpr std::size_t kLargestUnpacked = std::size_t{256} * 1024 * 1024;
// How many archives or compressions inside one another are looked into.
constexpr int kDeepest = 4;
constexpr std::size_t kTarBlock = 512;

constexpr std::string_view kHeldKey = " holds a private key";

struct Magic {
  std::string_view bytes;
  std::size_t at;
  const char* name;
};

// Archives and compressions whose insides are not looked at here.
constexpr std::array<Magic, 6> kUnseenArchives{{
    {std::string_view("PK\x03\x04", 4), 0, "a zip archive"},
    {std::string_view("PK\x05\x06", 4), 0, "a zip archive"},
    {std::string_view("\xFD"
                      "7zXZ\x00",
                      6),
     0, "an xz archive"},
    {std::string_view("BZh", 3), 0, "a bzip2 archive"},
    {std::string_view("\x28\xB5\x2F\xFD", 4), 0, "a zstd archive"},
    {std::string_view("7z\xBC\xAF\x27\x1C", 6), 0, "a 7z archive"},
}};

std::optional<std::string> refusal_of(std::string_view bytes, int depth);

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// The bytes a gzip stream (or several, one after another) unpacks to; none when it is broken or
// unpacks past the bound.
std::optional<std::string> gunzip(std::string_view bytes) {
  z_stream stream{};
  // 32 on top of the window bits: a gzip header, read as such.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
  std::string out;
  std::array<char, std::size_t{64} * 1024> chunk{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    if (out.size() > kLargestUnpacked) break;
    if (status == Z_STREAM_END) {
      // Another member may follow the first.
      if (stream.avail_in == 0) break;
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (status != Z_OK) break;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END || out.size() > kLargestUnpacked) return std::nullopt;
  return out;
}

// A tar archive's header block: "ustar" at offset 257.
bool is_tar(std::string_view bytes) {
  return bytes.size() >= kTarBlock && bytes.substr(257, 5) == "ustar";
}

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

// The refusal of the first entry of a tar archive that is refused; a broken archive is looked at
// as far as it goes.
std::optional<std::string> tar_refusal(std::string_view bytes, int depth) {
  std::size_t at = 0;
  while (at + kTarBlock <= bytes.size()) {
    const std::string_view header = bytes.substr(at, kTarBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const std::optional<std::uint64_t> size = tar_size(header);
    if (!size) break;
    at += kTarBlock;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(*size, bytes.size() - at));
    if (auto refused = refusal_of(bytes.substr(at, length), depth + 1)) return refused;
    at += (length + kTarBlock - 1) / kTarBlock * kTarBlock;
  }
  return std::nullopt;
}

std::optional<std::string> refusal_of(std::string_view bytes, int depth) {
  if (holds_private_key(bytes)) return std::string(kHeldKey);
  for (const Magic& magic : kUnseenArchives) {
    if (bytes.substr(0, magic.bytes.size()) == magic.bytes) {
      return std::string(" is ") + magic.name +
             ", whose files cannot be checked for private keys here";
    }
  }
  const bool gzip = is_gzip(bytes);
  if (!gzip && !is_tar(bytes)) return std::nullopt;
  if (depth >= kDeepest) {
    return std::string(
        " holds archives too deep inside one another to be checked for private keys");
  }
  if (!gzip) return tar_refusal(bytes, depth);
  const std::optional<std::string> unpacked = gunzip(bytes);
  if (!unpacked) {
    return std::string(
               " is a gzip file that cannot be unpacked within 256 MiB to be checked for ") +
           "private keys";
  }
  return refusal_of(*unpacked, depth + 1);
}

}  // namespace

std::optional<std::string> attachment_refusal(std::string_view bytes) {
  return refusal_of(bytes, 0);
}

}  // namespace velmor::cli
