# Test folders the Windows cross build leaves out, each with the reason. Every other folder's
# program is built with MinGW-w64 and run under Wine by ctest.
set(VELMOR_WINDOWS_NOT_BUILT
  deploy "its canned agent and SSH rig are Linux peers driven through POSIX calls"
  comms_opcua "its node-opcua peer is a Linux node.js program driven through POSIX calls"
  node_host "builds node crates with a file lock and POSIX sockets in its support code"
  node_builder "builds node crates with a file lock and POSIX sockets in its support code"
  web "drives Linux Chromium against the Linux program"
  scripts "tries the checkout's shell scripts, which run on the Linux build machine"
)
