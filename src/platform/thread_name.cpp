#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace velmor::platform {

#ifdef _WIN32

// The threads of this build are winpthreads' (MinGW's POSIX thread model), which keep the name
// and hand it to a debugger that is attached.
void name_thread(std::thread& thread, std::string_view name) {
  const std::string kept(name);
  (void)pthread_setname_np(thread.native_handle(), kept.c_str());
}

void name_this_thread(const char* name) {
  (void)pthread_setname_np(pthread_self(), name);
}

#else

// A longer name is refused whole (ERANGE), so only what Linux keeps is given.
void name_thread(std::thread& thread, std::string_view name) {
  const std::string kept(name.substr(0, 15));
  (void)pthread_setname_np(thread.native_handle(), kept.c_str());
}

void name_this_thread(const char* name) {
  (void)pthread_setname_np(pthread_self(), name);
}

#endif

}  // namespace velmor::platform
