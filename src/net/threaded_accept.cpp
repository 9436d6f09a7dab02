#include "net/threaded_accept.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace velmor::net {

namespace {

// A count of free connection places: taken before an accept, given back when its thread ends.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t count) : free_(count) {}

  void take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void give_back() {
    {
      const std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
};

}  // namespace

void accept_on_threads(const Listener& listener, std::size_t max_connections,
                       const ServeConnection& serve) {
  // Shared with the threads, which may outlive any one turn of the loop.
  const auto slots = std::make_shared<ConnectionSlots>(max_connections);
  for (;;) {
    slots->take();
    Result<std::optional<Listener::Accepted>> accepted =
        listener.accept_within(std::chrono::hours(1));
    if (!accepted.ok() || !accepted->has_value()) {
      slots->give_back();
      continue;
    }
    try {
      std::thread([slots, socket = std::move((*accepted)->socket), serve]() mutable {
        serve(std::move(socket));
        slots->give_back();
      }).detach();
    } catch (const std::system_error&) {
      // No thread for it: the connection is closed unanswered and its place is free again.
      slots->give_back();
    }
  }
}

}  // namespace velmor::net
