// A child's process group that this process's own end takes along: while a guard lives, SIGINT
// (Ctrl-C) and SIGTERM first ask the group to end and then end this process as the signal
// would have. A child in a group of its own is out of reach of the terminal's Ctrl-C, so without
// this it would go on working after the program that started it was stopped.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace velmor::platform {

class GroupEndsWithUs {
 public:
  // Takes SIGINT and SIGTERM for the group `group` leads; one guard at a time.
  explicit GroupEndsWithUs(pid_t group);
  ~GroupEndsWithUs();
  GroupEndsWithUs(const GroupEndsWithUs&) = delete;
  GroupEndsWithUs& operator=(const GroupEndsWithUs&) = delete;

 private:
  struct sigaction previous_interrupt_ {};
  struct sigaction previous_terminate_ {};
};

}  // namespace velmor::platform
