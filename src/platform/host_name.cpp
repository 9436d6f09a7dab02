#include "platform/host_name.hpp"

#include <array>

#ifdef _WIN32
#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"
#else
#include <unistd.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

std::optional<std::string> system_host_name() {
  std::array<wchar_t, 256> buffer{};
  auto size = static_cast<DWORD>(buffer.size());
  if (!GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &size)) return std::nullopt;
  return win32::exact_utf8_of_wide(std::wstring_view(buffer.data(), size));
}

#else

std::optional<std::string> system_host_name() {
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return std::string(buffer.data());
}

#endif

}  // namespace velmor::platform
