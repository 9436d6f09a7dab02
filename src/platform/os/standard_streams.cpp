#include "os/standard_streams.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace velmor::os {

#ifdef _WIN32

void write_standard_streams_as_bytes() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

#else

// POSIX streams never translate line ends.
void write_standard_streams_as_bytes() {}

#endif

}  // namespace velmor::os
