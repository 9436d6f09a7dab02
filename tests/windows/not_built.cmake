# Test folders the Windows cross build leaves out, each with the reason. Every other folder's
# program is built with MinGW-w64 and run under Wine by ctest.
set(VELMOR_WINDOWS_NOT_BUILT
  scripts "tries the checkout's shell scripts, which run on the Linux build machine"
)
