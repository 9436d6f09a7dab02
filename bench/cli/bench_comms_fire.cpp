// `velmor comms fire` started cold as a child process, as the editor's "Fire a trigger" starts
// it, beside a design `velmor run` of the same pipeline in the same loop: once on our simulated
// ADS device (the command writes the request and reads the answer itself) and once on a telegram
// link the inspection listens on (the line's side on a second thread). Counter:
// `over_design_run_ms`, fire's wall time less the design run's, per run.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
using velmor::bench::timed_program;

// A loopback port nothing listens on at this moment.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A trigger with one int field on `link`, answered by Send results with that field.
std::string pipeline_text(const std::string& link, const std::string& request,
                          const std::string& answer) {
  return "format_version = 2\n\n[flow]\nstart = \"ask\"\n\n[[node]]\nid = \"ask\"\ntype = "
         "\"trigger\"\nnext = \"tell\"\nparams = { link = \"" +
         link + "\", root = \"" + request +
         "\", field = [{ name = \"recipe\", type = \"int\", design = 12 }] }\n\n[[node]]\nid = "
         "\"tell\"\ntype = \"send_results\"\nparams = { link = \"" +
         link + "\", root = \"" + answer +
         "\", field = [{ name = \"n\", type = \"int\", value = \"ask.request.recipe\" }] }\n";
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path ads_pipeline;
  fs::path telegram_pipeline;
  velmor::ads::FakeAdsDevice device;

  Scene()
      : device(velmor::ads::start_fake_ads_device("127.0.0.1:0",
                                                  {{"MAIN.req.Trigger", "BOOL"},
                                                   {"MAIN.req.recipe", "DINT"},
                                                   {"MAIN.ans.Busy", "BOOL"},
                                                   {"MAIN.ans.Done", "BOOL"},
                                                   {"MAIN.ans.ResultValid", "BOOL"},
                                                   {"MAIN.ans.n", "DINT"}},
                                                  true, ~0ULL)
                   .value()) {
    fs::create_directories(root / "home");
    fs::create_directories(root / "ads");
    fs::create_directories(root / "telegram");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    ::unsetenv("VELMOR_LINKS");
    ads_pipeline = root / "ads" / "pipeline.toml";
    std::ofstream(ads_pipeline, std::ios::binary) << pipeline_text("plc", "MAIN.req", "MAIN.ans");
    telegram_pipeline = root / "telegram" / "pipeline.toml";
    std::ofstream(telegram_pipeline, std::ios::binary) << pipeline_text("cell", "TRIG", "RES");
    std::ofstream(root / "home" / "links.toml", std::ios::binary)
        << "[[link]]\nname = \"plc\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " +
               std::to_string(device.port()) +
               "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"127.0.0.2.1.1\"\n\n[[link]]\n"
               "name = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nbind = \"127.0.0.1\"\n"
               "port = " +
               std::to_string(free_port()) + "\n";
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// Times `comms fire` of the pipeline, with its design run untimed beside each fire.
void beside_design_run(benchmark::State& state, const fs::path& pipeline) {
  double run_seconds = 0;
  double fire_seconds = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int ran = 0;
    run_seconds += timed_program({"run", pipeline.string()}, ran);
    state.ResumeTiming();
    int fired = 0;
    fire_seconds += timed_program({"comms", "fire", pipeline.string()}, fired);
    ++runs;
    // A design run with no verdict node ends with 2: no verdict, which is no failure here.
    if (fired != 0 || ran > 2) {
      state.SkipWithError("the fire or the design run did not succeed");
      break;
    }
  }
  if (runs == 0) return;
  state.counters["over_design_run_ms"] =
      (fire_seconds - run_seconds) * 1000.0 / static_cast<double>(runs);
}

void BM_CommsFire_AdsFake(benchmark::State& state) {
  beside_design_run(state, scene().ads_pipeline);
}
BENCHMARK(BM_CommsFire_AdsFake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommsFire_Telegram(benchmark::State& state) {
  beside_design_run(state, scene().telegram_pipeline);
}
BENCHMARK(BM_CommsFire_Telegram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
