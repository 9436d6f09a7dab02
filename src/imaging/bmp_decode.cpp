// BMP pictures as Windows and OpenCV write them: a file header, an information header of 40
// bytes or one of its longer successors, an optional palette and uncompressed rows padded to four
// bytes, bottom-up unless the height is negative.
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "imaging/byte_reading.hpp"
#include "imaging/decode_limits.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::imaging {
namespace {

constexpr std::uint32_t kPlainRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

Error bmp_fault(const std::string& what) {
  return Error("not a BMP picture this reads: " + what, ErrorKind::UnreadableFormat);
}

// One colour channel packed into a pixel under a mask, widened to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t top = 0;  // the largest value the field holds

  Field() = default;
  explicit Field(std::uint32_t m) : mask(m) {
    // An absent channel keeps shift and top at 0: counting the zeros of an empty mask gives 32,
    // too far to shift a 32-bit value.
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    top = mask >> shift;
  }
  // Scales by 255 / top, rounding to nearest, so a full field gives 255. For a 5-bit field holding
  // 16, (16 * 255 + 15) / 31 gives 132. The early return for an empty mask also avoids dividing by
  // a top of 0.
  std::uint8_t take(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    const std::uint32_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
  }
};

}  // namespace

Result<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
  const ByteReader file(bytes, false);
  // The 26 bytes demanded here cover the two reads below, whose results are dereferenced
  // unchecked.
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return bmp_fault("no BM header");
  const std::uint32_t pixels_at = *file.u32(10);
  const std::uint32_t header_size = *file.u32(14);
  // With 40 header bytes present the file reaches offset 54, so the fixed fields up to the one at
  // 46 can also be read unchecked.
  if (header_size < 40 || !file.holds(14, header_size)) {
    return bmp_fault("an information header of " + std::to_string(header_size) + " bytes");
  }
  const auto declared_width = static_cast<std::int32_t>(*file.u32(18));
  const auto declared_height = static_cast<std::int32_t>(*file.u32(22));
  const std::uint32_t depth = *file.u16(28);
  const std::uint32_t compression = *file.u32(30);
  const std::uint32_t colours_used = *file.u32(46);
  const bool top_down = declared_height < 0;
  const std::int64_t width = declared_width;
  // Widened before the sign is changed, because the negative of the lowest 32-bit value does not
  // fit 32 bits.
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(declared_height)
                                       : static_cast<std::int64_t>(declared_height);
  if (width <= 0 || height <= 0) return bmp_fault("a picture without pixels");
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  if (compression != kPlainRgb && !fields) {
    return bmp_fault("compression " + std::to_string(compression));
  }
  const bool paletted = depth == 1 || depth == 4 || depth == 8;
  if (!paletted && depth != 16 && depth != 24 && depth != 32) {
    return bmp_fault(std::to_string(depth) + " bits a pixel");
  }
  if (fields && depth != 16 && depth != 32) return bmp_fault("bit fields on a paletted picture");

  // The masks: in the header from 52 bytes on, else right after a 40-byte header.
  std::array<Field, 4> channel;
  if (fields) {
    // One offset serves both layouts: the masks of a longer header sit at its byte 40, just where
    // they would follow a short one.
    const std::uint32_t masks_at = 14 + 40;
    const unsigned count = compression == kAlphaBitFields || header_size >= 56 ? 4 : 3;
    for (unsigned i = 0; i < count; ++i) {
      const std::optional<std::uint32_t> mask = file.u32(masks_at + 4 * i);
      if (!mask) return bmp_fault("its bit fields are cut short");
      channel[i] = Field(*mask);
    }
    // Only the alpha mask may be empty; the picture then comes out with three channels.
    if (channel[0].mask == 0 || channel[1].mask == 0 || channel[2].mask == 0) {
      return bmp_fault("an empty bit field");
    }
  } else if (depth == 16) {
    // Without masks, 16-bit pixels hold five bits each of red, green and blue, and the top bit is
    // ignored.
    channel = {Field(0x7C00), Field(0x03E0), Field(0x001F), Field(0)};
  }
  const bool alpha = fields && channel[3].mask != 0;
  const std::uint32_t channels = alpha ? 4 : 3;
  // Checked before the stride is multiplied by the height and before the samples are allocated,
  // since both dimensions come straight from the file.
  if (too_large(width, height, channels, 1)) {
    return Error(too_large_message(width, height), ErrorKind::UnreadableFormat);
  }

  // Starts out black, so a pixel whose index lies past the stored entries decodes to black instead
  // of an undefined colour.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  if (paletted) {
    const std::uint64_t palette_at = 14ull + header_size + (compression == kBitFields ? 12 : 0);
    // A count of 0 stands for the full palette, 16 colours at depth 4, and a larger count is
    // capped to what the depth can index, which also keeps it within the array.
    const std::uint64_t entries =
        colours_used == 0 ? (1ull << depth) : std::min<std::uint64_t>(colours_used, 1ull << depth);
    if (!file.holds(palette_at, entries * 4)) return bmp_fault("its palette is cut short");
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint8_t* entry = bytes.data() + palette_at + 4 * i;
      // Entries are stored blue, green, red and a fourth byte that is dropped; the palette here
      // holds red first.
      palette[i] = {entry[2], entry[1], entry[0]};
    }
  }

  // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4
  // words or 16 bytes, one of them padding.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * depth + 31) / 32) * 4;
  // Checking the whole block here lets the loops below read rows without further bounds checks.
  if (!file.holds(pixels_at, stride * static_cast<std::uint64_t>(height))) {
    return bmp_fault("its pixels are cut short");
  }
  DecodedPicture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.channels = channels;
  picture.samples8.resize(static_cast<std::size_t>(width * height * channels));
  std::uint8_t* out = picture.samples8.data();
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t stored_row = top_down ? y : height - 1 - y;
    const std::uint8_t* row = bytes.data() + pixels_at + stride * stored_row;
    for (std::int64_t x = 0; x < width; ++x) {
      if (paletted) {
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * depth;
        // The leftmost pixel sits in the highest bits. At depth 4, pixel 1 starts at bit 4 of byte
        // 0, so the shift is 0 and the mask of 15 keeps the low half.
        const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        const auto& colour = palette[index];
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
      } else if (depth == 24 || (depth == 32 && !fields)) {
        const std::uint8_t* pixel = row + x * (depth / 8);
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      } else {
        const std::uint8_t* pixel = row + x * (depth / 8);
        std::uint32_t value = pixel[0] | (pixel[1] << 8);
        // The top byte is made unsigned first, as a value of 128 or more shifted by 24 would not
        // fit an int.
        if (depth == 32) value |= (pixel[2] << 16) | (static_cast<std::uint32_t>(pixel[3]) << 24);
        // The masks were read in the order red, green, blue, alpha, which is also the order of the
        // output samples.
        for (std::uint32_t c = 0; c < channels; ++c) out[c] = channel[c].take(value);
      }
      out += channels;
    }
  }
  return picture;
}

}  // namespace velmor::imaging
