/*
 * Passes batches from sending threads to a receiver through one bounded queue. Both directions
 * share one mutex and one condition variable, so each wait checks its own condition again on
 * waking.
 */
#include "server/line_channel.hpp"

namespace velmor::server {

bool LineChannel::send(LineBatch batch) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return receiver_gone_ || queue_.size() < capacity_; });
  if (receiver_gone_) return false;
  // A receiver sleeps only while the queue is empty, so only the push that ends the emptiness has
  // to wake it.
  const bool was_empty = queue_.empty();
  queue_.push_back(std::move(batch));
  lock.unlock();
  if (was_empty) changed_.notify_all();
  return true;
}

void LineChannel::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void LineChannel::drop_receiver() {
  {
    const std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
  }
  changed_.notify_all();
}

LineChannel::Received LineChannel::receive(LineBatch& batch, std::chrono::nanoseconds wait) {
  batch.events.clear();
  batch.own_done = false;
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait, [this] { return !queue_.empty() || closed_; })) {
    return Received::timed_out;
  }
  // Woken with nothing queued means closed; batches queued before the close are handed out first.
  if (queue_.empty()) return Received::closed;
  const bool was_full = queue_.size() >= capacity_;
  // Swapping empties the queue in one step, so the joining below runs without the lock while
  // senders refill it.
  std::deque<LineBatch> taken;
  taken.swap(queue_);
  lock.unlock();
  if (was_full) changed_.notify_all();
  if (taken.size() == 1) {
    batch = std::move(taken.front());
    return Received::lines;
  }
  for (LineBatch& one : taken) {
    batch.events += one.events;
    batch.own_done = batch.own_done || one.own_done;
  }
  return Received::lines;
}

}  // namespace velmor::server
