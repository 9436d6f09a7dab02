// The Windows calls the desktop shell shares whether or not the editor window can be built: text
// in the system's UTF-16, the program's icon, and opening a target with the shell.
#ifdef _WIN32

#include "editor_window_win32.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/desktop/program_icon.hpp"
#include "platform/desktop/tray_rules.hpp"

namespace velmor::desktop {
// The icon file carried in the program.
std::string_view program_icon_file();
}  // namespace velmor::desktop

namespace velmor::desktop::win32 {

std::wstring wide(const std::string& utf8) {
  const std::u16string units = utf16_of(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(const wchar_t* text) {
  const std::wstring_view view = text == nullptr ? std::wstring_view() : std::wstring_view(text);
  return utf8_of(std::u16string(view.begin(), view.end()));
}

HICON program_icon(int side) {
  const std::optional<std::string_view> image =
      icon_image_for_size(program_icon_file(), static_cast<std::uint32_t>((std::max)(side, 1)));
  if (image) {
    const HICON icon = CreateIconFromResourceEx(
        reinterpret_cast<PBYTE>(const_cast<char*>(image->data())),
        static_cast<DWORD>(image->size()), TRUE, 0x00030000, side, side, LR_DEFAULTCOLOR);
    if (icon != nullptr) return icon;
  }
  // IDI_APPLICATION, as the wide call takes it whether or not UNICODE is defined.
  return LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
}

bool shell_open(const std::wstring& target, const std::optional<std::wstring>& parameters) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", target.c_str(), parameters ? parameters->c_str() : nullptr,
                    nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace velmor::desktop::win32

#endif
