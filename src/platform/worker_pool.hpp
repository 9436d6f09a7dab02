// The program's one pool of worker threads, which every split of work over processors shares:
// starting threads for each call costs more than the work of a small picture or a short list.
#pragma once

#include <cstddef>
#include <functional>

namespace velmor {

// Calls task(0) to task(count - 1), each once, on at most `threads` threads at a time (the
// calling thread among them, which works tasks too), and returns once every task has ended. Tasks
// are handed out one at a time as threads come free, so which thread runs which task is not
// fixed. A task that throws does not stop the others; once all have ended the exception of the
// lowest-numbered failed task is thrown again here. A call made while the pool is busy (from
// another thread, or from inside a task) works its tasks in order on the calling thread.
void run_on_worker_pool(std::size_t count, std::size_t threads,
                        const std::function<void(std::size_t)>& task);

}  // namespace velmor
