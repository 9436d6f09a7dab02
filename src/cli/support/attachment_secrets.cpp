#include "cli/support/attachment_secrets.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/zip_read.hpp"
#include "package/private_key_bytes.hpp"

namespace velmor::cli {

namespace {

// The most bytes all the compressed files inside one attachment may unpack to, together, before it
// counts as one that cannot be looked into: what is held to look inside stays within it.
constexpr std::size_t kLargestUnpacked = std::size_t{64} * 1024 * 1024;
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
constexpr std::array<Magic, 4> kUnseenArchives{{
    {std::string_view("\xFD"
                      "7zXZ\x00",
                      6),
     0, "an xz archive"},
    {std::string_view("BZh", 3), 0, "a bzip2 archive"},
    {std::string_view("\x28\xB5\x2F\xFD", 4), 0, "a zstd archive"},
    {std::string_view("7z\xBC\xAF\x27\x1C", 6), 0, "a 7z archive"},
}};

// What may still be unpacked to look inside one attachment, across every level.
struct Budget {
  std::size_t left = kLargestUnpacked;
};

std::optional<std::string> refusal_of(std::string_view bytes, int depth, Budget& budget);

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

bool is_zip(std::string_view bytes) {
  return bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
         bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

// What compressed bytes unpack to within what is left of the budget, which they then use up;
// none when they are broken or would need more.
std::optional<std::string> unpack_within(std::string_view packed, Compression compression,
                                         Budget& budget) {
  Result<Unpacked> unpacked = unpack_bounded(packed, compression, budget.left);
  if (!unpacked.ok() || unpacked->over_limit) return std::nullopt;
  budget.left -= unpacked->bytes.size();
  return std::move(unpacked->bytes);
}

std::string unpacked_too_far(const char* what) {
  return std::string(" is ") + what + " that cannot be unpacked within 64 MiB to be checked for " +
         "private keys";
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
std::optional<std::string> tar_refusal(std::string_view bytes, int depth, Budget& budget) {
  std::size_t at = 0;
  while (at + kTarBlock <= bytes.size()) {
    const std::string_view header = bytes.substr(at, kTarBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const std::optional<std::uint64_t> size = tar_size(header);
    if (!size) break;
    at += kTarBlock;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(*size, bytes.size() - at));
    if (auto refused = refusal_of(bytes.substr(at, length), depth + 1, budget)) return refused;
    at += (length + kTarBlock - 1) / kTarBlock * kTarBlock;
  }
  return std::nullopt;
}

// The refusal of the first file of a zip archive that is refused, each file unpacked within the
// budget; an archive that cannot be read whole is refused as unseen.
std::optional<std::string> zip_refusal(std::string_view bytes, int depth, Budget& budget) {
  const std::string unseen = " is a zip archive whose files cannot be checked for private keys";
  Result<std::vector<ZipMember>> members = zip_members(bytes);
  if (!members.ok()) return unseen + " (" + members.error().text() + ")";
  for (const ZipMember& member : *members) {
    if (member.encrypted) return unseen + " (`" + member.name + "` is encrypted)";
    Result<std::string_view> data = zip_member_data(bytes, member);
    if (!data.ok()) return unseen + " (" + data.error().text() + ")";
    std::optional<std::string> unpacked;
    if (member.method == 0) {
      if (auto refused = refusal_of(*data, depth + 1, budget)) return refused;
      continue;
    }
    if (member.method != 8) {
      return unseen + " (`" + member.name + "` is packed by compression method " +
             std::to_string(member.method) + ")";
    }
    unpacked = unpack_within(*data, Compression::deflate, budget);
    if (!unpacked) return unpacked_too_far("a zip archive");
    if (auto refused = refusal_of(*unpacked, depth + 1, budget)) return refused;
  }
  return std::nullopt;
}

std::optional<std::string> refusal_of(std::string_view bytes, int depth, Budget& budget) {
  if (holds_private_key(bytes)) return std::string(kHeldKey);
  for (const Magic& magic : kUnseenArchives) {
    if (bytes.substr(0, magic.bytes.size()) == magic.bytes) {
      return std::string(" is ") + magic.name +
             ", whose files cannot be checked for private keys here";
    }
  }
  const bool gzip = is_gzip(bytes);
  const bool zip = is_zip(bytes);
  if (!gzip && !zip && !is_tar(bytes)) return std::nullopt;
  if (depth >= kDeepest) {
    return std::string(
        " holds archives too deep inside one another to be checked for private keys");
  }
  if (zip) return zip_refusal(bytes, depth, budget);
  if (!gzip) return tar_refusal(bytes, depth, budget);
  const std::optional<std::string> unpacked = unpack_within(bytes, Compression::gzip, budget);
  if (!unpacked) return unpacked_too_far("a gzip file");
  return refusal_of(*unpacked, depth + 1, budget);
}

}  // namespace

std::optional<std::string> attachment_refusal(std::string_view bytes) {
  Budget budget;
  return refusal_of(bytes, 0, budget);
}

}  // namespace velmor::cli
