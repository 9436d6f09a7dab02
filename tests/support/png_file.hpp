// PNG files written with plain libpng calls, in layouts the program's own encoder never writes
// (1- to 16-bit grey, grey with alpha, palettes, interlacing), for the tests that read them.
// Header-only: every program that includes it reaches libpng through the picture library.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmor::test {

// Writes a `w` x `h` PNG of the colour type and bit depth; `bytes` are the rows as the file holds
// them (packed below 8 bits, big-endian at 16), `palette` the colours of a palette picture.
inline void write_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                      int colour_type, int depth, const std::vector<std::uint8_t>& bytes,
                      int interlace = PNG_INTERLACE_NONE,
                      const std::vector<std::array<std::uint8_t, 3>>& palette = {}) {
  // The bytes are gathered in memory and written through a stream, which opens any path.
  std::string encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &encoded,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, w, h, depth, colour_type, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const auto& c : palette) colours.push_back(png_color{c[0], c[1], c[2]});
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  const std::size_t stride = bytes.size() / h;
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, bytes.data() + y * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::ofstream out(path, std::ios::binary);
  out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace velmor::test
