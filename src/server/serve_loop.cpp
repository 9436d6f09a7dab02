#include "server/serve_loop.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "server/router.hpp"

namespace velmor::server {

namespace {

// A count of free connection slots: taken before an accept, given back when its thread ends.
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

void connection_thread(net::Socket stream, std::shared_ptr<const ServeState> state,
                       std::shared_ptr<const ServeServices> services) {
  (void)serve_handle_request(std::move(stream), *state, *services);
}

void serve_connections(const net::Listener& listener,
                       const std::shared_ptr<const ServeState>& state,
                       const std::shared_ptr<const ServeServices>& services,
                       std::size_t max_connections) {
  // Shared with the threads, which may outlive any one turn of the loop.
  const auto slots = std::make_shared<ConnectionSlots>(max_connections);
  for (;;) {
    slots->take();
    Result<std::optional<net::Listener::Accepted>> accepted =
        listener.accept_within(std::chrono::hours(1));
    if (!accepted.ok() || !accepted->has_value()) {
      slots->give_back();
      continue;
    }
    try {
      std::thread([slots, socket = std::move((*accepted)->socket), state, services]() mutable {
        connection_thread(std::move(socket), state, services);
        slots->give_back();
      }).detach();
    } catch (const std::system_error&) {
      // No thread for it: the connection is closed unanswered and its slot is free again.
      slots->give_back();
    }
  }
}

}  // namespace velmor::server
