// A child's standard input written on a thread of its own, which closes the pipe when done.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "os/file.hpp"
#include "platform/child_process.hpp"

namespace velmor::server {

// A child that does not read its input, or that writes much before reading, never blocks the
// thread that started it. The result is 0, or the errno of the write.
class InputFeed {
 public:
  InputFeed(int fd, std::string text) : state_(std::make_shared<State>()) {
    try {
      std::thread([state = state_, fd, text = std::move(text)] {
        const int rc = platform::write_to_child(fd, text);
        os::close(fd);
        const std::lock_guard<std::mutex> hold(state->lock);
        state->rc = rc;
        state->done = true;
        state->changed.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      os::close(fd);
      throw;
    }
  }

  // Waits for the write to end: 0 or its errno.
  int result() {
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->changed.wait(hold, [this] { return state_->done; });
    return state_->rc;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int rc = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmor::server
