#include "platform/thread_beside.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace velmor::platform {
namespace {

cpu_set_t own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof set, &set), 0);
  return set;
}

// The thread runs its body once, is joined when it goes, and is left free to use every processor
// its starter may (whichever it began on): on the processors given and on one of them alone.
TEST(ThreadBeside, RunsItsBodyOnceAndEndsFreeToUseTheStartersProcessors) {
  const cpu_set_t all = own_processors();
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
    if (CPU_ISSET(cpu, &all)) first = cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (const cpu_set_t* given : {&all, static_cast<const cpu_set_t*>(&one)}) {
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof *given, given), 0);
    std::atomic<int> runs = 0;
    int began = -1;
    cpu_set_t seen;
    CPU_ZERO(&seen);
    {
      const ThreadBeside beside([&] {
        began = ::sched_getcpu();
        seen = own_processors();
        ++runs;
      });
    }
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(CPU_EQUAL(&seen, given));
    if (CPU_COUNT(given) == 1) {
      EXPECT_EQ(began, first);
    }
  }
  ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof all, &all), 0);
}

}  // namespace
}  // namespace velmor::platform
