#include "os/console_text.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <climits>
#endif

#include <algorithm>

namespace velmor::os {

std::size_t whole_utf8_prefix(std::string_view bytes) {
  // A sequence's first byte says its length; look back at most three bytes for one.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    return length > back ? size - back : size;
  }
  return size;
}

#ifdef _WIN32

bool ConsoleText::show(std::string_view bytes) {
  cut_.append(bytes);
  const std::size_t whole = whole_utf8_prefix(cut_);
  if (whole == 0) return true;
  const int bytes_count = static_cast<int>(std::min<std::size_t>(whole, INT_MAX));
  std::wstring wide(static_cast<std::size_t>(bytes_count), L'\0');
  const int wide_count =
      ::MultiByteToWideChar(CP_UTF8, 0, cut_.data(), bytes_count, wide.data(), bytes_count);
  cut_.erase(0, static_cast<std::size_t>(bytes_count));
  for (int shown = 0; shown < wide_count;) {
    DWORD written = 0;
    if (!::WriteConsoleW(static_cast<HANDLE>(console_), wide.data() + shown,
                         static_cast<DWORD>(wide_count - shown), &written, nullptr) ||
        written == 0) {
      return false;
    }
    shown += static_cast<int>(written);
  }
  return true;
}

ConsoleText::int_type ConsoleText::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  const std::lock_guard lock(mutex_);
  return show(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

std::streamsize ConsoleText::xsputn(const char* text, std::streamsize count) {
  const std::lock_guard lock(mutex_);
  return show(std::string_view(text, static_cast<std::size_t>(count))) ? count : 0;
}

#endif

}  // namespace velmor::os
