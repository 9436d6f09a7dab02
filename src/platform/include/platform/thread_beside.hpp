// A thread started to work beside the one that starts it. A new thread is often placed on its
// parent's processor, where it waits until the system moves it, or takes turns with its parent
// while other processors stand idle; this one starts on another of the processors the process
// may use, when it may use more than one, and may move anywhere among them from then on.
#pragma once

#include <functional>
#include <memory>

namespace velmor::platform {

class ThreadBeside {
 public:
  // Starts `body` on the new thread; throws std::system_error as std::thread does when the
  // system refuses a thread.
  explicit ThreadBeside(std::function<void()> body);
  ThreadBeside(const ThreadBeside&) = delete;
  ThreadBeside& operator=(const ThreadBeside&) = delete;
  // Waits until the body has returned.
  ~ThreadBeside();

 private:
  struct Started;
  std::unique_ptr<Started> started_;
};

}  // namespace velmor::platform
