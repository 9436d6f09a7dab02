// A child's process group that this process's own end takes along: while a guard lives, SIGINT
// (Ctrl-C) and SIGTERM first ask the group to end and then end this process as the signal
// would have. A child in a group of its own is out of reach of the terminal's Ctrl-C, so without
// this it would go on working after the program that started it was stopped. On Windows the
// console's Ctrl+C, Ctrl+Break and close take the place of the two signals.
#pragma once

#include <memory>

namespace velmor::platform {

class GroupEndsWithUs {
 public:
  // Takes SIGINT and SIGTERM for the group `group` leads; one guard at a time.
  explicit GroupEndsWithUs(int group);
  ~GroupEndsWithUs();
  GroupEndsWithUs(const GroupEndsWithUs&) = delete;
  GroupEndsWithUs& operator=(const GroupEndsWithUs&) = delete;

 private:
  // The handlers the guard replaced, put back when it ends.
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace velmor::platform
