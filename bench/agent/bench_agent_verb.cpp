// A desk's POST /verb of `comms links --json` through a real `velmor agent` on loopback (a new
// pinned TLS connection per request, the agent's child run and answered), beside running the
// same command directly as a child in the agent's work folder with the agent's home. The two are
// timed in turns, and their medians compared; a refused verb, answered without a child, shows
// what the connection and its handshake alone cost. The goal is at most 1.2 times the direct run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "bench_agent_process.hpp"
#include "bench_folder.hpp"
#include "deploy/agent_client.hpp"
#include "server/verb_children.hpp"
#include "timed_turns.hpp"

namespace {

using namespace velmor;
using bench::median_ms;
using bench::timed_ms;

constexpr int kRounds = 40;
constexpr std::string_view kToken = "bench-desk-token";
const std::vector<std::string> kVerb{"comms", "links", "--json"};

void VerbThroughAgentBesideDirectRun(benchmark::State& state) {
  const bench::BenchFolder folder;
  const std::filesystem::path home = folder.path / "home";
  std::filesystem::create_directories(home / "agent");
  const Status paired =
      write_file_atomic(home / "agent" / "paired.toml",
                        "[desk]\npaired = 1\ntoken = \"" + sha256_digest(kToken).value() + "\"\n");
  if (!paired.ok()) return state.SkipWithError(paired.error().text().c_str());
  Result<bench::BenchAgent> agent = bench::start_agent(home, folder.path / "line");
  if (!agent.ok()) return state.SkipWithError(agent.error().text().c_str());
  const TargetRecord record{"line", agent->address, std::string(kToken), agent->fingerprint};
  const std::filesystem::path work = home / "agent" / "work";
  const server::ChildEnvironment environment{{"VELMOR_HOME", home.string()}};

  bool failed = false;
  const auto through_agent = [&] {
    const Result<VerbAnswer> answer = post_verb(record, kVerb, std::nullopt);
    failed = failed || !answer.ok() || answer->exit_code != 0;
  };
  const auto direct = [&] {
    const Result<server::ChildOutput> output = server::run_verb_child(
        VELMOR_BIN_DIR "/velmor", work, kVerb, std::nullopt, std::nullopt, environment);
    failed = failed || !output.ok() || output->exit != 0;
  };
  // A refused verb: the exchange alone, no child.
  const auto refused = [&] { (void)post_verb(record, {"nothing"}, std::nullopt); };
  for (auto _ : state) {
    through_agent();  // the first of each warms the caches
    direct();
    std::vector<double> agent_ms;
    std::vector<double> direct_ms;
    std::vector<double> refused_ms;
    for (int round = 0; round < kRounds; ++round) {
      agent_ms.push_back(timed_ms(through_agent));
      direct_ms.push_back(timed_ms(direct));
      refused_ms.push_back(timed_ms(refused));
    }
    if (failed) return state.SkipWithError("a run of the verb failed");
    const double ours = median_ms(agent_ms);
    const double theirs = median_ms(direct_ms);
    state.SetIterationTime((ours + theirs) * kRounds / 1000.0);
    state.counters["agent_ms"] = ours;
    state.counters["direct_ms"] = theirs;
    state.counters["exchange_ms"] = median_ms(refused_ms);
    state.counters["ratio"] = ours / theirs;
    std::printf(
        "POST /verb %.1f ms, direct run %.1f ms, a refused verb's exchange alone %.1f ms "
        "(medians of %d): %.2fx, goal 1.20x: %s\n",
        ours, theirs, median_ms(refused_ms), kRounds, ours / theirs,
        ours <= 1.2 * theirs ? "met" : "NOT met");
  }
}
BENCHMARK(VerbThroughAgentBesideDirectRun)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
