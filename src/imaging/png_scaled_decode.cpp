#include "imaging/scaled_decode.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/files.hpp"
#include "imaging/area_resize.hpp"
#include "imaging/picture_header.hpp"
#include "imaging/png_reading.hpp"
#include "os/file.hpp"

namespace velmor::imaging {
namespace {

// The file read through a buffer of its own, so libpng's many small reads cost no system call
// each and the file is never held whole.
struct PngFileSource {
  int fd = -1;
  std::uint64_t offset = 0;
  std::array<std::uint8_t, std::size_t{64} * 1024> buffer{};
  std::size_t filled = 0;
  std::size_t taken = 0;
  int error = 0;
};

void png_read_file(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngFileSource*>(png_get_io_ptr(png));
  while (count > 0) {
    if (source->taken == source->filled) {
      const std::ptrdiff_t got =
          os::read_at(source->fd, source->buffer.data(), source->buffer.size(), source->offset);
      if (got < 0) png_error(png, "the file could not be read");
      if (got == 0) png_error(png, "the file ends before the picture does");
      source->offset += static_cast<std::uint64_t>(got);
      source->filled = static_cast<std::size_t>(got);
      source->taken = 0;
    }
    const std::size_t n = std::min(count, source->filled - source->taken);
    std::copy_n(source->buffer.data() + source->taken, n, out);
    source->taken += n;
    out += n;
    count -= n;
  }
}

}  // namespace

bool within_bounds(const DecodeBounds& bounds, std::uint64_t width, std::uint64_t height) {
  return width <= bounds.side && height <= bounds.side && width * height <= bounds.pixels;
}

Error over_bounds_error(const DecodeBounds& bounds, std::uint64_t width, std::uint64_t height) {
  return Error("a " + std::to_string(width) + "x" + std::to_string(height) +
                   " picture is larger than this takes (at most " + std::to_string(bounds.pixels) +
                   " pixels, " + std::to_string(bounds.side) + " on a side)",
               ErrorKind::UnreadableFormat);
}

Result<ScaledPicture> decode_png_file_scaled(const std::filesystem::path& path,
                                             const ScaledSizeFor& size_for,
                                             const DecodeBounds& bounds) {
  VELMOR_TRY_ASSIGN(RegularFile file, open_regular_file(path, os::OpenFlags::read));
  // The signature and the start of the header chunk: the size is checked before libpng reads on.
  std::array<std::uint8_t, 24> head{};
  const std::ptrdiff_t got = os::read_at(file.fd(), head.data(), head.size(), 0);
  if (got < 8 || png_sig_cmp(head.data(), 0, 8) != 0) {
    return Error("not a PNG file", ErrorKind::UnreadableFormat);
  }
  const std::optional<PictureSide> side =
      png_header_size(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)));
  if (side && !within_bounds(bounds, side->width, side->height)) {
    return over_bounds_error(bounds, side->width, side->height);
  }
  PngFailure failure;
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!make_png_reader(failure, png, info)) return Error("the PNG reader could not be started");
  // Everything that must survive a jump back here lives outside the protected region.
  auto source = std::make_unique<PngFileSource>();
  source->fd = file.fd();
  std::optional<AreaResizer> resizer;
  std::vector<std::uint8_t> row;
  ScaledPicture scaled;
  if (setjmp(failure.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Error(std::string("damaged PNG: ") + failure.message, ErrorKind::UnreadableFormat);
  }
  png_set_read_fn(png, source.get(), png_read_file);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (within_bounds(bounds, width, height)) {
    // Every row comes out as 8-bit RGB.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_scale_16(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    // An interlaced picture comes in seven passes of `height` rows each; the last pass holds
    // every odd row whole, so those rows alone are scaled and nothing is held whole. A picture
    // of one row has no odd row: its passes build that row in the one buffer, read once at the
    // end.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    const ScaledSide side = size_for(width, height);
    scaled.width = side.width;
    scaled.height = side.height;
    row.assign(png_get_rowbytes(png, info), 0);
    const bool odd_rows_only = interlaced && height > 1;
    resizer.emplace(width, odd_rows_only ? height / 2 : height, 3, side.width, side.height);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        if (!interlaced || (odd_rows_only && pass == passes - 1 && y % 2 == 1)) {
          resizer->add_row(row.data());
        }
      }
    }
    if (interlaced && !odd_rows_only) resizer->add_row(row.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // A header the first look could not read, past the bounds all the same.
  if (!resizer) return over_bounds_error(bounds, width, height);
  scaled.rgb = std::move(*resizer).finish();
  return scaled;
}

}  // namespace velmor::imaging
