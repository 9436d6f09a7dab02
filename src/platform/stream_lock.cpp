#include "platform/stream_lock.hpp"

#ifndef _WIN32
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): flockfile is POSIX
#endif

namespace velmor::platform {

#ifdef _WIN32

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) {
  ::_lock_file(stream_);
}

StreamLock::~StreamLock() {
  ::_unlock_file(stream_);
}

#else

StreamLock::StreamLock(std::FILE* stream) : stream_(stream) {
  ::flockfile(stream_);
}

StreamLock::~StreamLock() {
  ::funlockfile(stream_);
}

#endif

}  // namespace velmor::platform
