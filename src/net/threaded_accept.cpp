#include "net/threaded_accept.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace velmor::net {

namespace {

using namespace std::chrono_literals;

// How long a connection thread with nothing to serve waits for the next connection before it
// ends.
constexpr auto kIdleThreadWait = 10s;

// The connection threads and the count of free connection places. A place is taken before an
// accept and given back when its connection is done. A thread whose connection is done waits a
// while for the next one instead of ending: starting a thread costs more than answering a small
// request does (several times more under Wine, where a new thread maps and touches its stack and
// registers with the Wine server).
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  ConnectionThreads(std::size_t places, ServeConnection serve)
      : free_(places), serve_(std::move(serve)) {}

  void take_place() {
    std::unique_lock lock(mutex_);
    place_freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }

  void give_back_place() {
    {
      const std::lock_guard lock(mutex_);
      ++free_;
    }
    place_freed_.notify_one();
  }

  // Hands `socket` to a waiting thread, else to a new one. False when no thread could be
  // started: the socket is then closed, and its place is the caller's to give back.
  bool serve(Socket socket) {
    {
      const std::lock_guard lock(mutex_);
      if (waiting_threads_ > handed_.size()) {
        handed_.push_back(std::move(socket));
        socket_handed_.notify_one();
        return true;
      }
    }
    try {
      std::thread([self = shared_from_this(), socket = std::move(socket)]() mutable {
        self->work(std::move(socket));
      }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  void work(Socket socket) {
    for (;;) {
      serve_(std::move(socket));
      std::optional<Socket> next = next_socket();
      if (!next) return;
      socket = std::move(*next);
    }
  }

  // Gives this thread's place back and waits for the next connection handed to it; none when
  // none came in time. The thread counts as waiting from the moment its place is free, so the
  // connection accepted in that place is handed to it rather than to a new thread.
  std::optional<Socket> next_socket() {
    std::unique_lock lock(mutex_);
    ++free_;
    ++waiting_threads_;
    place_freed_.notify_one();
    const bool handed =
        socket_handed_.wait_for(lock, kIdleThreadWait, [this] { return !handed_.empty(); });
    --waiting_threads_;
    if (!handed) return std::nullopt;
    Socket next = std::move(handed_.front());
    handed_.pop_front();
    return next;
  }

  std::mutex mutex_;
  std::condition_variable place_freed_;
  std::condition_variable socket_handed_;
  std::size_t free_;
  std::size_t waiting_threads_ = 0;  // threads in next_socket
  std::deque<Socket> handed_;        // never more than the threads waiting for one
  const ServeConnection serve_;
};

}  // namespace

void accept_on_threads(const Listener& listener, std::size_t max_connections,
                       const ServeConnection& serve) {
  // Shared with the threads, which may outlive any one turn of the loop.
  const auto threads = std::make_shared<ConnectionThreads>(max_connections, serve);
  for (;;) {
    threads->take_place();
    Result<std::optional<Listener::Accepted>> accepted =
        listener.accept_within(std::chrono::hours(1));
    if (!accepted.ok() || !accepted->has_value()) {
      threads->give_back_place();
      continue;
    }
    // No thread for it: the connection is closed unanswered and its place is free again.
    if (!threads->serve(std::move((*accepted)->socket))) threads->give_back_place();
  }
}

}  // namespace velmor::net
