// <windows.h> as the Windows bodies of this library take it: without its rarely used parts and
// without its min and max macros, which would hide std::min and std::max.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif
