/*
 * Picks the image in a Windows icon file that best suits a wanted side length. It walks the
 * directory of images once, checking each entry's bounds, and returns a view into the caller's
 * bytes, which must therefore outlive the result.
 */
#include "platform/desktop/program_icon.hpp"

#include <cstddef>

namespace velmor::desktop {
namespace {

// Does no bounds check: the caller makes sure that `at + width` is within the bytes. The bytes
// 0x10 0x01 give 0x0110, or 272.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set all
    // the higher bits.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::optional<std::string_view> icon_image_for_size(std::string_view icon_file,
                                                    std::uint32_t wanted) {
  // The file: a 6-byte header (0, type 1, count), then 16 bytes per image (width, height, 0
  // meaning 256; then size and offset of its data).
  if (icon_file.size() < 6 || little_endian(icon_file, 2, 2) != 1) return std::nullopt;
  const std::uint32_t count = little_endian(icon_file, 4, 2);
  if (icon_file.size() < 6 + std::size_t{16} * count) return std::nullopt;
  std::optional<std::string_view> best;
  std::uint32_t best_side = 0;
  std::optional<std::string_view> largest;
  std::uint32_t largest_side = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + std::size_t{16} * i;
    const std::uint32_t side =
        icon_file[entry] == 0 ? 256 : static_cast<unsigned char>(icon_file[entry]);
    const std::uint32_t size = little_endian(icon_file, entry + 8, 4);
    const std::uint32_t offset = little_endian(icon_file, entry + 12, 4);
    // Subtracting after the first test avoids `offset + size`, which could wrap in 32 bits. One
    // entry out of bounds rejects the whole file.
    if (offset > icon_file.size() || size > icon_file.size() - offset) return std::nullopt;
    const std::string_view image = icon_file.substr(offset, size);
    // With sides 16, 32 and 48, a wanted 20 gives 32, and a wanted 64 gives 48 through `largest`.
    // Of equal sides the first one stays.
    if (side >= wanted && (!best || side < best_side)) best = image, best_side = side;
    if (!largest || side > largest_side) largest = image, largest_side = side;
  }
  return best ? best : largest;
}

}  // namespace velmor::desktop
