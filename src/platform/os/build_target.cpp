#include "os/build_target.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#endif

namespace velmor::os {

bool built_for_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

bool running_under_wine() {
#ifdef _WIN32
  // Wine's ntdll exports its own version function; Windows' never has.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace velmor::os
