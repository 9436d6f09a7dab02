/*
 * Keeps a window's corners and maximised flag as one line of text, and reads them back only when
 * they describe a usable window. Reading goes from the size-limited file through the parser to the
 * caller's monitor test, and a failure at any step gives no placement. Writing uses the field
 * order the parser expects, so the two must change together.
 */
#include "platform/desktop/window_placement.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"

namespace velmor::desktop {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// from_chars refuses a leading plus, so one is dropped first and a second is refused. The whole
// piece must be consumed: "12px" gives nothing, nor does a value beyond 32 bits.
std::optional<std::int32_t> signed_integer(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> window_placement_path(
    const std::optional<std::string>& local_app_data) {
  if (!local_app_data) return std::nullopt;
  return utf8_path(*local_app_data) / "velmor" / "window.txt";
}

std::string window_placement_text(const WindowPlacement& placement) {
  return fmt::format("{} {} {} {} {}\n", placement.left, placement.top, placement.right,
                     placement.bottom, placement.maximised ? 1 : 0);
}

// Takes exactly five numbers split by white space: "10 20 810 620 1" is an 800 by 600 window,
// maximised.
std::optional<WindowPlacement> parse_window_placement(std::string_view text,
                                                      const MonitorTest& on_a_monitor) {
  std::array<std::int32_t, 5> numbers{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size()) break;
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    const std::optional<std::int32_t> number = signed_integer(text.substr(at, end - at));
    // The count is tested before the store, so a sixth number is refused instead of landing past
    // the array's end.
    if (!number || count == numbers.size()) return std::nullopt;
    numbers[count++] = *number;
    at = end;
  }
  if (count != numbers.size()) return std::nullopt;
  const WindowPlacement placement{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4] == 1};
  // Differences in 64 bits: two extreme 32-bit corners must not wrap into a small width.
  const std::int64_t width = std::int64_t{placement.right} - placement.left;
  const std::int64_t height = std::int64_t{placement.bottom} - placement.top;
  // Swapped corners are refused here too, as their difference is negative.
  if (width < 100 || height < 100) return std::nullopt;
  if (!on_a_monitor(placement)) return std::nullopt;
  return placement;
}

std::optional<WindowPlacement> read_window_placement(const std::filesystem::path& file,
                                                     const MonitorTest& on_a_monitor) {
  // The line is a few dozen bytes: anything much longer is not ours.
  Result<std::string> text = read_file(file, 256);
  if (!text.ok()) return std::nullopt;
  return parse_window_placement(text.value(), on_a_monitor);
}

// Saving is best effort: neither a folder that cannot be made nor a failed write is reported to
// the caller.
void write_window_placement(const std::filesystem::path& file, const WindowPlacement& placement) {
  std::error_code error;
  os::create_directories(file.parent_path(), error);
  (void)write_file_atomic(file, window_placement_text(placement));
}

}  // namespace velmor::desktop
