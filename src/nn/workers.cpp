#include "nn/workers.hpp"

namespace velmor::nn {

Workers::Workers(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::for_each(std::int64_t count, const std::function<void(std::int64_t)>& job) {
  std::unique_lock lock(mutex_);
  job_ = &job;
  count_ = count;
  next_ = 0;
  finished_ = 0;
  ++round_;
  wake_.notify_all();
  // The caller works too.
  while (next_ < count_) {
    std::int64_t i = next_++;
    lock.unlock();
    job(i);
    lock.lock();
    ++finished_;
  }
  done_.wait(lock, [this] { return finished_ == count_; });
  job_ = nullptr;
}

void Workers::work() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = 0;
  while (true) {
    wake_.wait(lock,
               [&] { return stop_ || (round_ != seen && job_ != nullptr && next_ < count_); });
    if (stop_) return;
    seen = round_;
    while (job_ != nullptr && next_ < count_) {
      std::int64_t i = next_++;
      const auto* job = job_;
      lock.unlock();
      (*job)(i);
      lock.lock();
      if (++finished_ == count_) done_.notify_all();
    }
  }
}

}  // namespace velmor::nn
