// `velmor comms` started cold as a child process, as the editor's Communications page starts it:
// the listing of 500 links and one `comms read` from our simulated ADS device, each beside
// `velmor validate` of a one-node pipeline in the same loop. Counters: `vs_validate` (the
// listing's wall time over validate's) and `over_validate_ms` (the read's wall time less
// validate's, per run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "comms_ads/fake.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;
using velmor::bench::run_program;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path pipeline;
  velmor::ads::FakeAdsDevice device;

  Scene()
      : device(velmor::ads::start_fake_ads_device("127.0.0.1:0", {{"MAIN.nCount", "DINT"}}, true,
                                                  ~0ULL)
                   .value()) {
    fs::create_directories(root / "home");
    fs::create_directories(root / "one");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    ::unsetenv("VELMOR_LINKS");
    pipeline = root / "one" / "pipeline.toml";
    std::ofstream(pipeline, std::ios::binary)
        << "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
           "type = \"fixture_source\"\nparams = { x = 1.0, y = 2.0 }\n";
    std::string links;
    for (int i = 0; i < 500; ++i) {
      links += "[[link]]\nname = \"cell" + std::to_string(i) +
               "\"\nprotocol = \"modbus_tcp\"\nhost = \"10.0.0." + std::to_string(i % 250) +
               "\"\nport = 502\nunit = 1\nword_order = \"CDAB\"\n\n";
    }
    links += "[[link]]\nname = \"plc\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " +
             std::to_string(device.port()) +
             "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"10.1.2.3.1.1\"\n";
    std::ofstream(root / "home" / "links.toml", std::ios::binary) << links;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

double seconds_of(const std::vector<std::string>& args, int& code) {
  const auto start = std::chrono::steady_clock::now();
  code = run_program(args);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `args`, with a validate of the one-node pipeline run untimed beside each run.
void beside_validate(benchmark::State& state, const std::vector<std::string>& args,
                     bool difference) {
  double validate_seconds = 0;
  double command_seconds = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int validated = 0;
    validate_seconds += seconds_of({"validate", scene().pipeline.string()}, validated);
    state.ResumeTiming();
    int code = 0;
    command_seconds += seconds_of(args, code);
    ++runs;
    if (code != 0 || validated != 0) {
      state.SkipWithError("the command or the validate did not succeed");
      break;
    }
  }
  if (runs == 0 || validate_seconds <= 0) return;
  if (difference) {
    state.counters["over_validate_ms"] =
        (command_seconds - validate_seconds) * 1000.0 / static_cast<double>(runs);
  } else {
    state.counters["vs_validate"] = command_seconds / validate_seconds;
  }
}

void BM_CommsLs_500Links(benchmark::State& state) {
  beside_validate(state, {"comms", "ls"}, false);
}
BENCHMARK(BM_CommsLs_500Links)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommsRead_AdsFake(benchmark::State& state) {
  beside_validate(state, {"comms", "read", "plc", "MAIN.nCount"}, true);
}
BENCHMARK(BM_CommsRead_AdsFake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
