/*
 * Turns PNG and JPEG bytes into a DecodedPicture, reduces that to 8-bit RGB, 8-bit grey or a
 * Frame, and encodes grey or RGB pixels back to either format. The codec is chosen from the file
 * extension. Inside each codec function the library reports an error by jumping back to a setjmp
 * point, where its state is destroyed and the message becomes an Error. The conversions come in
 * pairs: the overload taking an rvalue hands over the sample buffer when it already has the wanted
 * form, and otherwise falls back to the copying one.
 */
#include "imaging/picture_codec.hpp"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/picture_buffer.hpp"
#include "base/text.hpp"
#include "imaging/decode_limits.hpp"
#include "imaging/gray.hpp"
#include "imaging/pixel_pool.hpp"
#include "imaging/png_reading.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {
namespace {

// --- PNG ---------------------------------------------------------------------------------------

struct PngSource {
  std::span<const std::uint8_t> bytes;
  // Bytes already handed to libpng. It never passes bytes.size(), so the subtraction in
  // png_read_memory cannot wrap.
  std::size_t offset = 0;
};

// Read callback for libpng, which expects exactly count bytes each time. A short source is
// therefore an error; png_error does not return, so the copy runs only when enough bytes remain.
void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->offset < count) {
    png_error(png, "the file ends before the picture does");
  }
  std::memcpy(out, source->bytes.data() + source->offset, count);
  source->offset += count;
}

}  // namespace

// Matches without regard to ASCII case, so "A.JPG" gives Jpeg. Only formats that
// encode_picture_for_path can write are named here; picture_decoder_for_path adds the ones that
// are only read.
std::optional<PictureCodec> picture_codec_for_path(const std::filesystem::path& path) {
  const std::string ext = ascii_lower(path_utf8(path.extension()));
  if (ext == ".png") return PictureCodec::Png;
  if (ext == ".jpg" || ext == ".jpeg") return PictureCodec::Jpeg;
  return std::nullopt;
}

