#include "platform/this_thread.hpp"

#ifdef _WIN32
#include <string>

#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"
#else
#include <pthread.h>
#include <time.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

void name_this_thread(const char* name) {
  // SetThreadDescription came with Windows 10 1607; it is looked up, so older systems start too.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  const std::wstring wide = win32::wide_of(name);
  (void)set(::GetCurrentThread(), wide.c_str());
}

std::optional<std::uint64_t> this_thread_cpu_ns() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user) == 0) {
    return std::nullopt;
  }
  auto steps = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns steps.
  return (steps(kernel) + steps(user)) * 100;
}

#else

void name_this_thread(const char* name) {
  (void)::pthread_setname_np(::pthread_self(), name);
}

std::optional<std::uint64_t> this_thread_cpu_ns() {
  timespec used{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(used.tv_nsec);
}

#endif

}  // namespace velmor::platform
