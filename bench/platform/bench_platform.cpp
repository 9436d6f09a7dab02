// What the bench command asks before it times an inspection: the processors this process may
// use and its priority, read afresh from the kernel's files on every call. Goal: 50 us a call.
#include <benchmark/benchmark.h>

#include "platform/processor_probe.hpp"

namespace {

void BM_ProcessPriorityInfo(benchmark::State& state) {
  const velmor::platform::LinuxProcessorProbe probe;
  for (auto _ : state) {
    velmor::ProcessInfo info = velmor::process_priority_info(probe);
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_ProcessPriorityInfo)->Unit(benchmark::kMicrosecond);

void BM_ParseCpuList(benchmark::State& state) {
  for (auto _ : state) {
    auto cpus = velmor::platform::parse_cpu_list("0-3,8-11,16,18,20-63\n");
    benchmark::DoNotOptimize(cpus);
  }
}
BENCHMARK(BM_ParseCpuList);

}  // namespace
