#include "imaging/parallel_rows.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/processor_set.hpp"

namespace velmor::imaging {
namespace {

// 0 when no override is in force.
std::atomic<std::uint32_t>& override_slot() {
  static std::atomic<std::uint32_t> threads{0};
  return threads;
}

}  // namespace

std::uint32_t pixel_threads() {
  const std::uint32_t forced = override_slot().load();
  return forced != 0 ? forced : std::max(usable_cpu_count(), 1u);
}

ThreadCountOverride::ThreadCountOverride(std::uint32_t threads) {
  const std::uint32_t before = override_slot().exchange(std::max(threads, 1u));
  if (before != 0) previous_ = before;
}

ThreadCountOverride::~ThreadCountOverride() {
  override_slot().store(previous_.value_or(0));
}

namespace {

// Worker threads kept for the life of the program: starting threads for each picture costs more
// than the work of a small one. One job runs at a time; its bands are handed out by a counter.
class BandPool {
 public:
  // Runs the job on the pool, or returns false at once when another job holds it.
  bool run(std::size_t rows, std::size_t step, std::size_t bands, std::size_t helpers,
           const std::function<void(std::size_t, std::size_t)>& work) {
    // A flag rather than a mutex: the thread running a job may ask again from inside a band.
    if (running_.exchange(true)) return false;
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = false; }
    } release{running_};
    std::unique_lock lock(mutex_);
    // A worker that woke late for the last job may still be looking at its band counter.
    done_.wait(lock, [&] { return active_ == 0; });
    while (workers_ < std::min(helpers, bands - 1)) {
      std::thread(&BandPool::serve, this).detach();
      ++workers_;
    }
    job_ = Job{&work, rows, step, bands, helpers};
    joined_ = 0;
    next_ = 0;
    finished_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    const std::size_t mine = work_bands(job_);
    lock.lock();
    finished_ += mine;
    done_.wait(lock, [&] { return finished_ == job_.bands && active_ == 0; });
    return true;
  }

 private:
  struct Job {
    const std::function<void(std::size_t, std::size_t)>* work = nullptr;
    std::size_t rows = 0, step = 0, bands = 0;
    std::size_t helpers = 0;  // how many workers may join
  };

  // Works bands until none is left; returns how many.
  std::size_t work_bands(const Job& job) {
    std::size_t count = 0;
    for (std::size_t band = next_++; band < job.bands; band = next_++, ++count) {
      const std::size_t begin = band * job.step;
      (*job.work)(begin, std::min(begin + job.step, job.rows));
    }
    return count;
  }

  void serve() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = generation_;
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (joined_ == job_.helpers) continue;
      ++joined_;
      const Job job = job_;
      ++active_;
      lock.unlock();
      const std::size_t mine = work_bands(job);
      lock.lock();
      finished_ += mine;
      --active_;
      if (active_ == 0) done_.notify_all();
    }
  }

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::size_t workers_ = 0;
  Job job_;
  std::atomic<std::size_t> next_{0};
  std::size_t finished_ = 0;
  std::size_t active_ = 0;
  std::size_t joined_ = 0;
  std::uint64_t generation_ = 0;
};

// Never destroyed: its threads wait on it until the program ends.
BandPool& band_pool() {
  static BandPool* pool = new BandPool;
  return *pool;
}

}  // namespace

void parallel_rows(std::size_t rows, std::size_t min_rows,
                   const std::function<void(std::size_t, std::size_t)>& work) {
  if (rows == 0) return;
  min_rows = std::max<std::size_t>(min_rows, 1);
  const std::size_t most = std::max<std::size_t>(rows / min_rows, 1);
  // A few bands per thread, handed out as threads come free, so that a thread the system holds
  // back does not hold up the whole picture.
  const std::uint32_t threads = pixel_threads();
  const std::size_t bands =
      threads <= 1 ? 1 : std::min<std::size_t>(std::size_t{threads} * 4, most);
  const std::size_t step = bands <= 1 ? rows : (rows + bands - 1) / bands;
  // A job started while another runs (from another thread, or from inside a band) works its
  // bands on its own thread; the bands are the same, so the result is too.
  if (bands > 1 && band_pool().run(rows, step, (rows + step - 1) / step, threads - 1, work)) return;
  for (std::size_t begin = 0; begin < rows; begin += step)
    work(begin, std::min(begin + step, rows));
}

}  // namespace velmor::imaging
