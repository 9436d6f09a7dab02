// TIFF pictures as OpenCV and most cameras' tools write them: the first picture of the file, in
// strips of interleaved 8-bit samples, uncompressed, LZW or PackBits, with or without the
// horizontal predictor.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/byte_reading.hpp"
#include "imaging/decode_limits.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::imaging {
namespace {

// The directory tags decode_tiff asks for. Entries with other tags are kept by read_directory too,
// but nothing looks them up.
enum Tag : std::uint32_t {
  kWidth = 256,
  kHeight = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kPlanarConfig = 284,
  kPredictor = 317,
  kTileWidth = 322,
};

// The compression and photometric values decode_tiff accepts; any other value is refused by
// number.
constexpr std::uint32_t kUncompressed = 1;
constexpr std::uint32_t kLzw = 5;
constexpr std::uint32_t kPackBits = 32773;
constexpr std::uint32_t kWhiteIsZero = 0;
constexpr std::uint32_t kBlackIsZero = 1;
constexpr std::uint32_t kRgb = 2;

Error tiff_fault(const std::string& what) {
  return Error("not a TIFF picture this reads: " + what, ErrorKind::UnreadableFormat);
}

// One directory entry: its type, its count and where its values lie.
struct IfdEntry {
  std::uint32_t type = 0;
  std::uint32_t count = 0;
  // Counted from the start of the file. It points into the entry itself when the values are small
  // enough to lie there.
  std::uint64_t values_at = 0;
};

// The bytes one value of a field type takes. Types not listed count as 8, so a value of theirs is
// never taken to lie inside the entry; Directory::values refuses them anyway.
unsigned type_width(std::uint32_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    default:
      return 8;
  }
}

// Looks values up on demand instead of decoding them all. It keeps a reference to the reader, so
// the ByteReader must outlive it; in decode_tiff both are locals and the reader is made first.
class Directory {
 public:
  Directory(const ByteReader& file, std::vector<std::pair<std::uint32_t, IfdEntry>> entries)
      : file_(file), entries_(std::move(entries)) {}

  // A linear search in file order, so the first of two entries with the same tag wins. The pointer
  // is into entries_ and lives no longer than the directory.
  const IfdEntry* find(std::uint32_t tag) const {
    for (const auto& [found, entry] : entries_) {
      if (found == tag) return &entry;
    }
    return nullptr;
  }
  // The values of a SHORT, LONG or BYTE tag; none when it is missing or cut short.
  std::optional<std::vector<std::uint32_t>> values(std::uint32_t tag) const {
    const IfdEntry* entry = find(tag);
    if (entry == nullptr) return std::nullopt;
    const unsigned width = type_width(entry->type);
    if (entry->type != 1 && entry->type != 3 && entry->type != 4) return std::nullopt;
    // This comes before the reserve and the reads: it ties the count to bytes the file really has,
    // and it is why the readers' results below are dereferenced without a test. The product is
    // taken in 64 bits because count alone can fill 32.
    if (!file_.holds(entry->values_at, std::uint64_t{entry->count} * width)) return std::nullopt;
    std::vector<std::uint32_t> out;
    out.reserve(entry->count);
    for (std::uint32_t i = 0; i < entry->count; ++i) {
      const std::uint64_t at = entry->values_at + std::uint64_t{i} * width;
      out.push_back(width == 1 ? file_.bytes()[at] : width == 2 ? *file_.u16(at) : *file_.u32(at));
    }
    return out;
  }
  // Takes the first of several values. The fallback also stands in for a tag of another type, one
  // with a count of zero or one whose values run past the file.
  std::uint32_t value_or(std::uint32_t tag, std::uint32_t fallback) const {
    const std::optional<std::vector<std::uint32_t>> found = values(tag);
    return found && !found->empty() ? found->front() : fallback;
  }

 private:
  const ByteReader& file_;
  std::vector<std::pair<std::uint32_t, IfdEntry>> entries_;
};

// Reads a 16-bit entry count, then that many 12-byte entries: tag at 0, type at 2, count at 4,
// values or their offset at 8. The unchecked read at byte 4 relies on decode_tiff having refused
// files under 8 bytes.
Result<Directory> read_directory(const ByteReader& file) {
  const std::uint32_t at = *file.u32(4);
  const std::optional<std::uint32_t> count = file.u16(at);
  if (!count || !file.holds(std::uint64_t{at} + 2, std::uint64_t{*count} * 12)) {
    return tiff_fault("its first directory is cut short");
  }
  std::vector<std::pair<std::uint32_t, IfdEntry>> entries;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint64_t entry_at = std::uint64_t{at} + 2 + 12ull * i;
    IfdEntry entry;
    entry.type = *file.u16(entry_at + 2);
    entry.count = *file.u32(entry_at + 4);
    const std::uint64_t size = std::uint64_t{entry.count} * type_width(entry.type);
    // Values of up to four bytes lie in the entry's last field; longer ones lie at the offset held
    // there. One SHORT (2 bytes) is read at entry_at + 8, while three SHORTs (6 bytes), as an RGB
    // picture has for its sample depths, are read where that field points.
    entry.values_at = size <= 4 ? entry_at + 8 : *file.u32(entry_at + 8);
    entries.emplace_back(*file.u16(entry_at), entry);
  }
  return Directory(file, std::move(entries));
}