// Decodes at 8 or 16 bits a sample, keeping any alpha as a further channel. Palette pictures come
// out as RGB and transparency entries as alpha, so the channel count can differ from what the
// file's header suggests.
Result<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes) {
  // The length is tested first because the signature comparison reads eight bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return Error("not a PNG file", ErrorKind::UnreadableFormat);
  }
  PngFailure failure;
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!make_png_reader(failure, png, info)) return Error("the PNG reader could not be started");
  PngSource source{bytes, 0};
  // Everything that must survive a jump back here lives outside the protected region.
  DecodedPicture picture;
  std::vector<png_bytep> rows;
  bool oversized = false;
  // The first pass returns 0 and goes on; an error raised by any libpng call below lands here
  // again with a nonzero value.
  if (setjmp(failure.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Error(std::string("damaged PNG: ") + failure.message, ErrorKind::UnreadableFormat);
  }
  png_set_read_fn(png, &source, png_read_memory);
  // Raises libpng's own default limit on width and height to the largest the format allows, so
  // that too_large below decides what is refused.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // The conversions must be requested before png_read_update_info, which works out the row layout
  // from them.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Low-depth grey is stretched to the full range as well as unpacked: a 1-bit sample of 1 becomes
  // 255.
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // This adds a channel: grey becomes grey with alpha, RGB becomes RGBA.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_swap(png);  // host order: little-endian words
  // Must also precede the update, so that png_read_image can run the passes of an interlaced file
  // and leave whole rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Read after the update, so these describe the rows as they will be delivered. A palette picture
  // with transparency gives 4 channels of 8 bits here.
  const std::uint32_t channels = png_get_channels(png, info);
  const std::uint32_t out_depth = png_get_bit_depth(png, info);
  if (too_large(width, height, channels, out_depth / 8)) {
    // Only noted here, so that the refusal shares the cleanup after this block; no pixel buffer
    // has been taken yet.
    oversized = true;
  } else {
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.bit_depth = out_depth;
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    std::uint8_t* base;
    if (out_depth == 16) {
      // This buffer is sized in samples, not bytes, while libpng writes through byte pointers;
      // row_bytes already counts two bytes a sample.
      size_picture_buffer(picture.samples16, std::size_t{width} * height * channels);
      base = reinterpret_cast<std::uint8_t*>(picture.samples16.data());
    } else {
      // Every row is decoded straight into its place, so the buffer is not cleared first.
      picture.samples8 = take_pixel_buffer(std::size_t{width} * height * channels);
      base = picture.samples8.data();
    }
    rows.resize(height);
    // Rows lie end to end without padding: at 100 RGB pixels of 8 bits, row 2 starts at byte 600.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = base + std::size_t{y} * row_bytes;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (oversized) return Error(too_large_message(width, height), ErrorKind::UnreadableFormat);
  return picture;
}

// --- JPEG --------------------------------------------------------------------------------------

namespace {

// The manager has to stay the first member: libjpeg hands back only a pointer to it, and jpeg_fail
// casts that address to the whole record to reach the jump buffer and the message.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default error exit, which would end the process. The library requires that
// this handler not return, so the text is formatted first and then control jumps to the setjmp of
// the running function.
void jpeg_fail(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

// Message hook for encoding: warnings and traces are dropped instead of being printed.
void jpeg_quiet(j_common_ptr, int) {}

// A warning about damaged data ends the decode: a cut-short file must not pass as a picture
// padded with grey.
void jpeg_warning_is_failure(j_common_ptr info, int level) {
  // libjpeg passes -1 for a warning and 0 or more for trace messages, which are ignored.
  if (level < 0) jpeg_fail(info);
}

}  // namespace

Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes) {
  // A box of 0 by 0 turns off both the scaling and the memory bound.
  return decode_jpeg_reduced(bytes, 0, 0);
}

// Decodes to 8-bit grey or RGB, optionally at a fraction of full size. The result is not fitted to
// the box: it is at least as large as the picture would be once fitted, and the final scaling is
// left to the caller. Either side given as 0 means full size.
Result<DecodedPicture> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                           std::uint32_t fit_width, std::uint32_t fit_height) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return Error("not a JPEG file", ErrorKind::UnreadableFormat);
  }
  jpeg_decompress_struct info;
  JpegFailure failure;
  // The error manager is set before the decompressor is created, since creation can already report
  // an error through it. jpeg_std_error fills in all the handlers, so the two replacements have to
  // follow it.
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_fail;
  failure.manager.emit_message = jpeg_warning_is_failure;
  (void)jpeg_quiet;
  DecodedPicture picture;
  PixelVector cmyk;
  bool oversized = false;
  std::uint64_t declared_width = 0, declared_height = 0;
  const bool reduced = fit_width > 0 && fit_height > 0;
  if (setjmp(failure.jump) != 0) {
    // The codec's record is read through its address, so it holds what the codec last wrote.
    const bool out_of_memory = failure.manager.msg_code == JERR_NO_BACKING_STORE;
    const std::string side =
        std::to_string(info.image_width) + "x" + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    // libjpeg raises this code when its memory bound would force data out to temporary storage
    // that it does not have, so the picture is too big for the bound rather than damaged.
    if (out_of_memory) {
      return Error("a " + side + " JPEG stored progressively needs more than the " +
                       std::to_string(kReducedJpegMemory / (1024L * 1024)) +
                       " MiB a reduced decode may take",
                   ErrorKind::UnreadableFormat);
    }
    return Error(std::string("damaged JPEG: ") + failure.message, ErrorKind::UnreadableFormat);
  }
  jpeg_create_decompress(&info);
  // A reduced decode is for pictures far larger than what is made of them: its memory is
  // bounded, which only a progressive picture (whose coefficients are kept whole) can reach.
  if (reduced) info.mem->max_memory_to_use = kReducedJpegMemory;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // With TRUE, a stream that holds only tables and no picture is an error.
  jpeg_read_header(&info, TRUE);
  const bool is_cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (info.jpeg_color_space == JCS_GRAYSCALE) {
    info.out_color_space = JCS_GRAYSCALE;
  } else if (is_cmyk) {
    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so the inks are taken as they
    // are and converted after the decode.
    info.out_color_space = JCS_CMYK;
  } else {
    info.out_color_space = JCS_RGB;
  }
  // The decoder's own scaling: the smallest of 1/8, 1/4 and 1/2 that still gives at least the
  // size the picture takes scaled to fit the box, which skips most of the inverse transforms'
  // work.
  if (reduced && info.image_width > 0 && info.image_height > 0) {
    // The smaller ratio keeps the whole picture in the box. For 4000x3000 in 500x500 it is 0.125,
    // which needs 500x375, and 1/8 gives just that. A 1000x1000 box needs 1000x750: 1/8 is too
    // small, so 1/4 is taken.
    const double factor = std::min(static_cast<double>(fit_width) / info.image_width,
                                   static_cast<double>(fit_height) / info.image_height);
    const auto need_width = static_cast<std::uint64_t>(std::ceil(info.image_width * factor));
    const auto need_height = static_cast<std::uint64_t>(std::ceil(info.image_height * factor));
    // The strongest reduction is tried first and the first that is large enough wins. A picture
    // smaller than its box passes none of them and is decoded at full size.
    for (const unsigned denom : {8u, 4u, 2u}) {
      // Sizes are rounded up, as libjpeg does for its scaled output.
      if ((info.image_width + denom - 1) / denom < need_width ||
          (info.image_height + denom - 1) / denom < need_height) {
        continue;
      }
      info.scale_num = 1;
      info.scale_denom = denom;
      break;
    }
  }
  // Works out the scaled size without starting the decode, so the limit is checked before memory
  // is taken for the pixels. It must follow the choice of scale and colour space.
  jpeg_calc_output_dimensions(&info);
  declared_width = info.output_width;
  declared_height = info.output_height;
  const std::uint32_t out_components =
      info.out_color_space == JCS_GRAYSCALE ? 1 : (is_cmyk ? 4 : 3);
  if (too_large(declared_width, declared_height, out_components, 1)) {
    oversized = true;
  } else {
    jpeg_start_decompress(&info);
    const std::uint32_t width = info.output_width;
    const std::uint32_t height = info.output_height;
    const std::uint32_t components = info.output_components;
    // CMYK goes to a side buffer because it has four bytes a pixel, while the picture returned has
    // three.
    PixelVector& target = is_cmyk ? cmyk : picture.samples8;
    target = take_pixel_buffer(std::size_t{width} * height * components);
    const std::size_t stride = std::size_t{width} * components;
    while (info.output_scanline < height) {
      // Offers up to four rows a call, so 10 rows may go as 4, 4 and 2. The library may deliver
      // fewer than offered; the row pointers are rebuilt from output_scanline each time, so none
      // is skipped.
      JSAMPROW rows[4];
      int count = 0;
      for (; count < 4 && info.output_scanline + count < height; ++count) {
        rows[count] = target.data() + (info.output_scanline + count) * stride;
      }
      jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_decompress(&info);
    picture.width = width;
    picture.height = height;
    // CMYK is already recorded as 3 channels, which becomes true once the conversion below has
    // run.
    picture.channels = is_cmyk ? 3 : components;
    picture.bit_depth = 8;
  }
  const bool adobe_inverted = info.saw_Adobe_marker;
  jpeg_destroy_decompress(&info);
  if (oversized) {
    return Error(too_large_message(declared_width, declared_height), ErrorKind::UnreadableFormat);
  }
  // The side buffer is filled only for a CMYK picture, so grey and RGB skip this.
  if (!cmyk.empty()) {
    // Four-channel pictures to RGB; Adobe writers store the inks inverted.
    const std::size_t n = std::size_t{picture.width} * picture.height;
    picture.samples8.resize(n * 3);  // every byte written below
    for (std::size_t i = 0; i < n; ++i) {
      unsigned c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
      // From here on 255 means no ink. Stored that way already, the values are kept; otherwise
      // they are flipped.
      if (!adobe_inverted) {
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      }
      // Each colour is the light left by its ink times the light left by black, rounded to
      // nearest: c = 200 and k = 128 give (25600 + 127) / 255 = 100. With k = 0 the pixel is
      // black.
      picture.samples8[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
      picture.samples8[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      picture.samples8[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
  }
  return picture;
}

std::optional<PictureCodec> picture_decoder_for_path(const std::filesystem::path& path) {
  const std::string ext = ascii_lower(path_utf8(path.extension()));
  if (ext == ".bmp") return PictureCodec::Bmp;
  if (ext == ".tif" || ext == ".tiff") return PictureCodec::Tiff;
  return picture_codec_for_path(path);
}

// The codec is taken on the caller's word and not detected: JPEG bytes passed as Png come back as
// "not a PNG file".
Result<DecodedPicture> decode_picture_bytes(PictureCodec codec,
                                            std::span<const std::uint8_t> bytes) {
  switch (codec) {
    case PictureCodec::Png:
      return decode_png(bytes);
    case PictureCodec::Jpeg:
      return decode_jpeg(bytes);
    case PictureCodec::Bmp:
      return decode_bmp(bytes);
    case PictureCodec::Tiff:
      return decode_tiff(bytes);
  }
  // Reached only with a value outside the four cases above.
  return Error("an unknown picture codec", ErrorKind::UnreadableFormat);
}

// Accepts PNG and JPEG names only, as it asks picture_codec_for_path and not
// picture_decoder_for_path.
Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path) {
  const std::optional<PictureCodec> codec = picture_codec_for_path(path);
  if (!codec) {
    return Error("the extension of " + path_utf8(path) + " is not .png, .jpg or .jpeg",
                 ErrorKind::UnreadableFormat);
  }
  Result<std::string> bytes = read_file(path, kPictureDecodeLimit);
  if (!bytes.ok()) return std::move(bytes).error();
  // The span borrows the string's storage, so bytes has to stay alive until the decode returns.
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size());
  return decode_picture_bytes(*codec, data);
}

namespace {

// Maps 0..65535 onto 0..255, rounded to nearest: 32768 gives 128 and 65535 gives 255. The largest
// product, 65535 * 255, fits easily in 32 bits.
inline std::uint8_t scale16(std::uint16_t v) {
  return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
}

// Sample s of pixel i as 8 bits.
template <typename Sample>
inline std::uint8_t sample8(const Sample* samples, std::size_t index) {
  // The index counts samples, not pixels: the green of pixel 2 in an RGBA picture is at 2 * 4 + 1
  // = 9.
  if constexpr (sizeof(Sample) == 2) {
    return scale16(samples[index]);
  } else {
    return samples[index];
  }
}

// One or two channels are read as grey and repeated three times; three or four are read as RGB.
// Alpha is dropped without blending, so transparent pixels show whatever colour they store.
template <typename Sample>
PixelVector to_rgb8(const Sample* s, std::size_t n, std::uint32_t channels) {
  PixelVector out = take_pixel_buffer(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = i * channels;
    if (channels <= 2) {
      const std::uint8_t g = sample8(s, at);
      out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = g;
    } else {
      out[i * 3] = sample8(s, at);
      out[i * 3 + 1] = sample8(s, at + 1);
      out[i * 3 + 2] = sample8(s, at + 2);
    }
  }
  return out;
}

// Colour samples are brought down to 8 bits before they are weighed into grey, and alpha is
// dropped as in to_rgb8.
template <typename Sample>
PixelVector to_gray8(const Sample* s, std::size_t n, std::uint32_t channels) {
  PixelVector out = take_pixel_buffer(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = i * channels;
    out[i] = channels <= 2 ? sample8(s, at)
                           : gray_of_rgb(sample8(s, at), sample8(s, at + 1), sample8(s, at + 2));
  }
  return out;
}

}  // namespace

PixelVector decoded_to_rgb8(const DecodedPicture& picture) {
  const std::size_t n = std::size_t{picture.width} * picture.height;
  if (picture.bit_depth == 16) return to_rgb8(picture.samples16.data(), n, picture.channels);
  if (picture.channels == 3) return picture.samples8;
  return to_rgb8(picture.samples8.data(), n, picture.channels);
}

// Moves the samples out when they are already 8-bit RGB, which leaves the picture without them.
// Other forms need a new buffer anyway and go through the copying overload.
PixelVector decoded_to_rgb8(DecodedPicture&& picture) {
  if (picture.bit_depth == 8 && picture.channels == 3) return std::move(picture.samples8);
  return decoded_to_rgb8(std::as_const(picture));
}

PixelVector decoded_to_gray8(const DecodedPicture& picture) {
  const std::size_t n = std::size_t{picture.width} * picture.height;
  if (picture.bit_depth == 16) return to_gray8(picture.samples16.data(), n, picture.channels);
  if (picture.channels == 1) return picture.samples8;
  // Plain 8-bit RGB goes to the row kernel in one call; pictures with alpha take the per-pixel
  // route below.
  if (picture.channels == 3) {
    PixelVector out = take_pixel_buffer(n);
    row_kernels().grey_of_rgb(out.data(), picture.samples8.data(), n);
    return out;
  }
  return to_gray8(picture.samples8.data(), n, picture.channels);
}

PixelVector decoded_to_gray8(DecodedPicture&& picture) {
  if (picture.bit_depth == 8 && picture.channels == 1) return std::move(picture.samples8);
  return decoded_to_gray8(std::as_const(picture));
}

// Grey pictures, with or without alpha, are reduced to one plane and wrapped as an RGB frame; the
// rest become Rgb8. 16-bit samples end up as 8 bits either way.
Result<Frame> decoded_to_frame(DecodedPicture&& picture) {
  // Copied out first, because the picture is moved from while the frame is being made.
  const std::uint32_t width = picture.width, height = picture.height;
  if (picture.channels <= 2) {
    VELMOR_TRY_ASSIGN(const Frame grey, Frame::adopt(width, height, FrameFormat::Mono8,
                                                     decoded_to_gray8(std::move(picture))));
    return Frame::from_grey_as_rgb(grey);
  }
  return Frame::adopt(width, height, FrameFormat::Rgb8, decoded_to_rgb8(std::move(picture)));
}

// --- Encoding ----------------------------------------------------------------------------------

namespace {

// Run by both encoders before they touch their library. The exact size match is what keeps their
// row pointers inside the buffer: a 4x2 RGB picture must bring 24 bytes.
Status check_pixels(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    std::uint32_t channels) {
  if (channels != 1 && channels != 3) return Error("only grey and RGB pictures are written");
  if (width == 0 || height == 0) return Error("a picture to write needs at least one pixel");
  if (pixels.size() != std::size_t{width} * height * channels) {
    return Error("the pixels do not fill a " + std::to_string(width) + "x" +
                 std::to_string(height) + " picture");
  }
  return ok();
}

// libpng delivers the file in pieces, in order, and each is appended to the vector registered with
// png_set_write_fn.
void png_write_memory(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

void png_flush_nothing(png_structp) {}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint32_t channels, PngEffort effort) {
  VELMOR_CHECK(check_pixels(pixels, width, height, channels));
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_warn);
  if (png == nullptr) return Error("the PNG writer could not be started");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Error("the PNG writer could not be started");
  }
  // Both are declared ahead of setjmp so that an error jumping back does not skip their
  // construction; the return there frees them as usual.
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows(height);
  if (setjmp(failure.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return Error(std::string("encoding PNG: ") + failure.message);
  }
  png_set_write_fn(png, &out, png_write_memory, png_flush_nothing);
  png_set_IHDR(png, info, width, height, 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (effort == PngEffort::Fast) {
    // The left-neighbour filter and run-length deflate at its quickest level: a few times faster
    // to write than the adaptive search, for files a little larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
  }
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * channels;
  for (std::uint32_t y = 0; y < height; ++y) {
    // No pixels are copied here. The cast is needed because libpng takes non-const rows, though it
    // only reads them when writing.
    rows[y] = const_cast<png_bytep>(pixels.data() + y * stride);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height,
                                              std::uint32_t channels, int quality) {
  VELMOR_CHECK(check_pixels(pixels, width, height, channels));
  if (width > 65500 || height > 65500)
    return Error("a JPEG picture is at most 65500 pixels a side");
  jpeg_compress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_fail;
  failure.manager.emit_message = jpeg_quiet;
  // Starting from null makes jpeg_mem_dest allocate the output itself; that memory belongs to this
  // function and is released with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return Error(std::string("encoding JPEG: ") + failure.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = static_cast<int>(channels);
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so they come after it, and they would overwrite a
  // quality set earlier.
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables within the range baseline JPEG allows, even at very low
  // quality.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * channels;
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer pointer and size are final only after jpeg_finish_compress, so the copy waits for
  // it.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

Result<std::vector<std::uint8_t>> encode_picture_for_path(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> pixels,
                                                          std::uint32_t width, std::uint32_t height,
                                                          PixelLayout layout) {
  const std::optional<PictureCodec> codec = picture_codec_for_path(path);
  if (!codec) {
    const std::string ext = path_utf8(path.extension());
    return Error(ext.empty() ? std::string("a picture file needs the extension .png, .jpg or .jpeg")
                             : "`" + ext +
                                   "` is not a picture format this program writes: use "
                                   ".png, .jpg or .jpeg");
  }
  const std::uint32_t channels = layout == PixelLayout::Gray8 ? 1 : 3;
  // picture_codec_for_path yields only Png or Jpeg, so whatever is not PNG is JPEG.
  return *codec == PictureCodec::Png
             ? encode_png(pixels, width, height, channels)
             : encode_jpeg(pixels, width, height, channels, kJpegWriteQuality);
}

// The picture is encoded in full before the file is written, so an encoding error leaves the path
// untouched.
Status save_picture_file(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                         std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  VELMOR_TRY_ASSIGN(std::vector<std::uint8_t> encoded,
                    encode_picture_for_path(path, pixels, width, height, layout));
  Status written = write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
  // A failed write is reported as an Io error, while errors from encoding are passed on with the
  // kind they came with.
  if (!written.ok()) return Error(written.error().root(), ErrorKind::Io);
  return ok();
}

// Loads a PNG or JPEG as a single-plane 8-bit grey image, whatever its colours; only the frame of
// the Image is filled in.
Result<Image> decode_picture_hook(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(DecodedPicture decoded, decode_picture_file(path));
  const std::uint32_t width = decoded.width, height = decoded.height;
  Image image;
  VELMOR_TRY_ASSIGN(image.frame, Frame::adopt(width, height, FrameFormat::Mono8,
                                              decoded_to_gray8(std::move(decoded))));
  return image;
}

}  // namespace velmor::imaging
