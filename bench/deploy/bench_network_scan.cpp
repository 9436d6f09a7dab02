// The scan's sweep of one /24 holding one agent, run by a desk in a network namespace of the
// bench's own joined by a veth pair to a line PC's namespace where `velmor agent` listens on
// 10.78.1.2:7374. Beside it, in the same run, a plain TCP connect sweep of the same /24 on the
// same two ports (the agent's and SSH's) with as many threads and the same 400 ms limit; and, for
// reference, the plain sweep of the agent port alone. The goal: the scan within 1.2x of the plain
// sweep of both ports. Needs root (network namespaces); skipped otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/bench_agent_process.hpp"
#include "bench_folder.hpp"
#include "deploy/network_scan.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kDeskAddress = (10u << 24) | (78u << 16) | (1u << 8) | 1u;
constexpr ScanPorts kPorts{7374, 22};

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The two namespaces, the agent, and this process's main thread moved into the desk's namespace
// (threads it starts later are there too).
class ScanRig {
 public:
  ScanRig() {
    const std::string id = std::to_string(::getpid());
    desk_ = "vbd" + id;
    line_ = "vbl" + id;
    if (::geteuid() != 0) {
      failure_ = "needs root for network namespaces";
      return;
    }
    own_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    made_ = shell("ip netns add " + desk_) && shell("ip netns add " + line_);
    const std::string card = "vbc" + id;
    const std::string peer = "vbp" + id;
    if (!made_ ||
        !shell("ip link add " + card + " netns " + desk_ + " type veth peer name " + peer +
               " netns " + line_) ||
        !shell("ip -n " + desk_ + " addr add 10.78.1.1/24 dev " + card) ||
        !shell("ip -n " + desk_ + " link set " + card + " up") ||
        !shell("ip -n " + line_ + " addr add 10.78.1.2/24 dev " + peer) ||
        !shell("ip -n " + line_ + " link set " + peer + " up")) {
      failure_ = "the namespaces could not be made";
      return;
    }
    Result<platform::ContainedChild> child =
        bench::start_child({"/usr/sbin/ip", "netns", "exec", line_, VELMOR_BIN_DIR "/velmor",
                            "agent", "--home", (folder_.path / "home").string(), "--port", "7374",
                            "--bind", "0.0.0.0", "--line", (folder_.path / "line").string()},
                           false);
    if (!child.ok()) {
      failure_ = "the agent did not start";
      return;
    }
    agent_ = std::make_unique<platform::ContainedChild>(std::move(*child));
    (void)bench::read_line(agent_->output_fd());  // its banner: the agent is listening
    const int desk = ::open(("/var/run/netns/" + desk_).c_str(), O_RDONLY | O_CLOEXEC);
    if (desk < 0 || ::setns(desk, CLONE_NEWNET) != 0) failure_ = "could not enter the desk";
    if (desk >= 0) ::close(desk);
  }
  ~ScanRig() {
    if (own_ >= 0) {
      (void)::setns(own_, CLONE_NEWNET);
      ::close(own_);
    }
    agent_.reset();
    if (made_) {
      shell("ip netns del " + desk_);
      shell("ip netns del " + line_);
    }
  }
  ScanRig(const ScanRig&) = delete;
  ScanRig& operator=(const ScanRig&) = delete;

  const std::string& failure() const { return failure_; }

 private:
  bench::BenchFolder folder_;
  std::string desk_;
  std::string line_;
  int own_ = -1;
  bool made_ = false;
  std::unique_ptr<platform::ContainedChild> agent_;
  std::string failure_;
};

ScanRig& rig() {
  static ScanRig made;
  return made;
}

SweepRange desk_range() {
  return card_sweep_range(ScanCard{"bench", kDeskAddress, 24}, {});
}

void BM_TargetScanSweep(benchmark::State& state) {
  if (!rig().failure().empty()) return state.SkipWithError(rig().failure().c_str());
  const std::vector<SweepRange> ranges = {desk_range()};
  std::size_t found = 0;
  for (auto _ : state) {
    const ScanFindings findings = run_scan(scan_jobs(ranges), kPorts, {});
    found = findings.found.size();
  }
  if (found != 1) state.SkipWithError("the scan did not find the one agent");
  state.counters["agents"] = static_cast<double>(found);
}

// 384 threads taking (address, port) pairs off a shared list, one connection attempt each.
void connect_sweep(const std::vector<std::uint32_t>& addresses,
                   const std::vector<std::uint16_t>& ports, std::atomic<int>& answered) {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> targets;
  for (const std::uint32_t address : addresses) {
    for (const std::uint16_t port : ports) targets.emplace_back(address, port);
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kScanWorkers; ++i) {
    threads.emplace_back([&] {
      for (std::size_t at = next++; at < targets.size(); at = next++) {
        const Result<net::Socket> socket =
            net::connect(net::ipv4_address(targets[at].first, targets[at].second),
                         net::Clock::now() + std::chrono::milliseconds(400));
        if (socket.ok()) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

void BM_PlainConnectSweep(benchmark::State& state) {
  if (!rig().failure().empty()) return state.SkipWithError(rig().failure().c_str());
  const std::vector<std::uint32_t> addresses = desk_range().addresses;
  std::vector<std::uint16_t> ports = {kPorts.agent};
  if (state.range(0) == 2) ports.push_back(kPorts.ssh);
  std::atomic<int> answered{0};
  for (auto _ : state) {
    answered = 0;
    connect_sweep(addresses, ports, answered);
  }
  state.counters["answered"] = answered.load();
}

BENCHMARK(BM_TargetScanSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainConnectSweep)
    ->ArgName("ports")
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
