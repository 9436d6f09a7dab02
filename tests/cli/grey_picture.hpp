// A small even grey picture written into a test's folder, for inspections whose camera reads
// picture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// A side x side grey picture at `file` in the folder: JPEG for a `.jpeg` or `.jpg` name, else PNG.
inline void write_grey_picture(const TempFolder& folder, const std::filesystem::path& file,
                               std::uint32_t side = 8) {
  const std::vector<std::uint8_t> pixels(std::size_t{side} * side, 90);
  const std::filesystem::path ext = file.extension();
  Result<std::vector<std::uint8_t>> bytes = ext == ".jpeg" || ext == ".jpg"
                                                ? imaging::encode_jpeg(pixels, side, side, 1, 90)
                                                : imaging::encode_png(pixels, side, side, 1);
  ASSERT_TRUE(bytes.ok());
  folder.write_bytes(file, *bytes);
}

}  // namespace velmor::test
