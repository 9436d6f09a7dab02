// The lines a streamed child prints, handed from the thread that reads them to the thread that
// writes them out. The reader frames the lines of each read as events at once, so that the lines
// cross in batches and not one by one. The queue holds a bounded number of batches, so a child
// that prints faster than its client takes the events waits, as it would on a full pipe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velmor::server {

// Consecutive lines of the child, each framed as a `data:` event.
struct LineBatch {
  std::string events;
  bool own_done = false;  // one of the lines holds `"done"`: the child reported its own end
};

class LineChannel {
 public:
  explicit LineChannel(std::size_t capacity = 64) : capacity_(capacity) {}

  // Queues a batch, waiting while the queue is full: false once the receiving side is gone.
  bool send(LineBatch batch);
  // The sending side is done: the receiver gets what is queued, then `closed`.
  void close();
  // The receiving side is gone: senders stop.
  void drop_receiver();

  enum class Received { lines, timed_out, closed };
  // Joins every queued batch into `batch` (emptied first), waiting at most `wait` for one.
  Received receive(LineBatch& batch, std::chrono::nanoseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LineBatch> queue_;
  std::size_t capacity_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace velmor::server
