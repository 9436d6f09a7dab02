#include "net/threaded_accept.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

// The threads connections were served on, in the order they were done.
struct ServingThreads {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::thread::id> ids;
};

// With one connection at a time, every connection is served by the thread that served the first:
// a thread whose connection is done waits for the next one instead of a new thread being started.
TEST(ThreadedAccept, AThreadWhoseConnectionIsDoneServesTheNext) {
  const auto listener =
      std::make_shared<Listener>(listen(parse_socket_address("127.0.0.1:0").value()).value());
  const SocketAddress at =
      parse_socket_address("127.0.0.1:" + std::to_string(listener->port())).value();
  const auto served = std::make_shared<ServingThreads>();
  // The loop never ends: its thread keeps the listener and is let go.
  std::thread([listener, served] {
    accept_on_threads(*listener, 1, [served](Socket socket) {
      socket.close();
      const std::lock_guard lock(served->mutex);
      served->ids.push_back(std::this_thread::get_id());
      served->done.notify_all();
    });
  }).detach();
  for (std::size_t count = 1; count <= 3; ++count) {
    ASSERT_TRUE(connect(at, Clock::now() + 2s).ok());
    std::unique_lock lock(served->mutex);
    ASSERT_TRUE(served->done.wait_for(lock, 10s, [&] { return served->ids.size() == count; }));
  }
  const std::lock_guard lock(served->mutex);
  EXPECT_EQ(served->ids[1], served->ids[0]);
  EXPECT_EQ(served->ids[2], served->ids[0]);
}

}  // namespace
}  // namespace velmor::net
