# Test folders the Windows cross build leaves out, each with the reason. Every other folder's
# program is built with MinGW-w64 and run under Wine by ctest.
set(VELMOR_WINDOWS_NOT_BUILT
  imaging "links OpenCV as an oracle for the filters; no Windows build of it here"
  nodes "links OpenCV and ZXing-C++ as oracles and a MariaDB peer"
  gym "links OpenCV to write and read back the export tests' pictures"
  comms "links libmodbus and starts MariaDB, Linux peers of the tests"
  agent "forks and waits for its children and starts Linux TLS peers (Python)"
  deploy "its canned agent and SSH rig are Linux peers driven through POSIX calls"
  comms_opcua "its node-opcua peer is a Linux node.js program driven through POSIX calls"
  node_host "builds node crates with a file lock and POSIX sockets in its support code"
  node_builder "builds node crates with a file lock and POSIX sockets in its support code"
  package "forks writers to test what a crash leaves (POSIX fork and wait)"
  records "forks writers to test what a crash leaves (POSIX fork and wait)"
  web "drives Linux Chromium against the Linux program"
  scripts "tries the checkout's shell scripts, which run on the Linux build machine"
)
