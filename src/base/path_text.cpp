#include "base/path_text.hpp"

#include <algorithm>
#include <type_traits>

#include "base/utf8.hpp"

// The one place the standard library's own conversions are used, each with UTF-8 on one side.
// NOLINTBEGIN(custom-path-text)
namespace velmor {

namespace {

// The UTF-16 name of a Windows path as UTF-8, each lone surrogate as U+FFFD.
template <typename Units>
std::string utf8_of_utf16(const Units& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(units[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < units.size()) {
      const auto next = static_cast<char32_t>(units[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        utf8_append(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    utf8_append(text, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  return text;
}

// A name in the system's own form as UTF-8: wide names (Windows) converted as above, byte names
// (POSIX systems) as they are.
template <typename Native>
std::string utf8_of_native(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return utf8_of_utf16(native);
  } else {
    return std::string(native.begin(), native.end());
  }
}

// The text without its `.` steps ("a/./b" is a/b, "./a" is a, "a/." is a/, as the lexically
// normal form has them), "." when nothing else is left; `separator` is the one the text's
// separators all are. `..` steps stay: past a link, "a/../b" names another file than b.
std::string without_dot_steps(const std::string& text, char separator) {
  std::string kept;
  bool any_kept = false;
  bool dropped = false;
  bool ends_in_dot = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    const std::size_t length = end == std::string::npos ? std::string::npos : end - start;
    const std::string_view step = std::string_view(text).substr(start, length);
    ends_in_dot = step == ".";
    if (ends_in_dot) {
      dropped = true;
    } else {
      if (any_kept) kept += separator;
      kept += step;
      any_kept = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!dropped) return text;
  // A last `.` leaves its separator, so that a root ("/.", "C:\.") stays the root.
  if (ends_in_dot && any_kept) kept += separator;
  return kept.empty() ? std::string(".") : kept;
}

}  // namespace

// The standard library converts between UTF-8 and the system's own form of a name (a copy on
// POSIX systems), and throws where a name cannot be converted.
std::string path_utf8(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    // Only a wide name fails: one with a lone surrogate.
    return utf8_of_native(path.native());
  }
}

std::string generic_path_utf8(const std::filesystem::path& path) {
  return path_utf8(path.generic_string<std::filesystem::path::value_type>());
}

std::string shown_path(const std::filesystem::path& path, PathForm form) {
  std::string text = path_utf8(path);
  constexpr std::string_view kLong = "\\\\?\\";
  constexpr std::string_view kLongShare = "\\\\?\\UNC\\";
  if (form == PathForm::system && text.starts_with(kLongShare)) {
    text.replace(0, kLongShare.size(), "\\\\");
  } else if (text.starts_with(kLong)) {
    text.erase(0, kLong.size());
  }
  if (form == PathForm::as_given) return text;
  if (form == PathForm::slashes) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return without_dot_steps(text, '/');
  }
  // Only Windows takes `/` for a separator too; elsewhere a backslash is part of a name.
  constexpr auto kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (kSeparator == '\\') std::replace(text.begin(), text.end(), '/', '\\');
  return without_dot_steps(text, kSeparator);
}

std::string display_path(const std::filesystem::path& path) {
  return shown_path(path, PathForm::as_given);
}

std::filesystem::path utf8_path(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    return std::filesystem::path(std::string(text));
  }
}

}  // namespace velmor
// NOLINTEND(custom-path-text)
