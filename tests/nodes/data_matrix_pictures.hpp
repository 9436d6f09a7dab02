// Data Matrix pictures for the code reader's tests: symbols written by dmtxwrite (a test tool,
// never part of the program), pictures turned by quarter turns, and symbols read back by ZXing as
// a second opinion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value/picture.hpp"

namespace velmor::nodes::code_pictures {

// A symbol picture: its grey pixels and the layout it was written with.
struct SymbolPicture {
  Frame frame;
  std::uint32_t modules = 0;  // along each side
  std::uint32_t module_px = 0;
  std::uint32_t margin_px = 0;
};

// Whether dmtxwrite can be run here.
bool have_dmtxwrite();

// `message` written by dmtxwrite with `options` (such as "-e c -s 16x16"), module size and margin
// in pixels; none when the tool fails.
std::optional<SymbolPicture> dmtx_symbol(std::string_view message, std::string_view options,
                                         std::uint32_t module_px = 5, std::uint32_t margin_px = 10);

// The symbol's modules read at their centres, row 0 first, 1 for dark.
std::vector<std::uint8_t> symbol_modules(const SymbolPicture& symbol);

// The picture turned counter-clockwise as seen by `quarters` quarter turns.
Frame turn_quarters(const Frame& frame, int quarters);

// The picture pasted at (x, y) into a new grey picture of the given size filled with `fill`.
Frame paste_into(const Frame& frame, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                 std::uint32_t y, std::uint8_t fill);

// Every grey level g replaced by 255 - g.
Frame inverted(const Frame& frame);

// The bytes ZXing reads from the grey picture as Data Matrix; none when it reads nothing.
std::optional<std::string> zxing_read(const Frame& frame);

// Every square symbol size, in modules along a side.
inline constexpr std::uint32_t kSizes[] = {10, 12, 14, 16, 18, 20, 22, 24, 26,  32,  36,  40,
                                           44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};

}  // namespace velmor::nodes::code_pictures
