# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, POSIX-threads variant (std::thread
# and std::mutex come from winpthreads). The libraries are looked up only in the library prefix
# that scripts/windows-libraries builds and in MinGW's own root; the host's are never seen.
#
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELMOR_WINDOWS_PREFIX="$(scripts/windows-libraries)" ...
#
# VELMOR_WINDOWS_PREFIX may also come from the environment. Test programs run under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOR_MINGW_TRIPLET}-windres)

# The toolchain file is read again for every try_compile project: hand the prefix on to them.
if(NOT DEFINED VELMOR_WINDOWS_PREFIX AND DEFINED ENV{VELMOR_WINDOWS_PREFIX})
  set(VELMOR_WINDOWS_PREFIX "$ENV{VELMOR_WINDOWS_PREFIX}")
endif()
if(NOT VELMOR_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set VELMOR_WINDOWS_PREFIX (cache or environment) to the library prefix "
                      "that scripts/windows-libraries prints.")
endif()
set(VELMOR_WINDOWS_PREFIX "${VELMOR_WINDOWS_PREFIX}" CACHE PATH
    "Prefix of the static Windows libraries (printed by scripts/windows-libraries)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${VELMOR_WINDOWS_PREFIX}" /usr/${VELMOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELMOR_WINDOWS_PREFIX}/lib/pkgconfig:${VELMOR_WINDOWS_PREFIX}/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# The prefix holds static archives only: the find modules pick them and add what they need from
# Windows (OpenSSL's ws2_32 and crypt32).
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

# libgcc, libstdc++ and winpthreads are linked in, so the .exe needs no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest runs the test programs, and the build its own tools, under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
