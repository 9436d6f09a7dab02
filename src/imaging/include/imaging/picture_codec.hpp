// Picture files: PNG through libpng and JPEG through libjpeg-turbo, BMP and TIFF by readers of
// our own (for thumbnails), read into their own samples
// (8- or 16-bit grey, grey with alpha, RGB or RGB with alpha) and brought to the two layouts the
// system works in, and written back from 8-bit grey or RGB pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

enum class PictureCodec { Png, Jpeg, Bmp, Tiff };

// The codec a file name's extension chooses, letter case ignored: png, or jpg and jpeg; none for
// any other extension or none at all.
std::optional<PictureCodec> picture_codec_for_path(const std::filesystem::path& path);

// The decoder a file name's extension chooses, letter case ignored: those of
// picture_codec_for_path, and bmp, or tif and tiff, which are read but never written.
std::optional<PictureCodec> picture_decoder_for_path(const std::filesystem::path& path);

// The most memory one decoded picture may take; a file that declares a larger picture is refused
// from its header, before anything is allocated.
inline constexpr std::uint64_t kPictureDecodeLimit = 512ull * 1024 * 1024;

// The most memory the JPEG codec may take for a decode at reduced size.
inline constexpr long kReducedJpegMemory = 64l * 1024 * 1024;

// A decoded picture in the file's own terms: channels 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGB, alpha), interleaved row after row; 8-bit samples in `samples8`, 16-bit ones in
// `samples16`. The decoder writes every sample, so `samples8` is never cleared first.
struct DecodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  std::uint32_t bit_depth = 8;
  PixelVector samples8;
  std::vector<std::uint16_t> samples16;
};

// Decodes a whole file held in memory. Damaged, cut-short and oversized pictures are refused with
// the codec's words.
Result<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes);
Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes);
// A JPEG decoded at the smallest of its full size, a half, a quarter and an eighth that is still
// at least as large as the picture scaled to fit within `fit_width` by `fit_height`: for pictures
// that are to be made that small anyway. 0 for either decodes the full size. A reduced decode
// takes at most `kReducedJpegMemory` of the codec's own memory; a progressive picture that needs
// more is refused.
Result<DecodedPicture> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                           std::uint32_t fit_width, std::uint32_t fit_height);

// BMP: uncompressed 1-, 4-, 8-bit (palette), 16-, 24- and 32-bit pictures, plain or with bit
// fields, stored bottom-up or top-down; RGB, or RGB with alpha when the fields give one.
Result<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes);
// TIFF: the first picture of a baseline file in strips, 8-bit grey, grey with alpha, RGB or RGB
// with alpha, samples interleaved, uncompressed, LZW or PackBits, with or without the horizontal
// predictor.
Result<DecodedPicture> decode_tiff(std::span<const std::uint8_t> bytes);

// Decodes a whole file held in memory with the given codec.
Result<DecodedPicture> decode_picture_bytes(PictureCodec codec,
                                            std::span<const std::uint8_t> bytes);

// Reads the file and decodes it with the codec its extension chooses (PNG or JPEG).
Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path);

// 8-bit RGB bytes: grey becomes three equal channels, alpha is dropped, 16-bit samples are scaled
// to 0..255 with rounding. 8-bit RGB comes back unchanged.
PixelVector decoded_to_rgb8(const DecodedPicture& picture);
// The same, handing over the decoded bytes instead of copying them when they are already 8-bit RGB.
PixelVector decoded_to_rgb8(DecodedPicture&& picture);

// 8-bit grey bytes, by the one grey formula of the system ((299 R + 587 G + 114 B) / 1000,
// rounded down, as Frame::gray_at); alpha dropped, 16-bit samples scaled first. 8-bit grey comes
// back unchanged.
PixelVector decoded_to_gray8(const DecodedPicture& picture);
// The same, handing over the decoded bytes instead of copying them when they are already 8-bit
// grey.
PixelVector decoded_to_gray8(DecodedPicture&& picture);

// The picture as the system's frame of it: always Rgb8. A grey picture (with or without alpha, at
// any depth) becomes three equal channels, held as its grey plane until a reader needs the three
// channels (Frame::from_grey_as_rgb); a colour one is decoded_to_rgb8. Refused when a side is
// larger than a frame may be.
Result<Frame> decoded_to_frame(DecodedPicture&& picture);

// How hard the PNG writer works at making the file small. Fast is for files written by the
// thousand and rebuilt every time (a dataset for training): one filter, the quickest deflate.
enum class PngEffort { Standard, Fast };

// Encodes 8-bit grey (1 channel) or RGB (3 channels) pixels, exactly width x height x channels
// bytes. PNG with the codec's standard settings, or quick ones; JPEG at the given quality (1 to
// 100).
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint32_t channels,
                                             PngEffort effort = PngEffort::Standard);
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint32_t channels, int quality);

// The quality pictures are written at as JPEG.
inline constexpr int kJpegWriteQuality = 75;

enum class PixelLayout { Gray8, Rgb8 };

// The bytes of a picture file in the format of the path's extension (png; jpg or jpeg at quality
// 75). Another extension, or none, is refused.
Result<std::vector<std::uint8_t>> encode_picture_for_path(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> pixels,
                                                          std::uint32_t width, std::uint32_t height,
                                                          PixelLayout layout);

// Writes a picture file in the format of its extension, replacing the file whole: readers, and a
// kill during the write, see the old picture or the new one, never a part. Another extension, or
// none, is refused; a failure's message is the system's, for the caller to give context.
Status save_picture_file(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                         std::uint32_t width, std::uint32_t height, PixelLayout layout);

// The picture of a file as a Mono8 frame; refused, with the reason, when it cannot be opened, has
// another extension, is damaged or is too large. The one route by which checks open a picture.
Result<Image> decode_picture_hook(const std::filesystem::path& path);

}  // namespace velmor::imaging
