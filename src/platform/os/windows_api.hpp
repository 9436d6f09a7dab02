// Windows only: the Win32 interface as the floor's sources take it (without the rarely used parts
// and without the min and max macros), and the system's error codes as errno-style numbers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmor::os {

// The errno-style number nearest to a Windows error code (GetLastError()); EIO for one without.
int errno_from_windows(DWORD code);

}  // namespace velmor::os
