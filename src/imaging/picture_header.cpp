#include "imaging/picture_header.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "os/file.hpp"

namespace velmor::imaging {
namespace {

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

std::optional<PictureSide> nonzero(PictureSide side) {
  if (side.width == 0 || side.height == 0) return std::nullopt;
  return side;
}

// Reads `size` bytes at `offset` into `out`; false when the file ends first or fails.
bool read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  const Filled filled =
      fill_all(reinterpret_cast<char*>(out), size, [&](char* data, std::size_t n) {
        const std::ptrdiff_t got = os::read_at(fd, data, n, offset);
        if (got > 0) offset += static_cast<std::uint64_t>(got);
        return got;
      });
  return filled.error == 0 && filled.done == size;
}

bool is_start_of_frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks a JPEG's segments from after its start marker to the first start-of-frame segment,
// which holds the picture's height and width. Segments are skipped by their lengths, so only
// their two-byte headers are read, however large the metadata before the frame.
std::optional<PictureSide> jpeg_header_size(int fd, std::uint64_t file_size) {
  std::uint64_t at = 2;
  while (at < file_size) {
    std::array<std::uint8_t, 2> marker{};
    if (!read_at(fd, at, marker.data(), 1)) return std::nullopt;
    if (marker[0] != 0xFF) return std::nullopt;
    // Fill bytes: any number of 0xFF before the marker's code.
    do {
      ++at;
      if (!read_at(fd, at, &marker[1], 1)) return std::nullopt;
    } while (marker[1] == 0xFF);
    ++at;
    const std::uint8_t code = marker[1];
    if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (code == 0xD9 || code == 0xDA) return std::nullopt;  // the end, or data before any frame
    std::array<std::uint8_t, 7> segment{};
    if (is_start_of_frame(code)) {
      if (!read_at(fd, at, segment.data(), segment.size())) return std::nullopt;
      return nonzero(PictureSide{big_endian(segment, 5, 2), big_endian(segment, 3, 2)});
    }
    if (!read_at(fd, at, segment.data(), 2)) return std::nullopt;
    const std::uint32_t length = big_endian(segment, 0, 2);
    if (length < 2) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSide> png_header_size(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (bytes.size() < sizeof kHead + 8 ||
      !std::equal(std::begin(kHead), std::end(kHead), bytes.begin()))
    return std::nullopt;
  return PictureSide{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

std::optional<PictureSide> picture_header_size(const std::filesystem::path& path) {
  Result<RegularFile> file = open_regular_file(path, os::OpenFlags::read);
  if (!file.ok()) return std::nullopt;
  std::array<std::uint8_t, 24> head{};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), file->size()));
  if (wanted < 2 || !read_at(file->fd(), 0, head.data(), wanted)) return std::nullopt;
  const std::span<const std::uint8_t> bytes(head.data(), wanted);
  if (bytes[0] == 0x89) {
    const std::optional<PictureSide> side = png_header_size(bytes);
    return side ? nonzero(*side) : std::nullopt;
  }
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_header_size(file->fd(), file->size());
  return std::nullopt;
}

}  // namespace velmor::imaging
