/*
 * Gets Data Matrix pictures by running an outside writer through the shell, then samples, reshapes
 * or re-reads them as grey frames. The module size and margin given to the writer travel with the
 * frame in SymbolPicture, and symbol_modules computes its sampling points from them instead of
 * searching the picture. The reshaping functions return a frame of their own and leave the one
 * passed in unchanged.
 */
#include "data_matrix_pictures.hpp"

#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes::code_pictures {

bool have_dmtxwrite() {
  // The shell is asked on the first call only; the static keeps that answer for the rest of the
  // process.
  static const bool found = std::system("command -v dmtxwrite >/dev/null 2>&1") == 0;
  return found;
}

std::optional<SymbolPicture> dmtx_symbol(std::string_view message, std::string_view options,
                                         std::uint32_t module_px, std::uint32_t margin_px) {
  const velmor::test::TempFolder folder("dmtx");
  // The message goes through a file, so quotes, newlines and control bytes in it need no shell
  // quoting. The options are pasted in unquoted, so the shell splits them into separate arguments.
  const std::filesystem::path input = folder.write("message.bin", message);
  const std::filesystem::path output = folder / "symbol.png";
  const std::string command = "dmtxwrite " + std::string(options) + " -d " +
                              std::to_string(module_px) + " -m " + std::to_string(margin_px) +
                              " -o '" + output.string() + "' '" + input.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(output);
  if (!decoded.ok()) return std::nullopt;
  const std::uint32_t width = decoded.value().width;
  const std::uint32_t height = decoded.value().height;
  Result<Frame> frame = Frame::adopt(width, height, FrameFormat::Mono8,
                                     imaging::decoded_to_gray8(std::move(decoded).value()));
  if (!frame.ok()) return std::nullopt;
  SymbolPicture symbol{frame.value(), 0, module_px, margin_px};
  // Only the width is used, so the symbol must be square: 100 pixels with margin 10 and module
  // size 5 give (100 - 20) / 5 = 16.
  symbol.modules = (width - 2 * margin_px) / module_px;
  return symbol;
}

std::vector<std::uint8_t> symbol_modules(const SymbolPicture& symbol) {
  std::vector<std::uint8_t> modules;
  for (std::uint32_t r = 0; r < symbol.modules; ++r) {
    for (std::uint32_t c = 0; c < symbol.modules; ++c) {
      // With margin 10 and module size 5, column 2 covers pixels 20 to 24 and is sampled at 22.
      const std::uint32_t x = symbol.margin_px + c * symbol.module_px + symbol.module_px / 2;
      const std::uint32_t y = symbol.margin_px + r * symbol.module_px + symbol.module_px / 2;
      modules.push_back(symbol.frame.gray_at(x, y).value_or(255) < 128 ? 1 : 0);
    }
  }
  return modules;
}

Frame turn_quarters(const Frame& frame, int quarters) {
  Frame out = frame;
  // The double remainder brings negative turns into 0..3: -1 becomes 3.
  for (int q = 0; q < ((quarters % 4) + 4) % 4; ++q) {
    const std::uint32_t w = out.width();
    const std::uint32_t h = out.height();
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    // Counter-clockwise as seen: the source's top-right corner becomes the top-left.
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // The turned rows are h long. For w = 3 and h = 2, the source's (2, 0) lands at index 0
        // and (0, 0) at index 4.
        bytes[std::size_t{w - 1 - x} * h + y] = *out.gray_at(x, y);
      }
    }
    out = Frame::create(h, w, FrameFormat::Mono8, std::move(bytes)).value();
  }
  return out;
}

Frame paste_into(const Frame& frame, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                 std::uint32_t y, std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(std::size_t{width} * height, fill);
  // Whatever would pass the right or bottom border is cut off.
  for (std::uint32_t r = 0; r < frame.height() && y + r < height; ++r) {
    for (std::uint32_t c = 0; c < frame.width() && x + c < width; ++c) {
      bytes[std::size_t{y + r} * width + x + c] = *frame.gray_at(c, r);
    }
  }
  return Frame::create(width, height, FrameFormat::Mono8, std::move(bytes)).value();
}

Frame inverted(const Frame& frame) {
  std::vector<std::uint8_t> bytes(frame.data().begin(), frame.data().end());
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(255 - b);
  return Frame::create(frame.width(), frame.height(), FrameFormat::Mono8, std::move(bytes)).value();
}

std::optional<std::string> zxing_read(const Frame& frame) {
  // The view borrows the frame's pixels, one byte each, so the frame must outlive the read.
  const ZXing::ImageView view(frame.data().data(), static_cast<int>(frame.width()),
                              static_cast<int>(frame.height()), ZXing::ImageFormat::Lum);
  const ZXing::Result result =
      ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix));
  if (!result.isValid()) return std::nullopt;
  const ZXing::ByteArray& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace velmor::nodes::code_pictures