// LZW as TIFF writes it: codes of 9 to 12 bits, most significant bit first, widening one code
// early. Stops at the end of information, the end of the strip or when `out` is full.
Status unpack_lzw(std::span<const std::uint8_t> in, PixelVector& out, std::size_t want) {
  constexpr std::uint32_t kClear = 256;
  constexpr std::uint32_t kEnd = 257;
  constexpr std::uint32_t kCodes = 4096;
  std::vector<std::uint16_t> prefix(kCodes);
  std::vector<std::uint8_t> suffix(kCodes);
  std::vector<std::uint16_t> length(kCodes);
  std::vector<std::uint8_t> first(kCodes);
  for (std::uint32_t i = 0; i < 256; ++i) {
    suffix[i] = static_cast<std::uint8_t>(i);
    first[i] = static_cast<std::uint8_t>(i);
    length[i] = 1;
  }
  std::uint32_t width = 9;
  std::uint32_t next = 258;
  // The last code written, or -1 at the start and after a clear code, when there is no string to
  // extend.
  std::int32_t previous = -1;
  std::uint64_t bit = 0;
  const std::uint64_t bits = std::uint64_t{in.size()} * 8;
  const std::size_t limit = out.size() + want;
  // Writes the string of `code` at the end of `out`, clipped to what the strip may hold.
  const auto emit = [&](std::uint32_t code) {
    const std::size_t start = out.size();
    const std::size_t size = length[code];
    out.resize(std::min(limit, start + size));
    // The chain of prefixes gives the string last byte first, so it is written backwards from its
    // end. When the strip's limit cuts the string, the bytes beyond it are walked over but not
    // stored.
    for (std::uint32_t c = code, i = static_cast<std::uint32_t>(size); i-- > 0; c = prefix[c]) {
      if (start + i < out.size()) out[start + i] = suffix[c];
    }
  };
  while (bit + width <= bits && out.size() < limit) {
    std::uint32_t code = 0;
    for (std::uint32_t i = 0; i < width; ++i, ++bit) {
      code = (code << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (code == kEnd) break;
    if (code == kClear) {
      width = 9;
      next = 258;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      // The first code after a clear must be a single byte, since the table holds no longer
      // strings yet.
      if (code > 255) return tiff_fault("its LZW data is damaged");
      emit(code);
      previous = static_cast<std::int32_t>(code);
      continue;
    }
    // A code may name the entry about to be made, but none later, and a full table takes no more
    // entries until a clear code.
    if (code > next || next >= kCodes) return tiff_fault("its LZW data is damaged");
    const auto old = static_cast<std::uint32_t>(previous);
    // The new entry is the previous string and the first byte of this one (of itself, when the
    // code is the entry being made).
    prefix[next] = static_cast<std::uint16_t>(old);
    // With previous 97 and next 258, code 258 makes the entry 97, 97 and writes it at once. That
    // is why the entry is completed before emit is called.
    suffix[next] = code == next ? first[old] : first[code];
    first[next] = first[old];
    length[next] = static_cast<std::uint16_t>(length[old] + 1);
    ++next;
    emit(code);
    previous = static_cast<std::int32_t>(code);
    // Once entry 510 is made, next is 511 and 511 + 1 reaches 512, so the following code is read
    // with 10 bits. Widening a code later would misread everything after it.
    if (next + 1 >= (1u << width) && width < 12) ++width;
  }
  return ok();
}

// Each signed header byte h starts a run: from 0 up, h + 1 bytes are copied as they stand; from -1
// to -127, the next byte is repeated 1 - h times. So 2 copies three bytes and -3 repeats one byte
// four times. The value -128 is skipped.
Status unpack_bits(std::span<const std::uint8_t> in, PixelVector& out, std::size_t want) {
  const std::size_t limit = out.size() + want;
  std::size_t at = 0;
  while (at < in.size() && out.size() < limit) {
    const auto header = static_cast<std::int8_t>(in[at++]);
    if (header >= 0) {
      const std::size_t count = static_cast<std::size_t>(header) + 1;
      if (count > in.size() - at) return tiff_fault("its PackBits data is cut short");
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                 in.begin() + static_cast<std::ptrdiff_t>(at + count));
      at += count;
    } else if (header != -128) {
      if (at >= in.size()) return tiff_fault("its PackBits data is cut short");
      out.insert(out.end(), static_cast<std::size_t>(1 - header), in[at++]);
    }
  }
  // The loop tests the limit only between runs, so the last run may go up to 127 bytes past it.
  // The excess is cut so the next strip starts at its own row.
  if (out.size() > limit) out.resize(limit);
  return ok();
}

}  // namespace

