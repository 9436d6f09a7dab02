#include "cli/shell/crop_arg.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "cli/shell/usage_errors.hpp"
#include "imaging/pixel_count.hpp"

namespace velmor::cli {
namespace {

constexpr double kMaxU32 = 4294967295.0;

std::optional<double> crop_number(std::string_view piece) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (end != piece.data() + piece.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return piece.front() == '-' ? 0.0 : kMaxU32;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

Result<imaging::CropRect> parse_crop(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(start, comma - start);
    const std::optional<double> number = crop_number(piece);
    if (!number) {
      return usage_error("`" + std::string(text) + "` is not `x,y,width,height` in pixels");
    }
    numbers.push_back(imaging::round_u32(*number));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) {
    return usage_error("`--crop` takes four numbers, `x,y,width,height` in sensor pixels, and `" +
                       std::string(text) + "` has " + std::to_string(numbers.size()));
  }
  if (numbers[2] == 0 || numbers[3] == 0)
    return Error("a crop with no width or height is not a crop");
  return imaging::CropRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace velmor::cli
