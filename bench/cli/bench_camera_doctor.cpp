// `velmor camera doctor` against a scripted camera on 127.0.0.2 that streams 1-megapixel Mono8
// pictures at 100 a second: the stream test ends at the hundredth whole frame, not at its 10 s
// limit, so a whole run of the checks stays within 1.6 s. Run it with its network isolated:
//   tests/gige/isolated-network build/release/bench/cli/bench_camera_doctor
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../gige/loopback_only.hpp"
#include "bench_folder.hpp"
#include "cli/camera/doctor_checks.hpp"
#include "cli/camera/streaming_camera.hpp"

namespace {

void BM_DoctorAgainstAOneMegapixelStream(benchmark::State& state) {
  if (!velmor::bench::only_loopback()) {
    state.SkipWithError("needs an isolated network: run under tests/gige/isolated-network");
    return;
  }
  const velmor::bench::BenchFolder home;
  ::setenv("VELMOR_HOME", home.path.c_str(), 1);
  ::unsetenv("VELMOR_DOCTOR_FACTS");
  {
    velmor::gige::test::StreamingCamera camera(
        {.width = 1024, .height = 1024, .period = std::chrono::milliseconds(10)});
    camera.scripted().link_limit = 9000;  // a jumbo-frame link: the first test packet arrives
    for (auto _ : state) {
      const auto findings = velmor::cli::doctor_checks("127.0.0.2");
      if (!findings.ok() || findings->empty() || findings->back().check != "stream") {
        state.SkipWithError(findings.ok() ? "the stream test did not run"
                                          : findings.error().text().c_str());
        break;
      }
      state.SetLabel(findings->back().said);
    }
  }
}
BENCHMARK(BM_DoctorAgainstAOneMegapixelStream)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
