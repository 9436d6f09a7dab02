// Holding a C stream (stdout) for a run of calls, so that no other thread's output comes between
// them and no other thread's call changes errno before it is read.
#pragma once

#include <cstdio>

namespace velmor::platform {

// Takes the stream's own lock (flockfile; _lock_file on Windows) for as long as it lives. The
// stream's functions still work while it is held: the lock may be taken again by the same thread.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream);
  ~StreamLock();
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* stream_;
};

}  // namespace velmor::platform
