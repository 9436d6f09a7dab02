#include "os/library_search.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#endif

namespace velmor::os {

#ifdef _WIN32

void load_libraries_from_system_folder_only() {
  // Windows 8 and later have it (Windows 7 with KB2533623); the program needs Windows 10.
  (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

#else

void load_libraries_from_system_folder_only() {}

#endif

}  // namespace velmor::os