// Checks the header and every tag before touching pixel data, then unpacks the strips one after
// another into one buffer, and last undoes the predictor and the inverted grey scale in place.
Result<DecodedPicture> decode_tiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return tiff_fault("no TIFF header");
  // MM marks big-endian and II little-endian numbers; the reader applies the order to every number
  // read from here on.
  const bool big = bytes[0] == 'M' && bytes[1] == 'M';
  if (!(big || (bytes[0] == 'I' && bytes[1] == 'I'))) return tiff_fault("no TIFF header");
  const ByteReader file(bytes, big);
  if (*file.u16(2) != 42) return tiff_fault("no TIFF header");
  VELMOR_TRY_ASSIGN(const Directory directory, read_directory(file));

  const std::uint32_t width = directory.value_or(kWidth, 0);
  const std::uint32_t height = directory.value_or(kHeight, 0);
  const std::uint32_t samples = directory.value_or(kSamplesPerPixel, 1);
  const std::uint32_t compression = directory.value_or(kCompression, kUncompressed);
  const std::uint32_t photometric = directory.value_or(kPhotometric, kBlackIsZero);
  const std::uint32_t predictor = directory.value_or(kPredictor, 1);
  if (width == 0 || height == 0) return tiff_fault("a picture without pixels");
  if (directory.find(kTileWidth) != nullptr) return tiff_fault("a tiled picture");
  if (directory.value_or(kPlanarConfig, 1) != 1) return tiff_fault("samples stored in planes");
  const std::optional<std::vector<std::uint32_t>> depths = directory.values(kBitsPerSample);
  if (depths && std::any_of(depths->begin(), depths->end(), [](auto d) { return d != 8; })) {
    return tiff_fault("samples of other than 8 bits");
  }
  const bool grey = photometric == kBlackIsZero || photometric == kWhiteIsZero;
  // The second grey sample or the fourth RGB one is carried along as an extra channel.
  if (!(grey && (samples == 1 || samples == 2)) &&
      !(photometric == kRgb && (samples == 3 || samples == 4))) {
    return tiff_fault("photometric interpretation " + std::to_string(photometric) + " with " +
                      std::to_string(samples) + " samples a pixel");
  }
  if (compression != kUncompressed && compression != kLzw && compression != kPackBits) {
    return tiff_fault("compression " + std::to_string(compression));
  }
  if (predictor != 1 && predictor != 2) return tiff_fault("predictor " + std::to_string(predictor));
  // Tested before the byte total is multiplied out and reserved below.
  if (too_large(width, height, samples, 1)) {
    return Error(too_large_message(width, height), ErrorKind::UnreadableFormat);
  }
  const std::optional<std::vector<std::uint32_t>> offsets = directory.values(kStripOffsets);
  const std::optional<std::vector<std::uint32_t>> counts = directory.values(kStripByteCounts);
  if (!offsets || !counts || offsets->size() != counts->size() || offsets->empty()) {
    return tiff_fault("its strips are not listed");
  }
  const std::uint32_t rows_per_strip =
      std::clamp<std::uint32_t>(directory.value_or(kRowsPerStrip, height), 1, height);

  const std::size_t row_bytes = std::size_t{width} * samples;
  const std::size_t total = row_bytes * height;
  PixelVector pixels;
  pixels.reserve(total);
  for (std::size_t strip = 0; strip < offsets->size() && pixels.size() < total; ++strip) {
    const std::uint32_t at = (*offsets)[strip];
    const std::uint32_t size = (*counts)[strip];
    if (!file.holds(at, size)) return tiff_fault("its strips are cut short");
    const std::span<const std::uint8_t> data = bytes.subspan(at, size);
    // The last strip may be shorter: 10 rows in strips of 4 give 4, 4 and 2.
    const std::size_t want = std::min(total - pixels.size(), row_bytes * rows_per_strip);
    const std::size_t before = pixels.size();
    if (compression == kLzw) {
      VELMOR_CHECK(unpack_lzw(data, pixels, want));
    } else if (compression == kPackBits) {
      VELMOR_CHECK(unpack_bits(data, pixels, want));
    } else {
      pixels.insert(pixels.end(), data.begin(),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(want, size)));
    }
    // Each strip must fill its share exactly, or all later rows would shift. This also catches
    // compressed data that ended early.
    if (pixels.size() - before != want) return tiff_fault("a strip holds too few pixels");
  }
  if (pixels.size() != total) return tiff_fault("its strips hold too few pixels");

  if (predictor == 2) {
    for (std::size_t y = 0; y < height; ++y) {
      std::uint8_t* row = pixels.data() + y * row_bytes;
      // Each sample was stored as its difference from the same channel one pixel to the left, so
      // the sums must run left to right; the row's first pixel is stored whole. Sums wrap at 256:
      // 250 followed by 10 gives 4.
      for (std::size_t i = samples; i < row_bytes; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
      }
    }
  }
  // Done after the predictor, whose differences are between the values as stored. Stepping by
  // samples leaves an extra channel as it is.
  if (photometric == kWhiteIsZero) {
    for (std::size_t i = 0; i < total; i += samples)
      pixels[i] = static_cast<std::uint8_t>(255 - pixels[i]);
  }
  DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = samples;
  picture.samples8 = std::move(pixels);
  return picture;
}

}  // namespace velmor::imaging
